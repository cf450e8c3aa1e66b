#include "run/completion.h"

#include <algorithm>
#include <vector>

#include "kernel/init_types.h"
#include "run/option_table.h"
#include "run/summary_table.h"

namespace yhost {
namespace {

// "-m|--msg" for the case pattern, "-m --msg" for the word list.
std::string Spellings(const OptName& o, std::string_view separator) {
  std::string text;
  if (o.short_name != 0) text = std::string("-") + o.short_name;
  if (!o.long_name.empty())
    text += (text.empty() ? "" : std::string(separator)) + "--" +
            std::string(o.long_name);
  return text;
}

std::string Words(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words)
    text += (text.empty() ? "" : " ") + std::string(word);
  return text;
}

// What completes the value of `o`, as a line of the case on the word
// before: files, a fixed set of words, or nothing for a free value.
std::string ValueCompletion(const OptName& o) {
  const std::string_view value = o.value;
  if (value == "FILE") return "COMPREPLY=($(compgen -f -- \"$cur\"))";
  std::vector<std::string_view> words;
  if (value == "ORDER") words = SummaryOrderNames();
  if (value.starts_with("TYPE")) words = InitTypeNames();
  if (words.empty()) return ":";
  return "COMPREPLY=($(compgen -W '" + Words(words) + "' -- \"$cur\"))";
}

// -e's forms: "trace=" and "inject=", each completed without a space.
std::string ExpressionCases(char short_name) {
  std::vector<std::string> forms;
  for (const OptName& o : OptionTable()) {
    if (o.short_name == short_name)
      forms.emplace_back(o.value.substr(0, o.value.find('=') + 1));
  }
  return "    -" + std::string(1, short_name) +
         ")\n      COMPREPLY=($(compgen -W '" +
         Words({forms.begin(), forms.end()}) +
         "' -- \"$cur\"))\n      compopt -o nospace\n      return ;;\n";
}

}  // namespace

std::string BashCompletion() {
  std::string cases;
  std::vector<std::string> options;  // each once: -e has two entries
  char expression = 0;  // the option whose values are name=... forms
  for (const OptName& o : OptionTable()) {
    const std::string spelled = Spellings(o, " ");
    if (std::find(options.begin(), options.end(), spelled) == options.end())
      options.push_back(spelled);
    if (!o.takes_value()) continue;
    if (o.value.find('=') != std::string_view::npos) {
      expression = o.short_name;
      continue;
    }
    cases += "    " + Spellings(o, "|") + ")\n      " + ValueCompletion(o) +
             "\n      return ;;\n";
  }
  if (expression != 0) cases += ExpressionCases(expression);
  return "# bash completion for yennor-run, generated from its options "
         "table.\n"
         "_yennor_run() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
         "  local prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '" +
         Words({options.begin(), options.end()}) +
         "' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "}\n"
         "complete -o filenames -F _yennor_run yennor-run\n";
}

}  // namespace yhost
