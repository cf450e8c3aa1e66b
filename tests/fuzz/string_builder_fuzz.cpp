// Runs a fuzzed sequence of operations on a VariableStringBuilder and a
// FixedStringBuilder side by side and checks each against a reference model:
// contents, size, the variable builder's heap blocks (every new[] it makes,
// which shows its capacity growth), and the fixed builder's whole buffer,
// overflow marks included.
//
// Input: the fixed builder's capacity byte, then one byte per operation and
// the operation's operands.
// std::optional destroys each builder as its own type, which is how the
// builders are meant to be destroyed; clang warns because they have virtual
// functions and no virtual destructor.
#pragma clang diagnostic ignored "-Wdelete-non-abstract-non-virtual-dtor"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting_new.h"
#include "fuzz_input.h"
#include "varnel/string/string.h"
#include "varnel/string/string_builder.h"
#include "varnel/string/string_view.h"

namespace vrnl_fuzz {
namespace {

using vrnl::FixedStringBuilder;
using vrnl::String;
using vrnl::StringBuilder;
using vrnl::StringView;
using vrnl::VariableStringBuilder;

constexpr char kUnwritten = '\xA5';

// Records the blocks the library asks for during one library call.
class Blocks {
 public:
  void Expect(const char* what, const std::vector<size_t>& want) {
    const std::vector<size_t> got = log_.sizes();
    if (got != want) {
      Fail(what, Sizes(got), Sizes(want));
    }
  }

 private:
  static std::string Sizes(const std::vector<size_t>& sizes) {
    std::string out = "blocks";
    for (size_t s : sizes) {
      out += " " + std::to_string(s);
    }
    return out;
  }

  vrnl_test::AllocationLog log_;
};

// --- Reference models ----------------------------------------------------

// The vector doubles from 1 for a byte; a run grows it at most once, to the
// first doubling that holds it.
struct VariableModel {
  std::string text;
  uint64_t capacity = 0;

  std::vector<size_t> Push(char c) {
    text += c;
    if (text.size() <= capacity) {
      return {};
    }
    capacity = capacity == 0 ? 1 : capacity * 2;
    return {capacity};
  }

  std::vector<size_t> Push(std::string_view run) {
    text += run;
    if (text.size() <= capacity) {
      return {};
    }
    uint64_t grown = capacity == 0 ? 1 : capacity * 2;
    while (grown < text.size()) {
      grown *= 2;
    }
    capacity = grown;
    return {capacity};
  }
};

// The whole buffer: the bytes written, overflow marks, and the bytes never
// written.
struct FixedModel {
  std::string buffer;
  size_t size = 0;

  explicit FixedModel(size_t capacity) : buffer(capacity, kUnwritten) {}

  void Push(char c) {
    if (size < buffer.size()) {
      buffer[size++] = c;
      return;
    }
    buffer[buffer.size() - 1] = '>';
    buffer[buffer.size() - 2] = '!';
  }

  void Push(std::string_view run) {
    for (char c : run) {
      Push(c);
    }
  }

  std::string_view contents() const {
    return std::string_view(buffer).substr(0, size);
  }
};

// --- The run -------------------------------------------------------------

struct State {
  // The variable builder moves between the two slots.
  std::optional<VariableStringBuilder> slots[2];
  int current = 0;
  VariableModel variable_model;

  std::unique_ptr<char[]> buffer;
  std::optional<FixedStringBuilder> fixed;
  FixedModel fixed_model{2};

  State() { slots[0].emplace(); }

  VariableStringBuilder& variable() { return *slots[current]; }
  const VariableStringBuilder& variable() const { return *slots[current]; }

  void MoveVariable() {
    Blocks blocks;
    slots[1 - current].emplace(std::move(*slots[current]));
    blocks.Expect("variable move blocks", {});
    slots[current].reset();
    current = 1 - current;
  }

