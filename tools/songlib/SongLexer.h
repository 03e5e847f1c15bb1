// The song source's words: how a line splits into words, what a name and a number are, and
// the refusal that the assembler's stages throw with the line it concerns.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace songlib {

namespace songsrc {

// A refusal: the line it concerns and what is wrong there, saying what to write instead.
// Thrown inside the assembler and turned into "FILE:LINE: message" at its entry point.
struct SourceError {
  int Line;
  std::string Message;
};

[[noreturn]] void Fail(int line, const std::string& message);

using Words = std::vector<std::string>;

// Splits a line into words. A '#' that begins a word starts a comment to the end of the line;
// inside a word (C#5) it is part of the word.
Words SplitLine(const std::string& line);

// Letters, digits and _, starting with a letter.
bool IsName(const std::string& word);

// Words that open or close a block cannot be names: a row of the order list, or a line of a
// block, that began with one would be read as that statement.
extern const std::set<std::string> ReservedWords;
// The statements of the top level: a block line that begins with one means the block's end
// is missing.
extern const std::set<std::string> TopLevelWords;

// A number: decimal, or hexadecimal with 0x; with a sign only where isSigned is true.
std::optional<long long> ParseNumber(std::string_view word, bool isSigned);

// True for a word that is a number (unsigned): a duration or a count where one may follow.
bool IsNumber(const std::string& word);

// The number a word gives, within lo..hi, or a refusal that names what it is for.
int Number(int line, const std::string& what, const std::string& word, long long lo, long long hi,
           bool isSigned = false);

}  // namespace songsrc

}  // namespace songlib
