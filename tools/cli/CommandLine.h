// The command-line conventions that every Vellomar tool follows, in one place: options from a
// table (so that a tool's usage text and its parser cannot drift apart), `--opt value` and
// `--opt=value`, `-o value` and `-ovalue`, `--` before operands that begin with a dash, an
// option given twice refused unless it may repeat, `-` for standard input or output, and
// refusals as one message with exit code 2.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

constexpr int ExitFailure = 2;  // bad arguments, inputs or outputs, and failed writes

// A refusal: the message that the tool prints after its name, then it exits with ExitFailure.
struct Failure {
  std::string Message;
};
[[noreturn]] void Fail(const std::string& message);

// The system's text for an error number ("No space left on device").
std::string SystemError(int error);

// A document of the project by the name an installed program gives it: the file in the
// documentation folder beside the running program (BIN/../share/doc/vellomar/NAME) when it is
// there, otherwise its place in the sources (inSources, such as "song/FORMAT.md").
std::string DocumentPath(const std::string& name, const std::string& inSources);

// The program's version, from the build (project() in the top-level CMakeLists.txt).
const char* Version();

// Where a tool's text goes when it runs in-process: results and usage on Out, messages and
// the progress line on Err. ErrIsTerminal turns the progress line on; Clock gives seconds
// from any fixed point (the tests pass their own).
struct Streams {
  std::ostream& Out;
  std::ostream& Err;
  bool ErrIsTerminal = false;
  std::function<double()> Clock;
};
double SteadySeconds();

// One option of a tool. Long is "--rate"; Short is "-o" or empty; Value names the operand
// ("HZ") or is empty for a flag; Help is the text after the option in the usage (lines after
// the first are indented by the caller's layout). Set applies the value (empty for a flag),
// calling Fail for a bad one. A value given as the next argument is never an option word (a
// dash and more, not a digit): "-o -q" is refused, and a file of that name is "./-q".
// ValueMayBeOperand: the value may instead be the command's operand, so that "--check IMAGE",
// "--check -q IMAGE" and "--check=IMAGE" all work; the option then takes a value only when it is
// attached ("--check=IMAGE") or when the next argument is no option word, and is otherwise
// applied with an empty value, leaving the operand to the tool.
template <class Options>
struct Option {
  std::string Long;
  std::string Short;
  std::string Value;
  std::string Help;
  std::function<void(Options&, const std::string& value)> Set;
  bool Repeatable = false;
  bool ValueMayBeOperand = false;
};

// The usage lines of a table: "  -o, --output FILE  help", aligned.
template <class Options>
std::string OptionHelp(const std::vector<Option<Options>>& table);

// Parses args (without the program's name) against the table, applying each option to
// options; returns the operands in order. "-" is an operand.
template <class Options>
std::vector<std::string> ParseCommandLine(const std::vector<std::string>& args,
                                          const std::vector<Option<Options>>& table, Options& options);

// Whole numbers for options: digits only (no sign, no spaces), within lo..hi, or Fail with
// "OPTION takes ...".
std::int64_t WholeNumber(const std::string& option, const std::string& value, std::int64_t lo, std::int64_t hi,
                         const std::string& what);

// ---------------------------------------------------------------------------------------------

namespace detail {
struct OptionName {
  std::string Long, Short, Value;
  bool Repeatable;
};
// An argument that reads as an option: a dash and at least one more character other than a
// digit ("-" alone is standard input or output).
bool IsOptionWord(const std::string& arg);
std::string Help(const std::vector<OptionName>& names, const std::vector<std::string>& helps);
// Finds which option an argument is: the index in names, the value given with it (after '='
// or attached to a short option) and whether the next argument is its value.
struct Match {
  int Index = -1;
  std::optional<std::string> Inline;
};
Match Find(const std::vector<OptionName>& names, const std::string& arg);
}  // namespace detail

template <class Options>
std::vector<detail::OptionName> NamesOf(const std::vector<Option<Options>>& table) {
  std::vector<detail::OptionName> names;
  for (const Option<Options>& o : table) names.push_back({o.Long, o.Short, o.Value, o.Repeatable});
  return names;
}

template <class Options>
std::string OptionHelp(const std::vector<Option<Options>>& table) {
  std::vector<std::string> helps;
  for (const Option<Options>& o : table) helps.push_back(o.Help);
  return detail::Help(NamesOf(table), helps);
}

template <class Options>
std::vector<std::string> ParseCommandLine(const std::vector<std::string>& args,
                                          const std::vector<Option<Options>>& table, Options& options) {
  const std::vector<detail::OptionName> names = NamesOf(table);
  std::vector<std::string> operands;
  std::vector<bool> given(table.size(), false);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!detail::IsOptionWord(arg)) {
      operands.push_back(arg);
      continue;
    }
    const detail::Match match = detail::Find(names, arg);
    if (match.Index < 0) Fail("unknown option " + arg + " (see --help)");
    const Option<Options>& option = table[static_cast<std::size_t>(match.Index)];
    if (given[static_cast<std::size_t>(match.Index)] && !option.Repeatable) Fail(option.Long + " is given twice");
    given[static_cast<std::size_t>(match.Index)] = true;
    std::string value;
    if (option.Value.empty()) {
      if (match.Inline) Fail(option.Long + " takes no value");
    } else if (match.Inline) {
      value = *match.Inline;
    } else if (i + 1 < args.size() && !detail::IsOptionWord(args[i + 1])) {
      value = args[++i];
    } else if (!option.ValueMayBeOperand) {
      if (i + 1 >= args.size()) Fail(arg + " needs a value (" + option.Value + ")");
      Fail(arg + " needs a value (" + option.Value + "), not the option " + args[i + 1] + "; a file of that name is ./" +
           args[i + 1]);
    }
    option.Set(options, value);
  }
  return operands;
}

}  // namespace cli
