// The gdb server timed: the round trip of one packet on a loopback socket
// against an image stopped before its first instruction, and a batch
// session of the real gdb from the first packet to the image's exit.
#pragma once

#include <string>

namespace ybench {

struct GdbRoundTrip {
  std::string error;  // empty once measured
  int packets = 0;
  double median_ms = 0;
  double p99_ms = 0;
};

// `run` is yennor-run, `image` the image it holds stopped.
GdbRoundTrip MeasureGdbRoundTrip(const std::string& run,
                                 const std::string& image);

struct GdbSession {
  std::string error;  // empty once measured
  double seconds = 0;
};

// gdb -batch on `image`: break ParseInitPort, continue, three `next`,
// continue to the exit.
GdbSession MeasureGdbSession(const std::string& run, const std::string& image);

}  // namespace ybench
