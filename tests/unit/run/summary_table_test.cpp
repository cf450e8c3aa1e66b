#include "run/summary_table.h"

#include <gtest/gtest.h>

#include "varnel/status/error.h"
#include "ytypes.h"

namespace yhost {
namespace {

CallRecord Call(uint64_t number, uint64_t result, uint64_t nanoseconds,
                uint64_t instructions = 0) {
  CallRecord call;
  call.number = number;
  call.result = result;
  call.nanoseconds = nanoseconds;
  call.instructions = instructions;
  return call;
}

// strace's columns, the share of the time first, most time first; no
// errors leave their column blank.
TEST(SummaryTableTest, RowsPerCallThenTotals) {
  SummaryTable table;
  table.Add(Call(kYennorPortPoll, vrnl::OK, 3000, 20));
  table.Add(Call(kYennorPortPoll, vrnl::EMPTY, 5000, 30));
  table.Add(Call(0x1234, vrnl::UNIMPLEMENTED, 1000, 5));
  table.Add(Call(0x5678, vrnl::UNIMPLEMENTED, 1000, 5));
  CallRecord exit = Call(kYennorProcessExit, 7, 500, 4);
  exit.ending = CallRecord::Ending::kExit;  // a status, not an error
  table.Add(exit);
  EXPECT_EQ(
      table.Format(false),
      "% time     seconds  usecs/call     calls    errors call\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      " 76.19    0.000008           4         2         1 YPortPoll\n"
      " 19.05    0.000002           1         2         2 (numbers outside "
      "the table)\n"
      "  4.76    0.000000           0         1           YProcessExit\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      "100.00    0.000010           2         5         3 total\n");
  EXPECT_EQ(table.Format(true),
            "% time     seconds  usecs/call     calls    errors   "
            "instructions call\n"
            "------ ----------- ----------- --------- --------- "
            "-------------- ----------------\n"
            " 76.19    0.000008           4         2         1             "
            "50 YPortPoll\n"
            " 19.05    0.000002           1         2         2             "
            "10 (numbers outside the table)\n"
            "  4.76    0.000000           0         1                       "
            " 4 YProcessExit\n"
            "------ ----------- ----------- --------- --------- "
            "-------------- ----------------\n"
            "100.00    0.000010           2         5         3             "
            "64 total\n");
}

// The call names of the rows, in the order printed, without the total.
std::vector<std::string> RowNames(const std::string& table) {
  std::vector<std::string> names;
  size_t line = table.find('\n', table.find('\n') + 1) + 1;  // past the rule
  for (size_t end; (end = table.find('\n', line)) != std::string::npos;
       line = end + 1) {
    const std::string text = table.substr(line, end - line);
    if (text.starts_with("------")) break;
    names.push_back(text.substr(51));
  }
  return names;
}

// Each order puts a different row first; ties stay in number order.
TEST(SummaryTableTest, RowsInTheOrderAsked) {
  SummaryTable table;
  table.Add(Call(kYennorPortPoll, vrnl::OK, 3000));
  table.Add(Call(kYennorPortPoll, vrnl::EMPTY, 5000));
  table.Add(Call(0x1234, vrnl::UNIMPLEMENTED, 1000));
  table.Add(Call(0x5678, vrnl::UNIMPLEMENTED, 1000));
  for (int i = 0; i < 3; ++i) table.Add(Call(kYennorDebug, vrnl::OK, 1000));
  CallRecord exit = Call(kYennorProcessExit, 0, 500);
  exit.ending = CallRecord::Ending::kExit;
  table.Add(exit);
  const std::string outside = "(numbers outside the table)";
  const struct {
    const char* order;
    std::vector<std::string> names;
  } cases[] = {
      {"time", {"YPortPoll", "YDebug", outside, "YProcessExit"}},
      {"calls", {"YDebug", "YPortPoll", outside, "YProcessExit"}},
      {"errors", {outside, "YPortPoll", "YProcessExit", "YDebug"}},
      {"name", {outside, "YDebug", "YPortPoll", "YProcessExit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    const std::optional<SummaryOrder> order = ParseSummaryOrder(c.order);
    ASSERT_TRUE(order);
    EXPECT_EQ(RowNames(table.Format(false, *order)), c.names);
  }
  for (const char* bad : {"", "Time", "usecs", "time,calls"})
    EXPECT_FALSE(ParseSummaryOrder(bad)) << bad;
}

// A run without calls, or with calls that took no measurable time, has no
// share to divide.
TEST(SummaryTableTest, NoTimeIsNoShare) {
  EXPECT_EQ(
      SummaryTable().Format(false),
      "% time     seconds  usecs/call     calls    errors call\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      "------ ----------- ----------- --------- --------- ----------------\n"
      "  0.00    0.000000           0         0           total\n");
  SummaryTable instant;
  instant.Add(Call(kYennorDebug, vrnl::OK, 0));
  EXPECT_NE(instant.Format(false).find(
                "  0.00    0.000000           0         1           YDebug\n"),
            std::string::npos)
      << instant.Format(false);
}

}  // namespace
}  // namespace yhost
