// Merging runs into one tracefile on disk, from parallel processes too.
#include "coverage/merge_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace yhost {
namespace {

class MergeFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "coverage_merge_" + std::to_string(getpid());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ + "/run.info";
    points_.files = {"/src/a.cpp"};
    points_.lines = {{0, 1}, {0, 2}};
    points_.functions = {{"main", 0, 1}};
    points_.points = {{0x10, {0}, 0}, {0x18, {1}, -1}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Contents() const {
    std::stringstream text;
    text << std::ifstream(path_).rdbuf();
    return text.str();
  }

  std::string dir_, path_;
  CodePoints points_;
};

TEST_F(MergeFile, ParallelRunsEachCountOnce) {
  constexpr int kRuns = 8;
  const Tracefile run = Tracefile::OfRun(points_, {true, false});
  pid_t children[kRuns];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(MergeIntoFile(path_, run) ? 0 : 1);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Result<Tracefile> merged = Tracefile::Parse(Contents());
  ASSERT_TRUE(merged) << merged.error();
  const FileCounts& a = merged->files().at("/src/a.cpp");
  EXPECT_EQ(a.lines.at(1), uint64_t{kRuns});
  EXPECT_EQ(a.lines.at(2), 0u);
  EXPECT_EQ(a.functions.at("main").runs, uint64_t{kRuns});
  // The temporary files were all renamed into place.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(MergeFile, LeavesAFileItCannotReadAsItWas) {
  const std::string kOther = "SF:/a.c\nBRDA:1,0,0,1\nend_of_record\n";
  std::ofstream(path_) << kOther;
  Status merged = MergeIntoFile(path_, Tracefile::OfRun(points_, {true, true}));
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().find("run.info is not a tracefile"),
            std::string::npos)
      << merged.error();
  EXPECT_EQ(Contents(), kOther);
}

TEST_F(MergeFile, FailsClearlyWhereItCannotWrite) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, error;
  } kCases[] = {
      {dir_ + "/no/such/dir/run.info", "cannot open"},
      // Read as a tracefile, a FIFO would never end.
      {fifo, "not a regular file"},
      {dir_, "cannot open"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Status merged =
        MergeIntoFile(c.path, Tracefile::OfRun(points_, {true, true}));
    ASSERT_FALSE(merged);
    EXPECT_NE(merged.error().find(c.error), std::string::npos)
        << merged.error();
  }
}

}  // namespace
}  // namespace yhost
