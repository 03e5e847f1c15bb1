/*
 * Matches single arguments against a tool's option table and lays out that table as usage text,
 * beside small helpers for refusals, numbers and document paths. The templates in the header copy
 * the names out of their typed tables, so the code here works on plain strings whatever the
 * Options type. ParseCommandLine asks IsOptionWord first and then Find, whose index leads back
 * into the table. Refusals travel as a thrown Failure, and nothing is remembered between calls.
 */
#include "tools/cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cli {

void Fail(const std::string& message) { throw Failure{message}; }

std::string SystemError(int error) { return std::strerror(error); }

const char* Version() { return VELLOMAR_VERSION; }

std::string DocumentPath(const std::string& name, const std::string& inSources) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return inSources;
  // Two steps up drop the program's name and its folder: /usr/bin/tool gives /usr.
  const fs::path installed = (program.parent_path().parent_path() / VELLOMAR_DOC_DIR / name).lexically_normal();
  return fs::is_regular_file(installed, error) ? installed.string() : inSources;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t WholeNumber(const std::string& option, const std::string& value, std::int64_t lo, std::int64_t hi,
                         const std::string& what) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  // Eighteen digits at most, leading zeros included, always fit in 64 bits, so std::stoll below
  // cannot throw.
  if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos) {
    Fail(option + " takes " + what + " from " + range + ", not '" + value + "'");
  }
  const std::int64_t n = std::stoll(value);
  if (n < lo || n > hi) Fail(option + " takes " + what + " from " + range + ", not " + value);
  return n;
}

namespace detail {

bool IsOptionWord(const std::string& arg) {
  // "-5" is a (negative) number, which the option refuses as such.
  return arg.size() >= 2 && arg[0] == '-' && (arg[1] < '0' || arg[1] > '9');
}

std::string Help(const std::vector<OptionName>& names, const std::vector<std::string>& helps) {
  std::vector<std::string> heads;
  std::size_t width = 0;
  for (const OptionName& n : names) {
    // Four spaces take the place of "-o, ", so that long names line up.
    std::string head = n.Short.empty() ? "    " : n.Short + ", ";
    head += n.Long;
    if (!n.Value.empty()) head += " " + n.Value;
    width = std::max(width, head.size());
    heads.push_back(head);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string line = "  " + heads[i] + std::string(width - heads[i].size() + 2, ' ');
    // Lines after the first line of a help text line up under its first.
    const std::string indent(line.size(), ' ');
    std::size_t start = 0;
    const std::string& help = helps[i];
    while (true) {
      const std::size_t end = help.find('\n', start);
      // On the last line end is npos, and substr stops at the end of the text.
      text += (start == 0 ? line : indent) + help.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return text;
}

Match Find(const std::vector<OptionName>& names, const std::string& arg) {
  Match m;
  if (arg.rfind("--", 0) == 0) {
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].Long == name) {
        m.Index = static_cast<int>(i);
        // "--rate=" gives an empty but present value, so the parser does not take the next
        // argument for it.
        if (eq != std::string::npos) m.Inline = arg.substr(eq + 1);
        return m;
      }
    }
    return m;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& s = names[i].Short;
    if (s.empty()) continue;
    if (arg == s) {
      m.Index = static_cast<int>(i);
      return m;
    }
    // A short option's value may be attached: -oout.wav.
    if (!names[i].Value.empty() && arg.size() > s.size() && arg.rfind(s, 0) == 0) {
      m.Index = static_cast<int>(i);
      m.Inline = arg.substr(s.size());
      return m;
    }
  }
  return m;
}

}  // namespace detail

}  // namespace cli
