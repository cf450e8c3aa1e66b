#include "coverage/tracefile.h"

#include <charconv>

namespace yhost {
namespace {

template <typename T>
bool Number(std::string_view text, T* out) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

// "N,REST": the number before the first comma, and the rest.
template <typename T>
bool NumberAndRest(std::string_view text, T* number, std::string_view* rest) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma + 1 == text.size()) return false;
  *rest = text.substr(comma + 1);
  return Number(text.substr(0, comma), number);
}

class Parser {
 public:
  Result<Tracefile> Run(std::string_view text, Tracefile* out) {
    size_t number = 0;
    while (!text.empty()) {
      const size_t newline = text.find('\n');
      std::string_view line = text.substr(0, newline);
      text = newline == std::string_view::npos ? std::string_view()
                                               : text.substr(newline + 1);
      ++number;
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.empty() && !Record(line))
        return Fail("line " + std::to_string(number) + ": cannot read '" +
                    std::string(line.substr(0, 80)) + "'");
    }
    if (file_) return Fail("the last record has no end_of_record");
    return *out;
  }

  explicit Parser(std::map<std::string, FileCounts>* files) : files_(files) {}

 private:
  bool Record(std::string_view line) {
    if (line == "end_of_record") {
      if (!file_) return false;
      file_ = nullptr;
      return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = line.substr(colon + 1);
    if (key == "TN") return !file_;
    if (key == "SF") {
      if (file_ || value.empty()) return false;
      file_ = &(*files_)[std::string(value)];
      return true;
    }
    if (!file_) return false;
    uint64_t count = 0;
    if (key == "FNF" || key == "FNH" || key == "LF" || key == "LH")
      return Number(value, &count);
    std::string_view rest;
    if (key == "DA") {
      uint32_t at = 0;
      // A third field, the line's checksum, is allowed and not kept.
      if (!NumberAndRest(value, &at, &rest)) return false;
      const size_t comma = rest.find(',');
      if (!Number(rest.substr(0, comma), &count)) return false;
      file_->lines[at] += count;
      return true;
    }
    if (key == "FN") {
      uint32_t at = 0;
      if (!NumberAndRest(value, &at, &rest)) return false;
      file_->functions[std::string(rest)].line = at;
      return true;
    }
    if (key == "FNDA") {
      if (!NumberAndRest(value, &count, &rest)) return false;
      file_->functions[std::string(rest)].runs += count;
      return true;
    }
    return false;
  }

  std::map<std::string, FileCounts>* files_;
  FileCounts* file_ = nullptr;
};

}  // namespace

Tracefile Tracefile::OfRun(const CodePoints& points,
                           const std::vector<bool>& hit) {
  std::vector<bool> line_ran(points.lines.size());
  std::vector<bool> function_ran(points.functions.size());
  for (size_t i = 0; i < points.points.size(); ++i) {
    if (!hit[i]) continue;
    const CodePoint& p = points.points[i];
    for (int32_t line : p.lines) line_ran[line] = true;
    if (p.function >= 0) function_ran[p.function] = true;
  }
  Tracefile run;
  for (size_t i = 0; i < points.lines.size(); ++i) {
    const CodeLine& l = points.lines[i];
    run.files_[points.files[l.file]].lines[l.line] = line_ran[i] ? 1 : 0;
  }
  for (size_t i = 0; i < points.functions.size(); ++i) {
    const CodeFunction& f = points.functions[i];
    run.files_[points.files[f.file]].functions[f.name] = {
        f.line, function_ran[i] ? 1u : 0u};
  }
  return run;
}

Result<Tracefile> Tracefile::Parse(std::string_view text) {
  Tracefile out;
  Parser parser(&out.files_);
  return parser.Run(text, &out);
}

void Tracefile::Add(const Tracefile& other) {
  for (const auto& [path, counts] : other.files_) {
    FileCounts& mine = files_[path];
    for (const auto& [line, runs] : counts.lines) mine.lines[line] += runs;
    for (const auto& [name, function] : counts.functions) {
      FunctionCount& f = mine.functions[name];
      f.line = function.line;
      f.runs += function.runs;
    }
  }
}

std::string Tracefile::Format() const {
  std::string out;
  auto put = [&out](std::string_view key, const std::string& value) {
    out.append(key).append(":").append(value).append("\n");
  };
  for (const auto& [path, counts] : files_) {
    out += "TN:\n";
    put("SF", path);
    size_t functions_hit = 0;
    for (const auto& [name, f] : counts.functions)
      put("FN", std::to_string(f.line) + "," + name);
    for (const auto& [name, f] : counts.functions) {
      put("FNDA", std::to_string(f.runs) + "," + name);
      functions_hit += f.runs != 0;
    }
    put("FNF", std::to_string(counts.functions.size()));
    put("FNH", std::to_string(functions_hit));
    size_t lines_hit = 0;
    for (const auto& [line, runs] : counts.lines) {
      put("DA", std::to_string(line) + "," + std::to_string(runs));
      lines_hit += runs != 0;
    }
    put("LF", std::to_string(counts.lines.size()));
    put("LH", std::to_string(lines_hit));
    out += "end_of_record\n";
  }
  return out;
}

}  // namespace yhost
