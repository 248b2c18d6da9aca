// Escaping of text so that Markdown renders it as the text it was: backslashes, line starts
// that would open a heading, a thematic break, a list item or a quotation, and the characters
// that open emphasis, code, table cells and links.
#include <string>
#include <string_view>

#include "markdown/internal.h"
#include "text/text.h"

namespace quenby::markdown::detail {

namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Step 1: a backslash that could escape the next character is doubled; the character taken
// along is not examined again.
std::string escapeBackslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      const char next = s[i + 1];
      if (next != ' ' && next != '\t' && next != '\n' && next != '\f' && next != '\r') {
        out += "\\\\";
        out += next;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// The length of the white space that opens the line. Markdown allows a heading or a thematic
// break to be indented, and a block trims the indent away, so the steps for both look past it.
size_t leadingWhiteSpace(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size()) {
    size_t next = pos;
    if (!text::isWhiteSpace(text::decodeUtf8(line, next))) break;
    pos = next;
  }
  return pos;
}

// Step 2: "# " to "###### " at the line start, after any indent.
void escapeHeading(std::string& line) {
  const size_t indent = leadingWhiteSpace(line);
  size_t hashes = indent;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes > indent && hashes - indent <= 6 && hashes < line.size() && line[hashes] == ' ')
    line.insert(indent, 1, '\\');
}

// Step 3: a line of three or more "-", "*" or "_", each optionally followed by spaces, after
// any indent. Only the "-" get their backslashes here: every "*" and "_" gets one from the
// all-text step, and a second one in front would itself be escaped and show.
void escapeThematicBreak(std::string& line) {
  size_t marks = 0, i = leadingWhiteSpace(line);
  if (i == line.size()) return;
  while (i < line.size()) {
    const char c = line[i];
    if (c != '-' && c != '*' && c != '_') return;
    ++marks;
    ++i;
    while (i < line.size() && line[i] == ' ') ++i;
  }
  if (marks < 3 || line.find('-') == std::string::npos) return;
  std::string out;
  out.reserve(line.size() + 3);
  int escaped = 0;
  for (const char c : line) {
    if (c == '-' && escaped < 3) {
      out += '\\';
      ++escaped;
    }
    out += c;
  }
  line = std::move(out);
}

// Step 4: an ordered-list marker after a stretch of non-word characters.
void escapeOrderedMarker(std::string& line) {
  size_t i = 0;
  while (i < line.size() && !isWordChar(line[i])) ++i;
  size_t j = i;
  while (j < line.size() && isAsciiDigit(line[j])) ++j;
  if (j > i && j + 1 < line.size() && line[j] == '.' && line[j + 1] == ' ') line.insert(j, 1, '\\');
}

// Step 5: a bullet marker ending the longest stretch of characters that are neither word
// characters nor backslashes. "*" is left to the all-text step, like in step 3.
void escapeBulletMarker(std::string& line) {
  size_t run = 0;
  while (run < line.size() && !isWordChar(line[run]) && line[run] != '\\') ++run;
  size_t marker = std::string::npos;
  for (size_t k = 0; k < run; ++k) {
    const char c = line[k];
    if ((c == '*' || c == '+' || c == '-') && k + 1 < line.size() && line[k + 1] == ' ') marker = k;
  }
  if (marker == std::string::npos) return;
  std::string out;
  out.reserve(line.size() + 4);
  for (size_t k = 0; k < line.size(); ++k) {
    if (k <= marker && (line[k] == '+' || line[k] == '-')) out += '\\';
    out += line[k];
  }
  line = std::move(out);
}

// Step 6: the last ">" followed by a space in the leading stretch of non-word characters.
void escapeQuoteMarker(std::string& line) {
  size_t run = 0;
  while (run < line.size() && !isWordChar(line[run])) ++run;
  size_t marker = std::string::npos;
  for (size_t k = 0; k < run; ++k)
    if (line[k] == '>' && k + 1 < line.size() && line[k + 1] == ' ') marker = k;
  if (marker != std::string::npos) line.insert(marker, 1, '\\');
}

// Steps 7 and 8: emphasis, code, cell and link characters anywhere.
void escapeInlineCharacters(std::string_view s, std::string& out) {
  constexpr auto next = findByteOf<'*', '_', '`', '|', '[', ']'>;
  size_t from = 0;
  for (size_t i = next(s, 0); i < s.size(); i = next(s, i + 1)) {
    out.append(s, from, i - from);
    out += '\\';
    from = i;
  }
  out.append(s, from, std::string_view::npos);
}

// Whether any of steps 2 to 6 can change the line: each needs one of "#*+->" in the leading
// stretch of non-word characters, or a digit or a "_" right after it.
bool needsLineStartSteps(std::string_view line) {
  size_t i = 0;
  for (; i < line.size() && !isWordChar(line[i]); ++i) {
    const char c = line[i];
    if (c == '#' || c == '*' || c == '+' || c == '-' || c == '>') return true;
  }
  return i < line.size() && (isAsciiDigit(line[i]) || line[i] == '_');
}

}  // namespace

std::string escapeText(std::string_view text) {
  std::string doubled;
  std::string_view unslashed = text;
  if (text.find('\\') != std::string_view::npos) unslashed = doubled = escapeBackslashes(text);
  std::string out;
  out.reserve(unslashed.size() + unslashed.size() / 8);
  std::string_view rest = unslashed;
  std::string line;
  while (true) {
    const size_t end = rest.find('\n');
    const std::string_view raw = rest.substr(0, end);
    if (!needsLineStartSteps(raw)) {
      escapeInlineCharacters(raw, out);
    } else {
      line.assign(raw);
      escapeHeading(line);
      escapeThematicBreak(line);
      escapeOrderedMarker(line);
      escapeBulletMarker(line);
      escapeQuoteMarker(line);
      escapeInlineCharacters(line, out);
    }
    if (end == std::string_view::npos) break;
    out += '\n';
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace quenby::markdown::detail
