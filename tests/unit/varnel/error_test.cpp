#include "varnel/status/error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vrnl {
namespace {

// Every code with the value the kernel gives it, so a slip in the table
// shows here rather than as a wrong exit status.
TEST(ErrorCodeTest, EachCodeHasItsValueAndName) {
  const struct {
    ErrorCode code;
    uint64_t value;
    const char* name;
  } cases[] = {
      {OK, 0, "OK"},
      {INVALID_ARGUMENT, 1, "INVALID_ARGUMENT"},
      {NOT_FOUND, 2, "NOT_FOUND"},
      {PERMISSION_DENIED, 3, "PERMISSION_DENIED"},
      {NULL_PTR, 4, "NULL_PTR"},
      {EMPTY, 5, "EMPTY"},
      {ALREADY_EXISTS, 6, "ALREADY_EXISTS"},
      {BUFFER_SIZE, 7, "BUFFER_SIZE"},
      {FAILED_PRECONDITION, 8, "FAILED_PRECONDITION"},
      {INTERNAL, 0x100, "INTERNAL"},
      {UNIMPLEMENTED, 0x101, "UNIMPLEMENTED"},
      {EXHAUSTED, 0x102, "EXHAUSTED"},
      {INVALID_RESPONSE, 0x103, "INVALID_RESPONSE"},
      {CAP_NOT_FOUND, 0x1000, "CAP_NOT_FOUND"},
      {CAP_WRONG_TYPE, 0x1001, "CAP_WRONG_TYPE"},
      {CAP_PERMISSION_DENIED, 0x1002, "CAP_PERMISSION_DENIED"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint64_t>(c.code), c.value) << c.name;
    ASSERT_NE(ErrorName(c.value), nullptr) << c.name;
    EXPECT_STREQ(ErrorName(c.value), c.name);
  }
#define Y_COUNT(name, value, crash_text) +1
  EXPECT_EQ(std::size(cases), 0 VRNL_ERROR_CODES(Y_COUNT));
#undef Y_COUNT
}

TEST(ErrorCodeTest, ValuesThatAreNoCodeHaveNoName) {
  for (uint64_t value :
       {uint64_t{9}, uint64_t{0xff}, uint64_t{0x104}, uint64_t{0xfff},
        uint64_t{0x1003}, uint64_t{48879}, ~uint64_t{0}}) {
    EXPECT_EQ(ErrorName(value), nullptr) << value;
  }
}

// The names are constants: usable where the compiler needs a value.
static_assert(std::string_view(ErrorName(CAP_WRONG_TYPE)) == "CAP_WRONG_TYPE");

}  // namespace
}  // namespace vrnl
