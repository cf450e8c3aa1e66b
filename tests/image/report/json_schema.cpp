#include "json_schema.h"

#include <map>
#include <regex>

namespace yhost::testing {
namespace {

using Json = nlohmann::json;

bool HasType(const Json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  if (type == "integer")
    return value.is_number_integer() ||
           (value.is_number_float() &&
            value.get<double>() == static_cast<double>(value.get<int64_t>()));
  return false;
}

class Checker {
 public:
  Checker(const Json& root, std::vector<std::string>* problems)
      : root_(root), problems_(problems) {}

  void Check(const Json& schema, const Json& value, const std::string& at) {
    for (const auto& [keyword, rule] : schema.items()) {
      if (keyword == "$schema" || keyword == "$id" || keyword == "title" ||
          keyword == "description" || keyword == "$defs")
        continue;
      if (keyword == "$ref") {
        Check(Resolve(rule.get_ref<const std::string&>()), value, at);
      } else if (keyword == "type") {
        Type(rule, value, at);
      } else if (keyword == "const") {
        if (value != rule) Problem(at, "is not " + rule.dump());
      } else if (keyword == "enum") {
        if (std::find(rule.begin(), rule.end(), value) == rule.end())
          Problem(at, value.dump() + " is not one of " + rule.dump());
      } else if (keyword == "pattern") {
        if (value.is_string() &&
            !std::regex_search(value.get<std::string>(),
                               Pattern(rule.get<std::string>())))
          Problem(at, value.dump() + " does not match " + rule.dump());
      } else if (keyword == "minimum") {
        if (value.is_number() && value.get<double>() < rule.get<double>())
          Problem(at, "below " + rule.dump());
      } else if (keyword == "exclusiveMinimum") {
        if (value.is_number() && value.get<double>() <= rule.get<double>())
          Problem(at, "not above " + rule.dump());
      } else if (keyword == "required") {
        if (!value.is_object()) continue;
        for (const Json& name : rule)
          if (!value.contains(name.get<std::string>()))
            Problem(at, "has no " + name.get<std::string>());
      } else if (keyword == "properties" ||
                 (keyword == "additionalProperties" &&
                  !schema.contains("properties"))) {
        if (value.is_object()) Members(schema, value, at);
      } else if (keyword == "additionalProperties") {
        continue;  // checked with "properties"
      } else if (keyword == "items") {
        if (!value.is_array()) continue;
        for (size_t i = 0; i < value.size(); ++i)
          Check(rule, value[i], at + "/" + std::to_string(i));
      } else {
        Problem(at, "the schema uses '" + keyword + "', which is not checked");
      }
    }
  }

 private:
  // Compiled once per pattern: a report has thousands of values to match.
  static const std::regex& Pattern(const std::string& pattern) {
    static std::map<std::string, std::regex> compiled;
    auto it = compiled.find(pattern);
    if (it == compiled.end()) it = compiled.emplace(pattern, pattern).first;
    return it->second;
  }

  void Problem(const std::string& at, const std::string& what) {
    problems_->push_back((at.empty() ? "/" : at) + ": " + what);
  }

  // Called for nearly every value of a report, so nothing is copied.
  void Type(const Json& rule, const Json& value, const std::string& at) {
    if (rule.is_string()) {
      if (HasType(value, rule.get_ref<const std::string&>())) return;
    } else {
      for (const Json& type : rule)
        if (HasType(value, type.get_ref<const std::string&>())) return;
    }
    Problem(at, value.dump().substr(0, 60) + " is not of type " + rule.dump());
  }

  // `properties` and `additionalProperties` together.
  void Members(const Json& schema, const Json& value, const std::string& at) {
    const Json* properties =
        schema.contains("properties") ? &schema["properties"] : nullptr;
    const Json* additional = schema.contains("additionalProperties")
                                 ? &schema["additionalProperties"]
                                 : nullptr;
    for (const auto& [name, member] : value.items()) {
      const std::string where = at + "/" + name;
      if (properties != nullptr && properties->contains(name)) {
        Check((*properties)[name], member, where);
      } else if (additional != nullptr) {
        if (additional->is_boolean()) {
          if (!additional->get<bool>()) Problem(where, "is not allowed");
        } else {
          Check(*additional, member, where);
        }
      }
    }
  }

  const Json& Resolve(const std::string& ref) {
    static constexpr std::string_view kPrefix = "#/$defs/";
    const Json& defs = root_["$defs"];
    if (ref.starts_with(kPrefix)) {
      auto it = defs.find(std::string_view(ref).substr(kPrefix.size()));
      if (it != defs.end()) return *it;
    }
    static const Json kNothing = Json::object();
    Problem("", "the schema's $ref " + ref + " is not a local definition");
    return kNothing;
  }

  const Json& root_;
  std::vector<std::string>* problems_;
};

}  // namespace

std::vector<std::string> JsonSchema::Problems(const Json& document) const {
  std::vector<std::string> problems;
  Checker(schema_, &problems).Check(schema_, document, "");
  return problems;
}

}  // namespace yhost::testing
