// Image tests that run an image in-process, under the coverage preset: each
// image adds what it ran to the suite's tracefile, as yennor-run --coverage
// does for the tests that start it.
#pragma once

#include <string>

#include "kernel/kernel.h"
#include "tracer/tracer.h"

namespace yhost::testing {

// RunImage, adding the run's lines and functions to the tracefile named by
// the cache variable YENNOR_COVERAGE_FILE when it is set. A run with a
// debugger of its own or counting instructions cannot carry the
// breakpoints, and neither can an image without line tables: those run
// uncovered. A tracefile the run cannot be added to fails the test.
RunResult RunImageCovered(const std::string& image_path, Kernel kernel,
                          const TraceOptions& options);

// The same into `tracefile`, or uncovered when it is empty.
RunResult RunImageCoveredInto(const std::string& tracefile,
                              const std::string& image_path, Kernel kernel,
                              const TraceOptions& options);

}  // namespace yhost::testing