  void NewFixed(size_t capacity) {
    fixed.reset();
    buffer = ExactCopy(std::string(capacity, kUnwritten));
    fixed.emplace(buffer.get(), capacity);
    fixed_model = FixedModel(capacity);
  }
};

void Check(const State& s) {
  ExpectNumber("variable size", s.variable().size(),
               s.variable_model.text.size());
  StringView view = s.variable();
  ExpectNumber("variable view size", view.size(), s.variable_model.text.size());
  if (view.size() > 0 && view.data() == nullptr) {
    Fail("variable view has no data", "", s.variable_model.text);
  }
  ExpectBytes("variable contents", Std(view), s.variable_model.text);

  ExpectNumber("fixed size", s.fixed->size(), s.fixed_model.size);
  StringView fixed_view = *s.fixed;
  ExpectNumber("fixed view data",
               reinterpret_cast<uintptr_t>(fixed_view.data()),
               reinterpret_cast<uintptr_t>(s.buffer.get()));
  ExpectNumber("fixed view size", fixed_view.size(), s.fixed_model.size);
  ExpectBytes("fixed buffer",
              std::string_view(s.buffer.get(), s.fixed_model.buffer.size()),
              s.fixed_model.buffer);
}

void CheckString(const char* what, const String& str, std::string_view want) {
  if (str.cstr() == nullptr) {
    Fail(what, "(null)", want);
  }
  ExpectNumber(what, str.length(), want.size());
  ExpectBytes(what, std::string_view(str.cstr(), str.length() + 1),
              std::string(want) + '\0');
}

void PushChar(State& s, char c, bool through_interface) {
  std::vector<size_t> want = s.variable_model.Push(c);
  {
    Blocks blocks;
    if (through_interface) {
      static_cast<StringBuilder&>(s.variable()).PushBack(c);
    } else {
      s.variable().PushBack(c);
    }
    blocks.Expect("variable PushBack(char) blocks", want);
  }
  s.fixed_model.Push(c);
  Blocks blocks;
  if (through_interface) {
    static_cast<StringBuilder&>(*s.fixed).PushBack(c);
  } else {
    s.fixed->PushBack(c);
  }
  blocks.Expect("fixed PushBack(char) blocks", {});
}

void PushRun(State& s, StringView run, bool through_interface) {
  std::vector<size_t> want = s.variable_model.Push(Std(run));
  {
    Blocks blocks;
    if (through_interface) {
      static_cast<StringBuilder&>(s.variable()).PushBack(run);
    } else {
      s.variable().PushBack(run);
    }
    blocks.Expect("variable PushBack(StringView) blocks", want);
  }
  s.fixed_model.Push(Std(run));
  Blocks blocks;
  if (through_interface) {
    static_cast<StringBuilder&>(*s.fixed).PushBack(run);
  } else {
    s.fixed->PushBack(run);
  }
  blocks.Expect("fixed PushBack(StringView) blocks", {});
}

void ToStrings(State& s) {
  String variable;
  {
    Blocks blocks;
    variable = s.variable().ToString();
    blocks.Expect("variable ToString blocks",
                  {s.variable_model.text.size() + 1});
  }
  CheckString("variable ToString", variable, s.variable_model.text);
  Release(variable);

  String fixed;
  {
    Blocks blocks;
    fixed = static_cast<const StringBuilder&>(*s.fixed).ToString();
    blocks.Expect("fixed ToString blocks", {s.fixed_model.size + 1});
  }
  CheckString("fixed ToString", fixed, s.fixed_model.contents());
  Release(fixed);
}

void Run(vrnl_fuzz::Input& in) {
  State s;
  s.NewFixed(2 + in.Byte() % 15);
  Check(s);
  while (!in.empty()) {
    uint8_t op = in.Byte();
    bool through_interface = op & 0x80;
    switch (op % 6) {
      case 0:
        PushChar(s, static_cast<char>(in.Byte()), through_interface);
        break;
      case 1: {  // A run of any length up to 255, from an exact-size block.
        std::string text = in.Bytes(in.Byte());
        std::unique_ptr<char[]> block = ExactCopy(text);
        PushRun(s, StringView(block.get(), text.size()), through_interface);
        break;
      }
      case 2:  // An empty run with no data at all.
        PushRun(s, StringView(), through_interface);
        break;
      case 3: {  // A String, through its conversion to a view.
        std::string text = in.Bytes(in.Byte() % 32);
        String str(text.data(), text.size());
        PushRun(s, str, through_interface);
        Release(str);
        break;
      }
      case 4:
        ToStrings(s);
        break;
      case 5: {  // Move the variable builder on, or start a new fixed one.
        if (op & 0x40) {
          s.MoveVariable();
        } else {
          s.NewFixed(2 + in.Byte() % 15);
        }
        break;
      }
    }
    Check(s);
  }
}

}  // namespace
}  // namespace vrnl_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrnl_fuzz::Input in(data, size);
  vrnl_fuzz::Run(in);
  return 0;
}
