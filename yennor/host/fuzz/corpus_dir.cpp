#include "fuzz/corpus_dir.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/findings_dir.h"

namespace yhost::fuzz {

Status CorpusDir::Open() {
  if (dir_.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error)
    return Fail("cannot make the corpus directory " + dir_ + ": " +
                error.message());
  return {};
}

std::vector<FuzzCase> CorpusDir::ReadNew() {
  std::vector<FuzzCase> cases;
  if (dir_.empty()) return cases;
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, error))
    if (entry.path().extension() == ".json" &&
        !seen_.count(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  // The order of a directory's listing is the file system's: sorted, a
  // seed gives the same search from the same corpus.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    seen_.insert(name);
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    Result<FuzzCase> c = ParseCase(text.str());
    if (c)
      cases.push_back(std::move(*c));
    else
      std::fprintf(stderr, "yennor-fuzz: %s/%s: skipped: %s\n", dir_.c_str(),
                   name.c_str(), c.error().c_str());
  }
  return cases;
}

Status CorpusDir::Add(const FuzzCase& c, double timeout_seconds) {
  if (dir_.empty()) return {};
  const std::string name = CaseHash(c) + ".json";
  if (!seen_.insert(name).second) return {};
  return WriteWhole(dir_ + "/" + name, CaseJson(c, timeout_seconds));
}

}  // namespace yhost::fuzz
