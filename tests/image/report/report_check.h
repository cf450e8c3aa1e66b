// Reading a yennor-run report as its readers do: with a JSON library, each
// report checked against the schema in the tree.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace yhost::testing {

// Where the report breaks report.schema.json; empty when it conforms.
std::vector<std::string> ReportProblems(const nlohmann::json& report);

// The report at `path`, parsed; nullopt, with `*problem` set, when it is no
// JSON or breaks the schema.
std::optional<nlohmann::json> ParseReport(const std::string& path,
                                          std::string* problem);

// A 64-bit value as the report writes it, a string of decimal digits;
// nullopt for null or anything else.
std::optional<uint64_t> U64(const nlohmann::json& value);

}  // namespace yhost::testing
