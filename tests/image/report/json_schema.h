// A JSON Schema (2020-12) validator for the keywords the report's schema
// uses, so that every report a test writes is checked in-process. A schema
// with any other keyword is refused rather than half checked; the schema
// itself is checked by a full validator in the report_schema test.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace yhost::testing {

class JsonSchema {
 public:
  explicit JsonSchema(nlohmann::json schema) : schema_(std::move(schema)) {}

  // Where `document` breaks the schema, one line each ("/calls/3/number:
  // not a string"); empty when it conforms.
  std::vector<std::string> Problems(const nlohmann::json& document) const;

 private:
  nlohmann::json schema_;
};

}  // namespace yhost::testing
