// What text must not look like once written: the starts of lines that Markdown reads as
// blocks, and the "&" that it reads as a character reference. The characters escaped
// wherever they stand (emphasis, code, cells, links, strikethrough, "<" before a tag) are the
// writer's, since they need no look at the line.
#include <string_view>

#include "markdown/internal.h"
#include "text/ascii.h"

namespace quenby::markdown::detail {

namespace {

// True when line[from, end) is only spaces and tabs.
bool onlySpacesFrom(std::string_view line, size_t from) {
  for (size_t i = from; i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

bool spaceOrEndAt(std::string_view line, size_t at) {
  return at == line.size() || line[at] == ' ' || line[at] == '\t';
}

}  // namespace

size_t lineStartEscape(std::string_view line) {
  if (line.empty()) return std::string_view::npos;
  const char c = line.front();
  switch (c) {
    case '#': {  // an ATX heading, empty or not
      size_t run = 0;
      while (run < line.size() && line[run] == '#') ++run;
      return run <= 6 && spaceOrEndAt(line, run) ? 0 : std::string_view::npos;
    }
    case '>':  // a quotation, with or without a space after the marker
      return 0;
    case '+':  // a list item, empty or not
      return spaceOrEndAt(line, 1) ? 0 : std::string_view::npos;
    case '=': {  // a setext heading's underline
      size_t run = 0;
      while (run < line.size() && line[run] == '=') ++run;
      return onlySpacesFrom(line, run) ? 0 : std::string_view::npos;
    }
    case '-': {
      // A list item, empty or not; a line of dashes and spaces (a thematic break or a setext
      // underline); a table's delimiter row of one column ("--:").
      if (spaceOrEndAt(line, 1)) return 0;
      size_t run = 0;
      while (run < line.size() && (line[run] == '-' || line[run] == ' ' || line[run] == '\t'))
        ++run;
      if (run == line.size()) return 0;
      if (line[run] == ':' && line[run - 1] == '-' && line.find_first_not_of('-') == run &&
          onlySpacesFrom(line, run + 1))
        return 0;
      return std::string_view::npos;
    }
    case ':': {  // a table's delimiter row of one column (":--", ":-:")
      size_t run = 1;
      while (run < line.size() && line[run] == '-') ++run;
      if (run == 1) return std::string_view::npos;
      if (run < line.size() && line[run] == ':') ++run;
      return onlySpacesFrom(line, run) ? 0 : std::string_view::npos;
    }
    default:
      break;
  }
  if (text::isAsciiDigit(c)) {  // an ordered list item: the escape goes before its "." or ")"
    size_t run = 0;
    while (run < line.size() && text::isAsciiDigit(line[run])) ++run;
    if (run <= 9 && run < line.size() && (line[run] == '.' || line[run] == ')') &&
        spaceOrEndAt(line, run + 1))
      return run;
  }
  return std::string_view::npos;
}

bool startsReference(std::string_view s, size_t at) {
  size_t i = at + 1;
  if (i >= s.size()) return true;  // the text that follows may complete one
  if (s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const size_t digits = i;
    while (i < s.size() && (hex ? text::isAsciiAlphanumeric(s[i]) : text::isAsciiDigit(s[i]))) ++i;
    return i > digits && (i == s.size() || s[i] == ';');
  }
  const size_t name = i;
  while (i < s.size() && text::isAsciiAlphanumeric(s[i])) ++i;
  return i > name && (i == s.size() || s[i] == ';');
}

}  // namespace quenby::markdown::detail
