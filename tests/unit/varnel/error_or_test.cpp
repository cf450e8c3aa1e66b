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

// The queries are const: they are asked through a const reference.
TEST(ErrorOrTest, HoldsAnError) {
  const ErrorOr<Cap> held(CAP_NOT_FOUND);
  EXPECT_FALSE(held.ok());
  EXPECT_FALSE(static_cast<bool>(held));
  EXPECT_EQ(held.error(), 0x1000u);
}

TEST(ErrorOrTest, HoldsAValue) {
  const ErrorOr<Cap> held(Cap(7));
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

// TRY in the two kinds of function that use it: one returning an ErrorOr
// and one returning a bare code.
ErrorOr<Cap> NextCap(uint64_t kernel_result, int* reached) {
  Cap cap = TRY(MakeCap(kernel_result, 41));
  ++*reached;
  return Cap(cap.cap() + 1);
}

ErrorCode CheckCap(uint64_t kernel_result, uint64_t* out) {
  *out = TRY(MakeCap(kernel_result, 5)).cap();
  return OK;
}

TEST(ErrorOrTest, TryYieldsTheValueOrReturnsTheError) {
  for (uint64_t result :
       {uint64_t{0}, uint64_t{EMPTY}, uint64_t{CAP_NOT_FOUND}, ~uint64_t{0}}) {
    SCOPED_TRACE(result);
    int reached = 0;
    ErrorOr<Cap> next = NextCap(result, &reached);
    uint64_t checked = 0;
    const ErrorCode code = CheckCap(result, &checked);
    if (result == OK) {
      ASSERT_TRUE(next.ok());
      EXPECT_EQ(next.value().cap(), 42u);
      EXPECT_EQ(reached, 1);
      EXPECT_EQ(code, OK);
      EXPECT_EQ(checked, 5u);
    } else {
      ASSERT_FALSE(next.ok());
      EXPECT_EQ(next.error(), result);
      EXPECT_EQ(reached, 0);  // nothing after a failed TRY runs
      EXPECT_EQ(code, result);
      EXPECT_EQ(checked, 0u);
    }
  }
}

ErrorOr<Tracked> MakeTracked() { return Tracked{}; }

ErrorCode TakeTracked() {
  Tracked taken = TRY(MakeTracked());
  static_cast<void>(taken);
  return OK;
}

TEST(ErrorOrTest, TryMovesTheValueOut) {
  Tracked::Reset();
  EXPECT_EQ(TakeTracked(), OK);
  EXPECT_EQ(Tracked::copies, 0);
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
