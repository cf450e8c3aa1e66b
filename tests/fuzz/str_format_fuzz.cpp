// Formats a fuzzed format text with up to four fuzzed values of any writer
// type and compares the exact bytes with a reference model of the
// placeholder rules.
//
// Input: a header byte (value count, sink, null format), for the fixed sink
// a capacity byte, then each value (a type byte and its payload), then the
// format text, which is the rest of the input.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "varnel/status/error.h"
#include "varnel/string/str_format.h"
#include "varnel/string/string.h"
#include "varnel/string/string_builder.h"
#include "varnel/string/string_view.h"

namespace vrnl_fuzz {
namespace {

using vrnl::ErrorCode;
using vrnl::FixedStringBuilder;
using vrnl::String;
using vrnl::StringView;
using vrnl::VariableStringBuilder;

constexpr size_t kMaxValues = 4;
// Up to this many values the call is made with the values' own types, every
// combination of them; beyond it through ErasedValue.
constexpr size_t kMaxTypedValues = 2;
constexpr size_t kMaxTextBytes = 32;

enum class Kind {
  kUint8,
  kUint16,
  kInt,
  kUint32,
  kUint64,
  kErrorCode,
  kChar,
  kCString,
  kStringView,
  kString,
  kCount,
};

enum class StringSource { kDefault, kCString, kBytes, kView, kCount };

struct Value {
  Kind kind;
  uint64_t number = 0;  // the unsigned kinds and ErrorCode
  int32_t signed_number = 0;
  char c = 0;
  std::unique_ptr<char[]> bytes;  // the text of the last four kinds
  size_t size = 0;
  bool null_view = false;
  StringSource source = StringSource::kDefault;
  String string;

