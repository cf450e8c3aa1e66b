// Each test's files live in a directory of its own under the temporary
// directory, so a run of the tests leaves nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "image_runner.h"

namespace yhost::testing {
namespace {

class TempDirs : public ::testing::EmptyTestEventListener {
 public:
  const std::string& ForCurrentTest() {
    if (dir_.empty()) Make();
    return dir_;
  }

  void OnTestEnd(const ::testing::TestInfo&) override { Remove(); }

  ~TempDirs() override { Remove(); }

 private:
  void Make() {
    const ::testing::TestInfo* test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name =
        std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have slashes in their names.
    std::replace(name.begin(), name.end(), '/', '_');
    std::string path = ::testing::TempDir() + name + ".XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp " << path << ": " << std::strerror(errno);
      return;
    }
    dir_ = path;
  }

  void Remove() {
    if (dir_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    if (error) ADD_FAILURE() << "cannot remove " << dir_ << ": " << error;
    dir_.clear();
  }

  std::string dir_;
};

// Handed to the test framework's listeners, which own it, at the first
// TempPath of the run.
TempDirs* gTempDirs = nullptr;

}  // namespace

std::string TempPath(const std::string& name) {
  if (gTempDirs == nullptr) {
    gTempDirs = new TempDirs;
    ::testing::UnitTest::GetInstance()->listeners().Append(gTempDirs);
  }
  return gTempDirs->ForCurrentTest() + "/" + name;
}

}  // namespace yhost::testing
