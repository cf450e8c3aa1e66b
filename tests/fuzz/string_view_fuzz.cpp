// Runs a fuzzed sequence of operations over a pool of views (the null view,
// views of fresh blocks, of NUL-terminated text, copies into other blocks
// and views cut out of earlier ones) and checks every result, pointers
// included, against a reference model over std::string_view.
//
// Input: one byte per operation, then the operation's operands.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "varnel/string/string_view.h"

namespace vrnl_fuzz {
namespace {

using vrnl::StringView;

constexpr size_t kMaxPool = 64;
constexpr size_t kMaxTextBytes = 48;
constexpr uint64_t kNpos = 0xFFFFFFFFFFFFFFFF;

uint64_t Address(const char* p) { return reinterpret_cast<uintptr_t>(p); }

// A view and what it must be: the pointer and the size it was made from.
struct Entry {
  StringView view;
  const char* data;
  uint64_t size;
};

class Pool {
 public:
  Pool() { Add(StringView(), nullptr, 0); }

  const Entry& Pick(Input& in) const {
    return entries_[in.Byte() % entries_.size()];
  }

  void Add(StringView view, const char* data, uint64_t size) {
    ExpectNumber("view data", Address(view.data()), Address(data));
    ExpectNumber("view size", view.size(), size);
    ExpectNumber("view empty", view.empty(), size == 0);
    if (entries_.size() < kMaxPool) {
      entries_.push_back({view, data, size});
    }
  }

  const char* Keep(std::unique_ptr<char[]> block) {
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
  }

 private:
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
};

// Positions near the interesting edges: inside, at and just past the end,
// npos and just below it, and anything at all.
uint64_t Position(Input& in, uint64_t size) {
  switch (in.Byte() % 8) {
    case 0:
      return kNpos;
    case 1:
      return kNpos - in.Byte();
    case 2:
      return size;
    case 3:
      return size + 1 + in.Byte() % 4;
    case 4:
      return in.Number(8);
    default:
      return in.Byte() % (size + 1);
  }
}

std::string_view Model(const Entry& e) {
  return std::string_view(e.data, e.size);
}

void Find(Input& in, const Pool& pool) {
  const Entry& e = pool.Pick(in);
  char c = static_cast<char>(in.Byte());
  uint64_t pos = Position(in, e.size);
  ExpectNumber("find", e.view.find(c, pos), Model(e).find(c, pos));
}

void Substr(Input& in, Pool& pool) {
  const Entry e = pool.Pick(in);
  uint64_t start = Position(in, e.size);
  uint64_t count = Position(in, e.size);
  StringView cut = e.view.substr(start, count);
  if (start >= e.size) {
    pool.Add(cut, nullptr, 0);
    return;
  }
  uint64_t left = e.size - start;
  pool.Add(cut, e.data + start, count < left ? count : left);
}

bool ModelEqual(const Entry& a, const Entry& b) {
  if (a.size == 0 && b.size == 0) {
    return true;
  }
  return a.size == b.size && std::memcmp(a.data, b.data, a.size) == 0;
}

void Compare(Input& in, const Pool& pool) {
  const Entry& a = pool.Pick(in);
  const Entry& b = pool.Pick(in);
  bool want = ModelEqual(a, b);
  ExpectNumber("a == b", a.view == b.view, want);
  ExpectNumber("b == a", b.view == a.view, want);
  ExpectNumber("a != b", a.view != b.view, !want);
  ExpectNumber("b != a", b.view != a.view, !want);
}

void At(Input& in, const Pool& pool) {
  const Entry& e = pool.Pick(in);
  if (e.size == 0) {
    return;
  }
  uint64_t pos = in.Number(2) % e.size;
  ExpectNumber("at", static_cast<uint8_t>(e.view.at(pos)),
               static_cast<uint8_t>(e.data[pos]));
  ExpectNumber("operator[]", static_cast<uint8_t>(e.view[pos]),
               static_cast<uint8_t>(e.data[pos]));
}

void Run(Input& in) {
  Pool pool;
  while (!in.empty()) {
    switch (in.Byte() % 8) {
      case 0: {  // A fresh block of bytes, NULs and all.
        std::string text = in.Bytes(in.Byte() % kMaxTextBytes);
        const char* data = pool.Keep(ExactCopy(text));
        pool.Add(StringView(data, text.size()), data, text.size());
        break;
      }
      case 1: {  // NUL-terminated text: the view stops at the first NUL.
        std::string text = in.Bytes(in.Byte() % kMaxTextBytes);
        const char* data = pool.Keep(ExactCopy(text, /*with_nul=*/true));
        pool.Add(StringView(data), data, std::strlen(data));
        break;
      }
      case 2: {  // The same bytes in another block.
        const Entry e = pool.Pick(in);
        const char* data = pool.Keep(ExactCopy(Model(e)));
        pool.Add(StringView(data, e.size), data, e.size);
        break;
      }
      case 3: {  // A copy of a view is the same view.
        const Entry e = pool.Pick(in);
        StringView copy = e.view;
        pool.Add(copy, e.data, e.size);
        break;
      }
      case 4:
        Find(in, pool);
        break;
      case 5:
        Substr(in, pool);
        break;
      case 6:
        Compare(in, pool);
        break;
      case 7:
        At(in, pool);
        break;
    }
  }
}

}  // namespace
}  // namespace vrnl_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrnl_fuzz::Input in(data, size);
  vrnl_fuzz::Run(in);
  return 0;
}
