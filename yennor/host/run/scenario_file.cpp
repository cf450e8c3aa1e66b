#include "run/scenario_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "kernel/object_kind.h"
#include "run/message_spec.h"

namespace yhost {
namespace {

using Json = nlohmann::json;

// The report writes 64-bit values as decimal strings.
std::optional<uint64_t> U64(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  uint64_t number = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return number;
}

std::optional<std::vector<uint8_t>> Bytes(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& hex = value.get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    uint8_t byte = 0;
    auto [end, error] = std::from_chars(&hex[i], &hex[i] + 2, byte, 16);
    if (error != std::errc() || end != &hex[i] + 2) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

// A whole number from 1, as JSON writes it.
std::optional<uint64_t> Count(const Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t count = value.get<uint64_t>();
    if (count != 0) return count;
  }
  if (value.is_number_integer() && value.get<int64_t>() > 0)
    return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

Result<CapGrant> Cap(const Json& cap) {
  if (!cap.is_object() || !cap.contains("kind") || !cap["kind"].is_string())
    return Fail("a capability needs its \"kind\"");
  std::optional<ObjectKind> kind = FindKind(cap["kind"].get<std::string>());
  if (!kind) return Fail("unknown capability kind " + cap["kind"].dump());
  CapGrant grant{*kind};
  const Json handle = cap.value("handle", Json());
  if (handle.is_null()) return grant;
  std::optional<uint64_t> pinned = U64(handle);
  if (!pinned || *pinned == 0)
    return Fail("a capability's \"handle\" is null or a decimal string");
  grant.pinned = *pinned;
  return grant;
}

// One entry: the message and how many times it is queued.
Result<std::pair<InitMessage, uint64_t>> Message(const Json& entry) {
  if (!entry.is_object()) return Fail("a message is an object");
  InitMessage message;
  std::optional<std::vector<uint8_t>> bytes =
      Bytes(entry.value("bytes", Json()));
  if (!bytes) return Fail("a message's \"bytes\" is a string of hex pairs");
  message.bytes = std::move(*bytes);
  const Json caps = entry.value("caps", Json::array());
  if (!caps.is_array()) return Fail("a message's \"caps\" is an array");
  for (const Json& cap : caps) {
    Result<CapGrant> grant = Cap(cap);
    if (!grant) return Fail(grant.error());
    message.caps.push_back(*grant);
  }
  const Json late = entry.value("late", Json(false));
  const std::optional<uint64_t> count = Count(entry.value("count", Json(1)));
  if (!late.is_boolean()) return Fail("a message's \"late\" is true or false");
  if (!count) return Fail("a message's \"count\" is a whole number from 1");
  message.late = late.get<bool>();
  return std::pair{std::move(message), *count};
}

// The messages, within the same bound on the stand-in's memory as the
// command line's, checked before each run of them is queued.
Result<Scenario> Messages(const Json& entries) {
  if (!entries.is_array()) return Fail("\"scenario\" is an array of messages");
  Scenario scenario;
  uint64_t cost = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto entry = Message(entries[i]);
    const std::string where = "\"scenario\" message " + std::to_string(i + 1);
    if (!entry) return Fail(where + ": " + entry.error());
    auto& [message, count] = *entry;
    const uint64_t each = MessageCost(message);
    if (count > (kMaxScenarioCost - cost) / each)
      return Fail(where + ": the init messages would take more than " +
                  std::to_string(kMaxScenarioCost >> 20) +
                  " MiB of the stand-in's memory in all");
    cost += count * each;
    message.count = static_cast<uint32_t>(count);
    scenario.messages.push_back(std::move(message));
  }
  return scenario;
}

Result<std::vector<Injection>> Injections(const Json& entries) {
  if (!entries.is_array()) return Fail("\"injections\" is an array");
  std::vector<Injection> injections;
  for (const Json& entry : entries) {
    if (!entry.is_object()) return Fail("an injection is an object");
    Injection injection;
    std::optional<uint64_t> number = U64(entry.value("number", Json()));
    std::optional<uint64_t> error = U64(entry.value("error_code", Json()));
    const std::optional<uint64_t> first = Count(entry.value("first", Json(1)));
    const Json onward = entry.value("onward", Json(true));
    if (!number || !error || !first || !onward.is_boolean())
      return Fail(
          "an injection has \"number\" and \"error_code\" as decimal "
          "strings, \"first\" from 1 and \"onward\" true or false");
    injection.number = *number;
    injection.error = *error;
    injection.first = *first;
    injection.onward = onward.get<bool>();
    injections.push_back(injection);
  }
  return injections;
}

// A report of the longest scenario the command line allows is well under
// this; a file past it is not one, and is not read into memory whole.
constexpr size_t kMaxFileBytes = size_t{64} << 20;

// The whole of `fd`; nullopt with errno set when a read fails, EFBIG past
// kMaxFileBytes.
std::optional<std::string> ReadAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got == 0) return text;
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxFileBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
}

}  // namespace

Status ApplyScenarioFile(std::string_view text, RunOptions* options) {
  const Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) return Fail("not a JSON document");
  if (!document.is_object() || !document.contains("scenario"))
    return Fail("no \"scenario\" member");
  Result<Scenario> scenario = Messages(document["scenario"]);
  if (!scenario) return Fail(scenario.error());
  Result<std::vector<Injection>> injections =
      Injections(document.value("injections", Json::array()));
  if (!injections) return Fail(injections.error());
  const Json timeout = document.value("timeout_seconds", Json());
  const Json counting = document.value("count_instructions", Json(false));
  if (!timeout.is_null() &&
      !(timeout.is_number() && timeout.get<double>() > 0 &&
        timeout.get<double>() <= kMaxTimeoutSeconds))
    return Fail("\"timeout_seconds\" is seconds, more than 0, at most 1e6");
  if (!counting.is_boolean())
    return Fail("\"count_instructions\" is true or false");
  options->scenario = std::move(*scenario);
  options->injections = std::move(*injections);
  if (!timeout.is_null() && !options->timeout_given)
    options->timeout_seconds = timeout.get<double>();
  options->count_instructions =
      options->count_instructions || counting.get<bool>();
  return {};
}

Status ReadScenarioFile(RunOptions* options) {
  const std::string& path = options->scenario_path;
  const bool standard_input = path == "-";
  const int fd = standard_input ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::optional<std::string> text;
  if (fd >= 0) text = ReadAll(fd);
  const int error = errno;
  if (fd > 0) close(fd);
  const std::string name = standard_input ? "standard input" : path;
  if (!text)
    return Fail("cannot read scenario " + name + ": " + std::strerror(error));
  Status applied = ApplyScenarioFile(*text, options);
  if (!applied) return Fail("scenario " + name + ": " + applied.error());
  return {};
}

}  // namespace yhost
