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

TEST(SummaryTableTest, RowsPerCallThenTotals) {
  SummaryTable table;
  table.Add(Call(kYennorPortPoll, vrnl::OK, 3000, 20));
  table.Add(Call(kYennorPortPoll, vrnl::EMPTY, 5000, 30));
  table.Add(Call(0x1234, vrnl::UNIMPLEMENTED, 1000, 5));
  table.Add(Call(0x5678, vrnl::UNIMPLEMENTED, 1000, 5));
  CallRecord exit = Call(kYennorProcessExit, 7, 500, 4);
  exit.ending = CallRecord::Ending::kExit;  // a status, not an error
  table.Add(exit);
  EXPECT_EQ(table.Format(false),
            "     calls     errors   usecs/call  call\n"
            "         1          0          0.5  YProcessExit\n"
            "         2          1          4.0  YPortPoll\n"
            "         2          2          1.0  (numbers outside the table)\n"
            "         5          3          2.1  total\n");
  EXPECT_EQ(table.Format(true),
            "     calls     errors   usecs/call   instructions  call\n"
            "         1          0          0.5              4  YProcessExit\n"
            "         2          1          4.0             50  YPortPoll\n"
            "         2          2          1.0             10  (numbers "
            "outside the table)\n"
            "         5          3          2.1             64  total\n");
}

TEST(SummaryTableTest, NoCallsIsATotalOfNothing) {
  EXPECT_EQ(SummaryTable().Format(false),
            "     calls     errors   usecs/call  call\n"
            "         0          0          0.0  total\n");
}

}  // namespace
}  // namespace yhost
