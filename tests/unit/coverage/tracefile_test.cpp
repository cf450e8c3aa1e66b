// The lcov tracefile: a run's counts, reading one back, adding runs.
#include "coverage/tracefile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace yhost {
namespace {

// Two files; a.cpp's line 3 at two addresses, as code placed in two
// places, and its line 4 also where it calls g, inlined from b.h.
CodePoints TwoFiles() {
  CodePoints p;
  p.files = {"/src/a.cpp", "/src/b.h"};
  p.lines = {{0, 3}, {0, 4}, {1, 10}};
  p.functions = {{"_Z1fv", 0, 2}, {"g", 1, 9}};
  p.points = {{0x1000, {0}, 0},
              {0x1008, {1}, -1},
              {0x1010, {2, 1}, 1},
              {0x1020, {0}, -1}};
  return p;
}

TEST(Tracefile, CountsEachLineAndFunctionOncePerRun) {
  const CodePoints p = TwoFiles();
  // Only the second address of line 3 ran: the line ran, f's entry did not.
  Tracefile run = Tracefile::OfRun(p, {false, false, true, true});
  EXPECT_EQ(run.Format(),
            "TN:\nSF:/src/a.cpp\nFN:2,_Z1fv\nFNDA:0,_Z1fv\nFNF:1\nFNH:0\n"
            "DA:3,1\nDA:4,1\nLF:2\nLH:2\nend_of_record\n"
            "TN:\nSF:/src/b.h\nFN:9,g\nFNDA:1,g\nFNF:1\nFNH:1\n"
            "DA:10,1\nLF:1\nLH:1\nend_of_record\n");
}

TEST(Tracefile, ReadsBackWhatItWritesAndAddsRuns) {
  const CodePoints p = TwoFiles();
  Tracefile sum = Tracefile::OfRun(p, {true, true, false, false});
  Result<Tracefile> read = Tracefile::Parse(sum.Format());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->Format(), sum.Format());
  read->Add(Tracefile::OfRun(p, {true, false, true, false}));
  const FileCounts& a = read->files().at("/src/a.cpp");
  EXPECT_EQ(a.lines.at(3), 2u);
  EXPECT_EQ(a.lines.at(4), 2u);
  EXPECT_EQ(a.functions.at("_Z1fv").runs, 2u);
  EXPECT_EQ(read->files().at("/src/b.h").lines.at(10), 1u);
}

TEST(Tracefile, ReadsOtherToolsRecordsItKnows) {
  // Checksums on DA, CRLF endings, totals that are recounted, a file
  // named twice: all as lcov itself writes or accepts them.
  Result<Tracefile> read = Tracefile::Parse(
      "TN:suite\r\nSF:/x.c\r\nFN:1,main\r\nFNDA:4,main\r\nDA:2,7,abc\r\n"
      "LF:9\r\nLH:9\r\nend_of_record\r\nSF:/x.c\nDA:2,1\nDA:5,0\n"
      "end_of_record\n");
  ASSERT_TRUE(read) << read.error();
  const FileCounts& x = read->files().at("/x.c");
  EXPECT_EQ(x.lines.at(2), 8u);
  EXPECT_EQ(x.lines.at(5), 0u);
  EXPECT_EQ(x.functions.at("main").runs, 4u);
}

TEST(Tracefile, RefusesWhatItCannotMergeWithoutLoss) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case kCases[] = {
      {"SF:/a.c\nBRDA:1,0,0,1\nend_of_record\n", "line 2"},
      {"SF:/a.c\nDA:x,1\nend_of_record\n", "line 2"},
      {"SF:/a.c\nDA:3\nend_of_record\n", "line 2"},
      {"SF:/a.c\nDA:3,-1\nend_of_record\n", "line 2"},
      {"SF:/a.c\nFN:3,\nend_of_record\n", "line 2"},
      {"DA:3,1\n", "line 1"},
      {"SF:/a.c\nSF:/b.c\n", "line 2"},
      {"end_of_record\n", "line 1"},
      {"SF:/a.c\nDA:3,1\n", "no end_of_record"},
      {"not a tracefile\n", "line 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<Tracefile> read = Tracefile::Parse(c.text);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
  }
  EXPECT_TRUE(Tracefile::Parse(""));
}

// genhtml, from Debian's lcov, renders what the writer writes.
TEST(Tracefile, GenhtmlAcceptsIt) {
  const std::string dir = testing::TempDir() + "coverage_genhtml";
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  std::ofstream(dir + "/a.cpp") << "int f() {\n  return 1;\n}\n"
                                << "int g() { return 2; }\n";
  CodePoints p;
  p.files = {dir + "/a.cpp"};
  p.lines = {{0, 1}, {0, 2}, {0, 4}};
  p.functions = {{"_Z1fv", 0, 1}, {"_Z1gv", 0, 4}};
  p.points = {{0x10, {0}, 0}, {0x14, {1}, -1}, {0x20, {2}, 1}};
  std::ofstream(dir + "/run.info")
      << Tracefile::OfRun(p, {true, true, false}).Format();
  const std::string command = "genhtml --quiet --output-directory " + dir +
                              "/html " + dir + "/run.info > " + dir +
                              "/genhtml.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << std::ifstream(dir + "/genhtml.log").rdbuf();
  EXPECT_TRUE(std::ifstream(dir + "/html/index.html").good());
}

}  // namespace
}  // namespace yhost
