// The long run of the init-port scenarios: generated scenarios on the real
// corvane for a bounded time, each compared with the model; every 25th is
// also replayed through the yennor-run command.
//
//   scenario_fuzz [--seconds N] [--seed S] [--replay SEED]
//                 [--image CORVANE] [--yennor-run PATH]
//
// Prints one line per finding's report and a closing summary; exits 1 when
// anything disagreed, 2 for a usage error.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "check.h"
#include "report_check.h"

namespace {

constexpr int kReplayEvery = 25;
constexpr int kMaxFindings = 10;

int Usage(const char* why) {
  std::fprintf(stderr,
               "scenario_fuzz: %s\nusage: scenario_fuzz [--seconds N] "
               "[--seed S] [--replay SEED] [--image CORVANE] "
               "[--yennor-run PATH]\n",
               why);
  return 2;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Runs the replay command with stdout to `out_path`; returns its exit code.
int RunReplay(const std::vector<std::string>& args, const std::string& out) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* file = std::freopen(out.c_str(), "w", stdout);
    if (file == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The scenario through the command: its stdout, exit code and report
// against the model.
std::optional<std::string> CheckReplay(const scen::InitScenario& scenario,
                                       const scen::Paths& paths,
                                       const std::string& dir) {
  const std::string report = dir + "/report.json", out = dir + "/out.txt";
  std::remove(report.c_str());
  int code = RunReplay(scen::ReplayCommand(scenario, paths, report), out);
  scen::Expected model = scen::Model(scenario);
  std::string differences;
  if (code != (model.status == 0 ? 0 : 1)) {
    differences += "yennor-run exit code " + std::to_string(code) + "\n";
  }
  std::string problem;
  std::optional<nlohmann::json> parsed =
      yhost::testing::ParseReport(report, &problem);
  if (!parsed)
    return scen::Finding(scenario, paths, "through yennor-run:\n" + problem);
  scen::Observed observed = scen::FromReport(*parsed);
  std::string printed = ReadFile(out);
  for (size_t at = 0; at < printed.size();) {
    size_t newline = printed.find('\n', at);
    if (newline == std::string::npos) newline = printed.size();
    observed.lines.push_back(printed.substr(at, newline - at));
    at = newline + 1;
  }
  differences += scen::Differences(model, observed);
  if (differences.empty()) return std::nullopt;
  return scen::Finding(scenario, paths, "through yennor-run:\n" + differences);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  uint64_t seed = std::random_device{}();
  seed = seed << 32 | std::random_device{}();
  std::optional<uint64_t> replay;
  scen::Paths paths = {IMAGE_CORVANE, YENNOR_RUN};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 == argc) return Usage(("no value for " + arg).c_str());
    std::string value = argv[++i];
    char* end = nullptr;
    if (arg == "--seconds") {
      seconds = std::strtod(value.c_str(), &end);
      if (*end != '\0' || !(seconds > 0)) return Usage("bad --seconds");
    } else if (arg == "--seed" || arg == "--replay") {
      uint64_t n = std::strtoull(value.c_str(), &end, 0);
      if (value.empty() || *end != '\0') return Usage("bad seed");
      (arg == "--seed" ? seed : replay.emplace()) = n;
    } else if (arg == "--image") {
      paths.image = value;
    } else if (arg == "--yennor-run") {
      paths.yennor_run = value;
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }

  char dir_template[] = "/tmp/scenario_fuzz.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return Usage("cannot make a temporary directory");

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds));
  uint64_t runs = 0, replays = 0, findings = 0;
  for (uint64_t i = 0; replay ? i < 1 : Clock::now() < deadline; ++i) {
    scen::InitScenario scenario = scen::Generate(replay ? *replay : seed + i);
    std::optional<std::string> finding = scen::CheckScenario(scenario, paths);
    ++runs;
    if (!finding && (replay || i % kReplayEvery == 0)) {
      finding = CheckReplay(scenario, paths, dir);
      ++replays;
    }
    if (finding) {
      std::printf("FINDING %llu\n%s\n",
                  static_cast<unsigned long long>(findings + 1),
                  finding->c_str());
      std::fflush(stdout);
      if (++findings == kMaxFindings) break;
    }
  }
  const double elapsed =
      std::chrono::duration<double>(Clock::now() - start).count();
  std::remove((std::string(dir) + "/report.json").c_str());
  std::remove((std::string(dir) + "/out.txt").c_str());
  rmdir(dir);
  std::printf(
      "scenario_fuzz: %llu scenarios (%llu also through yennor-run) in %.1f s, "
      "seeds from %llu, %llu findings\n",
      static_cast<unsigned long long>(runs),
      static_cast<unsigned long long>(replays), elapsed,
      static_cast<unsigned long long>(replay ? *replay : seed),
      static_cast<unsigned long long>(findings));
  return findings == 0 ? 0 : 1;
}
