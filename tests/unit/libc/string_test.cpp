// memcpy, memmove, memset and memcmp of the C library subset, called in the
// namespace the test build gives them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace ylibc {
void* memcpy(void* dest, const void* src, size_t count);
void* memmove(void* dest, const void* src, size_t count);
void* memset(void* dest, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
}  // namespace ylibc

namespace {

enum class Op { kCopy, kMove, kSet, kCompare };

// Each case works on one buffer: dest and src are offsets into it.
constexpr char kStart[] = "abcdef\x7f\x80\xff\x01";
constexpr size_t kSize = sizeof(kStart) - 1;

struct Case {
  const char* what;
  Op op;
  size_t dest;
  size_t src;  // memset: unused
  size_t count;
  int value;          // memset's byte; memcmp's expected sign
  const char* after;  // the whole buffer afterwards
};

const Case kCases[] = {
    {"copy apart", Op::kCopy, 6, 0, 4, 0, "abcdefabcd"},
    {"copy nothing", Op::kCopy, 0, 3, 0, 0, kStart},
    {"move onto a later start", Op::kMove, 2, 0, 4, 0,
     "ababcd\x7f\x80\xff\x01"},
    {"move onto an earlier start", Op::kMove, 0, 2, 4, 0,
     "cdefef\x7f\x80\xff\x01"},
    {"move by one, high bytes", Op::kMove, 7, 6, 3, 0,
     "abcdef\x7f\x7f\x80\xff"},
    {"move onto itself", Op::kMove, 1, 1, 5, 0, kStart},
    {"move nothing", Op::kMove, 0, 5, 0, 0, kStart},
    {"set", Op::kSet, 2, 0, 3, 'z', "abzzzf\x7f\x80\xff\x01"},
    {"set keeps the low byte", Op::kSet, 0, 0, 2, 0x180,
     "\x80\x80"
     "cdef\x7f\x80\xff\x01"},
    {"set nothing", Op::kSet, 0, 0, 0, 'z', kStart},
    {"compare equal", Op::kCompare, 0, 0, kSize, 0, kStart},
    {"compare nothing", Op::kCompare, 0, 1, 0, 0, kStart},
    {"compare low bytes", Op::kCompare, 0, 1, 3, -1, kStart},
    // Bytes compare as unsigned: 0x80 is above 0x7f, 0xff above 0x01.
    {"compare 0x80 with 0x7f", Op::kCompare, 7, 6, 1, 1, kStart},
    {"compare 0x7f with 0x80", Op::kCompare, 6, 7, 1, -1, kStart},
    {"compare 0xff with 0x01", Op::kCompare, 8, 9, 1, 1, kStart},
    {"compare 0x01 with 0xff", Op::kCompare, 9, 8, 1, -1, kStart},
    {"first difference decides", Op::kCompare, 0, 6, 2, -1, kStart},
};

TEST(LibcStringTest, EachCaseLeavesItsBuffer) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    unsigned char buffer[kSize];
    std::memcpy(buffer, kStart, kSize);
    unsigned char* dest = buffer + c.dest;
    const unsigned char* src = buffer + c.src;
    switch (c.op) {
      case Op::kCopy:
        EXPECT_EQ(ylibc::memcpy(dest, src, c.count), dest);
        break;
      case Op::kMove:
        EXPECT_EQ(ylibc::memmove(dest, src, c.count), dest);
        break;
      case Op::kSet:
        EXPECT_EQ(ylibc::memset(dest, c.value, c.count), dest);
        break;
      case Op::kCompare:
        EXPECT_EQ(ylibc::memcmp(dest, src, c.count), c.value);
        break;
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), kSize),
              std::string(c.after, kSize));
  }
}

// Zero counts must not touch memory at all, not even through a null
// pointer.
TEST(LibcStringTest, ZeroCountTouchesNothing) {
  EXPECT_EQ(ylibc::memcpy(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(ylibc::memmove(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(ylibc::memset(nullptr, 'x', 0), nullptr);
  EXPECT_EQ(ylibc::memcmp(nullptr, nullptr, 0), 0);
}

}  // namespace
