#include "varnel/status/error_or.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace vrnl {
namespace {

// An 8-byte capability wrapper, like the runtime's port classes.
class Cap {
 public:
  explicit Cap(uint64_t cap) : cap_(cap) {}
  uint64_t cap() const { return cap_; }

 private:
  uint64_t cap_;
};

// Counts how it was made and destroyed.
struct Tracked {
  static inline int copies = 0;
  static inline int moves = 0;
  static inline int destroyed = 0;
  static void Reset() { copies = moves = destroyed = 0; }

  Tracked() = default;
  Tracked(const Tracked&) { copies++; }
  Tracked(Tracked&&) { moves++; }
  ~Tracked() { destroyed++; }
};

// Only ever built in place.
static_assert(!std::is_default_constructible_v<ErrorOr<Cap>>);
static_assert(!std::is_copy_constructible_v<ErrorOr<Cap>>);
static_assert(!std::is_move_constructible_v<ErrorOr<Cap>>);
static_assert(!std::is_copy_assignable_v<ErrorOr<Cap>>);
static_assert(!std::is_move_assignable_v<ErrorOr<Cap>>);
// Functions return an ErrorCode or a T and the holder is made from it.
static_assert(std::is_convertible_v<ErrorCode, ErrorOr<Cap>>);
static_assert(std::is_convertible_v<const Cap&, ErrorOr<Cap>>);
static_assert(std::is_convertible_v<Cap&&, ErrorOr<Cap>>);
// ok() is the only way to test it: no implicit conversion to bool.
static_assert(!std::is_convertible_v<ErrorOr<Cap>&, bool>);

// The runtime's factory shape: the early return for a failed call, a
// prvalue T on success.
ErrorOr<Cap> MakeCap(uint64_t kernel_result, uint64_t cap) {
  RET_ERR(kernel_result);
  return Cap(cap);
}

TEST(ErrorOrTest, HoldsAnError) {
  ErrorOr<Cap> held(CAP_NOT_FOUND);
  EXPECT_FALSE(held.ok());
  EXPECT_FALSE(static_cast<bool>(held));
  EXPECT_EQ(held.error(), 0x1000u);
}

TEST(ErrorOrTest, HoldsAValue) {
  ErrorOr<Cap> held(Cap(7));
  EXPECT_TRUE(held.ok());
  EXPECT_TRUE(static_cast<bool>(held));
  EXPECT_EQ(held.value().cap(), 7u);
}

TEST(ErrorOrTest, FactoryReturnsCodeOrValue) {
  struct Case {
    uint64_t kernel_result;
    bool ok;
    uint64_t error;
  } cases[] = {
      {0, true, 0},
      {CAP_WRONG_TYPE, false, CAP_WRONG_TYPE},
      {EMPTY, false, EMPTY},
      {0xFFFFFFFFFFFFFFFF, false, 0xFFFFFFFFFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel_result);
    ErrorOr<Cap> held = MakeCap(c.kernel_result, 42);
    ASSERT_EQ(held.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(held.value().cap(), 42u);
    } else {
      EXPECT_EQ(held.error(), c.error);
    }
  }
}

TEST(ErrorOrTest, ValueIsWritable) {
  ErrorOr<uint64_t> held(uint64_t{5});
  held.value() = 9;
  EXPECT_EQ(held.value(), 9u);
}

TEST(ErrorOrTest, RvalueIsMovedAndLvalueCopied) {
  Tracked::Reset();
  Tracked source;
  {
    ErrorOr<Tracked> moved(Move(source));
    EXPECT_EQ(Tracked::moves, 1);
    EXPECT_EQ(Tracked::copies, 0);
    ErrorOr<Tracked> copied(source);
    EXPECT_EQ(Tracked::moves, 1);
    EXPECT_EQ(Tracked::copies, 1);
  }
}

TEST(ErrorOrTest, DestroysOnlyAHeldValue) {
  Tracked::Reset();
  { ErrorOr<Tracked> held(Tracked{}); }
  // The temporary and the held object.
  EXPECT_EQ(Tracked::destroyed, 2);

  Tracked::Reset();
  { ErrorOr<Tracked> held(INTERNAL); }
  EXPECT_EQ(Tracked::destroyed, 0);
}

}  // namespace
}  // namespace vrnl
