#include "fuzz/progress.h"

#include <cstdio>

namespace yhost::fuzz {
namespace {

uint64_t PerSecond(const Progress& p) {
  return p.seconds > 0 ? static_cast<uint64_t>(p.runs / p.seconds) : 0;
}

std::string Lines(const Progress& p) {
  return "lines " + std::to_string(p.lines_covered) + " of " +
         std::to_string(p.lines) + ", branches " +
         std::to_string(p.directions_covered) + " of " +
         std::to_string(p.directions);
}

}  // namespace

std::string StatusLine(const Progress& p) {
  return "runs " + std::to_string(p.runs) + " (" +
         std::to_string(PerSecond(p)) + "/s), " + Lines(p) + ", corpus " +
         std::to_string(p.corpus) + ", findings " + std::to_string(p.findings) +
         ", last new " + std::to_string(static_cast<uint64_t>(p.since_new)) +
         "s ago";
}

std::vector<std::string> Summary(const Progress& p,
                                 const std::vector<std::string>& findings,
                                 const std::string& image) {
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.1f", p.seconds);
  std::vector<std::string> out = {
      std::to_string(p.runs) + " runs in " + seconds + " s (" +
      std::to_string(PerSecond(p)) + "/s), " + Lines(p) + " covered, corpus " +
      std::to_string(p.corpus) + ", " +
      (findings.empty()
           ? std::string("no finding")
           : std::to_string(findings.size()) +
                 (findings.size() == 1 ? " finding" : " findings"))};
  for (const std::string& entry : findings) {
    const size_t tab = entry.find('\t');
    out.push_back("  " + entry.substr(0, tab) + ": replay with yennor-run " +
                  "--scenario " + entry.substr(tab + 1) + " " + image);
  }
  return out;
}

}  // namespace yhost::fuzz
