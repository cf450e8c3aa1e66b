#include "fuzz/findings_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/errno_text.h"

namespace yhost::fuzz {
namespace {

constexpr size_t kHashDigits = 16;

// A file of `name`: the name, a dash, the hash and ".json".
bool IsFileOf(const std::string& file, const std::string& name) {
  return file.size() == name.size() + 1 + kHashDigits + 5 &&
         file.compare(0, name.size() + 1, name + "-") == 0 &&
         file.ends_with(".json");
}

std::optional<std::string> Existing(const std::string& dir,
                                    const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (IsFileOf(entry.path().filename().string(), name))
      return entry.path().string();
  return std::nullopt;
}

}  // namespace

Status WriteWhole(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  FILE* file = std::fopen(temporary.c_str(), "we");
  if (file == nullptr) return Fail(ErrnoText("cannot write " + temporary));
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    const Failure failure{ErrnoText("cannot write " + path)};
    std::remove(temporary.c_str());
    return failure;
  }
  return {};
}

Result<Filed> FileFinding(const std::string& dir, const Finding& finding,
                          const FuzzCase& c, double timeout_seconds) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error)
    return Fail("cannot make the findings directory " + dir + ": " +
                error.message());
  const int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    const Failure failure{ErrnoText("cannot lock " + dir)};
    if (lock >= 0) close(lock);
    return failure;
  }
  const std::string name = finding.Name();
  Result<Filed> filed = Filed{};
  if (std::optional<std::string> existing = Existing(dir, name)) {
    filed = Filed{*existing, false};
  } else {
    const nlohmann::json about = {{"ending", finding.ending},
                                  {"place", finding.place}};
    const std::string path = dir + "/" + name + "-" + CaseHash(c) + ".json";
    Status written =
        WriteWhole(path, CaseJson(c, timeout_seconds, about.dump()));
    filed = written ? Result<Filed>(Filed{path, true})
                    : Result<Filed>(Failure{written.error()});
  }
  close(lock);
  return filed;
}

}  // namespace yhost::fuzz