  StringView view() const {
    return null_view ? StringView() : StringView(bytes.get(), size);
  }
};

Value DecodeValue(Input& in) {
  Value v;
  v.kind = static_cast<Kind>(in.Byte() % static_cast<int>(Kind::kCount));
  switch (v.kind) {
    case Kind::kUint8:
      v.number = in.Number(1);
      break;
    case Kind::kUint16:
      v.number = in.Number(2);
      break;
    case Kind::kInt:
      v.signed_number = static_cast<int32_t>(in.Number(4));
      break;
    case Kind::kUint32:
      v.number = in.Number(4);
      break;
    case Kind::kUint64:
    case Kind::kErrorCode:
      // A width byte first, so that small numbers are easy to reach.
      v.number = in.Number(in.Byte() % 9);
      break;
    case Kind::kChar:
      v.c = static_cast<char>(in.Byte());
      break;
    case Kind::kCString: {
      std::string text = in.Bytes(in.Byte() % kMaxTextBytes);
      v.bytes = ExactCopy(text, /*with_nul=*/true);
      v.size = text.size();
      break;
    }
    case Kind::kStringView: {
      uint8_t length = in.Byte();
      v.null_view = length == 0xFF;
      std::string text = v.null_view ? "" : in.Bytes(length % kMaxTextBytes);
      v.bytes = ExactCopy(text);
      v.size = text.size();
      break;
    }
    case Kind::kString: {
      uint8_t selector = in.Byte();
      v.source = static_cast<StringSource>(
          selector % static_cast<int>(StringSource::kCount));
      std::string text = in.Bytes(selector / 4 % kMaxTextBytes);
      v.bytes = ExactCopy(text, /*with_nul=*/true);
      v.size = text.size();
      switch (v.source) {
        case StringSource::kDefault:
          v.string = String();
          break;
        case StringSource::kCString:
          v.string = String(v.bytes.get());
          break;
        case StringSource::kBytes:
          v.string = String(v.bytes.get(), v.size);
          break;
        case StringSource::kView:
          v.string = String(StringView(v.bytes.get(), v.size));
          break;
        case StringSource::kCount:
          break;
      }
      break;
    }
    case Kind::kCount:
      break;
  }
  return v;
}

// --- The reference model -------------------------------------------------

std::string Number(uint64_t n, std::string_view opts) {
  char digits[32];
  bool hex = opts.find('x') != std::string_view::npos;
  std::snprintf(digits, sizeof digits, hex ? "0x%llX" : "%llu",
                static_cast<unsigned long long>(n));
  return digits;
}

std::string ModelValue(const Value& v, std::string_view opts) {
  switch (v.kind) {
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kErrorCode:
      return Number(v.number, opts);
    case Kind::kInt:
      return Number(
          static_cast<uint64_t>(static_cast<int64_t>(v.signed_number)), opts);
    case Kind::kChar:
      return std::string(1, v.c);
    case Kind::kCString:
      return std::string(v.bytes.get());
    case Kind::kStringView:
      return std::string(v.bytes.get(), v.size);
    case Kind::kString:
      switch (v.source) {
        case StringSource::kDefault:
          return "";
        case StringSource::kCString:
          return std::string(v.bytes.get());
        default:
          return std::string(v.bytes.get(), v.size);
      }
    case Kind::kCount:
      break;
  }
  return "";
}

// Each value takes the first '{' of what is left and the first '}' at or
// after it; once a value finds no pair, it and every later value are
// dropped, and what is left is copied as it stands.
std::string ModelFormat(std::string_view format,
                        const std::vector<Value>& values) {
  std::string out;
  for (const Value& v : values) {
    size_t open = format.find('{');
    if (open == std::string_view::npos) {
      break;
    }
    size_t close = format.find('}', open);
    if (close == std::string_view::npos) {
      break;
    }
    out += format.substr(0, open);
    out += ModelValue(v, format.substr(open + 1, close - open - 1));
    format.remove_prefix(close + 1);
  }
  out += format;
  return out;
}

// The fixed builder's contents after receiving `bytes` one by one.
std::string ModelFixed(std::string_view bytes, size_t capacity) {
  if (bytes.size() <= capacity) {
    return std::string(bytes);
  }
  std::string kept(bytes.substr(0, capacity));
  kept[capacity - 2] = '!';
  kept[capacity - 1] = '>';
  return kept;
}

// --- Calling the library -------------------------------------------------

// A value whose type is chosen at run time: its writer calls the library's
// writer for that type. Found by argument-dependent lookup from inside
// StrFormatInternal, so the template's recursion runs unchanged.
struct ErasedValue {
  const Value* v;
};

void StrFormatValue(vrnl::StringBuilder& builder, ErasedValue erased,
                    StringView opts) {
  const Value& v = *erased.v;
  switch (v.kind) {
    case Kind::kUint8:
      vrnl::StrFormatValue(builder, static_cast<uint8_t>(v.number), opts);
      return;
    case Kind::kUint16:
      vrnl::StrFormatValue(builder, static_cast<uint16_t>(v.number), opts);
      return;
    case Kind::kInt:
      vrnl::StrFormatValue(builder, static_cast<int>(v.signed_number), opts);
      return;
    case Kind::kUint32:
      vrnl::StrFormatValue(builder, static_cast<uint32_t>(v.number), opts);
      return;
    case Kind::kUint64:
      vrnl::StrFormatValue(builder, static_cast<uint64_t>(v.number), opts);
      return;
    case Kind::kErrorCode:
      vrnl::StrFormatValue(builder, static_cast<ErrorCode>(v.number), opts);
      return;
    case Kind::kChar:
      vrnl::StrFormatValue(builder, v.c, opts);
      return;
    case Kind::kCString:
      vrnl::StrFormatValue(builder, static_cast<const char*>(v.bytes.get()),
                           opts);
      return;
    case Kind::kStringView:
      vrnl::StrFormatValue(builder, v.view(), opts);
      return;
    case Kind::kString:
      vrnl::StrFormatValue(builder, v.string, opts);
      return;
    case Kind::kCount:
      return;
  }
}

enum class Sink { kStrFormat, kVariable, kFixed, kCount };

struct Call {
  StringView format;
  Sink sink;
  size_t capacity;
  const std::vector<Value>* values;
};

template <typename... Args>
std::string Run(const Call& call, Args... args) {
  switch (call.sink) {
    case Sink::kStrFormat: {
      String out = vrnl::StrFormat(call.format, args...);
      if (out.cstr() == nullptr || out.cstr()[out.length()] != '\0') {
        Fail("StrFormat's result is not followed by a NUL", "", "");
      }
      std::string bytes(out.cstr(), out.length());
      Release(out);
      return bytes;
    }
    case Sink::kVariable: {
      VariableStringBuilder builder;
      vrnl::StrFormatInternal(builder, call.format, args...);
      ExpectNumber("builder size against its view", builder.size(),
                   StringView(builder).size());
      return std::string(Std(builder));
    }
    case Sink::kFixed: {
      std::unique_ptr<char[]> buffer(new char[call.capacity]);
      FixedStringBuilder builder(buffer.get(), call.capacity);
      vrnl::StrFormatInternal(builder, call.format, args...);
      return std::string(Std(builder));
    }
    case Sink::kCount:
      break;
  }
  return "";
}

// Turns the values from position `i` on into arguments of their own types.
template <typename... Done>
std::string RunTyped(const Call& call, size_t i, Done... done) {
  const std::vector<Value>& values = *call.values;
  if (i == values.size()) {
    return Run(call, done...);
  }
  if constexpr (sizeof...(Done) < kMaxTypedValues) {
    const Value& v = values[i];
    switch (v.kind) {
      case Kind::kUint8:
        return RunTyped(call, i + 1, done..., static_cast<uint8_t>(v.number));
      case Kind::kUint16:
        return RunTyped(call, i + 1, done..., static_cast<uint16_t>(v.number));
      case Kind::kInt:
        return RunTyped(call, i + 1, done...,
                        static_cast<int>(v.signed_number));
      case Kind::kUint32:
        return RunTyped(call, i + 1, done..., static_cast<uint32_t>(v.number));
      case Kind::kUint64:
        return RunTyped(call, i + 1, done..., static_cast<uint64_t>(v.number));
      case Kind::kErrorCode:
        return RunTyped(call, i + 1, done..., static_cast<ErrorCode>(v.number));
      case Kind::kChar:
        return RunTyped(call, i + 1, done..., v.c);
      case Kind::kCString:
        return RunTyped(call, i + 1, done...,
                        static_cast<const char*>(v.bytes.get()));
      case Kind::kStringView:
        return RunTyped(call, i + 1, done..., v.view());
      case Kind::kString:
        return RunTyped(call, i + 1, done..., v.string);
      case Kind::kCount:
        break;
    }
  }
  Fail("more values than the typed calls take", values.size(), kMaxTypedValues);
}

std::string RunErased(const Call& call) {
  const std::vector<Value>& v = *call.values;
  switch (v.size()) {
    case 1:
      return Run(call, ErasedValue{&v[0]});
    case 2:
      return Run(call, ErasedValue{&v[0]}, ErasedValue{&v[1]});
    case 3:
      return Run(call, ErasedValue{&v[0]}, ErasedValue{&v[1]},
                 ErasedValue{&v[2]});
    case 4:
      return Run(call, ErasedValue{&v[0]}, ErasedValue{&v[1]},
                 ErasedValue{&v[2]}, ErasedValue{&v[3]});
  }
  return Run(call);
}

}  // namespace
}  // namespace vrnl_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vrnl_fuzz;
  Input in(data, size);
  uint8_t header = in.Byte();
  size_t count = header % (kMaxValues + 1);
  Sink sink = static_cast<Sink>(header / (kMaxValues + 1) %
                                static_cast<int>(Sink::kCount));
  bool null_format = header & 0x80;
  bool erased = header & 0x40;
  size_t capacity = sink == Sink::kFixed ? 2 + in.Byte() % 63 : 0;

  std::vector<Value> values;
  for (size_t i = 0; i < count; i++) {
    values.push_back(DecodeValue(in));
  }
  std::string text = in.Rest();
  std::unique_ptr<char[]> format_bytes = ExactCopy(text);
  StringView format = null_format && text.empty()
                          ? StringView()
                          : StringView(format_bytes.get(), text.size());

  Call call{format, sink, capacity, &values};
  std::string got =
      erased || count > kMaxTypedValues ? RunErased(call) : RunTyped(call, 0);
  std::string want = ModelFormat(text, values);
  if (sink == Sink::kFixed) {
    want = ModelFixed(want, capacity);
  }
  ExpectBytes("formatted text", got, want);

  for (const Value& v : values) {
    Release(v.string);
  }
  return 0;
}
