// The output writer: one buffer, the line prefixes of the open quotations and list items, and
// the pending state (line breaks, white space, markers and delimiters not yet opened) that is
// settled just before the next visible content is written.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "markdown/internal.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::markdown::detail {

namespace {

std::string_view delimiterOf(char mark) {
  switch (mark) {
    case '*':
      return "**";
    case '_':
      return "_";
    default:
      return "~~";
  }
}

// Markdown's punctuation for the rules that decide whether a delimiter opens or closes: ASCII
// punctuation and Unicode general category P.
bool isMarkdownPunctuation(char32_t c) {
  if (c < 0x80)
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
  return text::isPunctuation(c);
}

// 0 stands for the start of the output or of a line: white space for these rules.
bool isSpaceOrStart(char32_t c) {
  return c == 0 || text::isWhiteSpace(c);
}

// Whether a space must go in front of an opening delimiter (or backtick run) so that it
// opens: after a word it cannot open when punctuation follows it, "_" cannot open inside a
// word at all, and a run of the same character would merge with it.
bool needsSpaceBeforeOpening(char32_t before, char mark, char32_t after) {
  if (isSpaceOrStart(before)) return false;
  if (before == static_cast<unsigned char>(mark)) return true;
  if (mark == '`') return false;
  if (mark == '_' && !isMarkdownPunctuation(before)) return true;
  return isMarkdownPunctuation(after) && !isMarkdownPunctuation(before);
}

// Characters that end a visible run of text or that the text rule escapes.
constexpr std::array<bool, 256> specialBytes = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : std::string_view("\\*_`|[]~<&#\t\n\v\f\r ")) table[c] = true;
  // Lead bytes of the non-ASCII white space: U+0085, U+00A0, U+1680, U+2000-U+205F, U+3000.
  for (const unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) table[c] = true;
  return table;
}();

// The length of the non-ASCII white-space character at s[at], or 0 when there is none.
size_t wideWhiteSpaceAt(std::string_view s, size_t at) {
  size_t next = at;
  return text::isWhiteSpace(text::decodeUtf8(s, next)) ? next - at : 0;
}

// The length of the white-space character at s[at], or 0 when there is none.
[[gnu::always_inline]] inline size_t whiteSpaceAt(std::string_view s, size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return text::isAsciiWhiteSpace(static_cast<char>(c)) ? 1 : 0;
  if (c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3) return 0;
  return wideWhiteSpaceAt(s, at);
}

// The first position from `from` whose byte may end a visible run of text or be escaped: a
// byte of specialBytes, except a space that a byte other than white space follows. It may stop
// early, at such a space (then the caller goes on), never late. Sixteen bytes a step.
size_t nextSpecial(std::string_view s, size_t from) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = from;
  // The next byte is read too, for the spaces: sixteen bytes and one more must remain.
  for (; i + 17 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const auto is = [&c](char b) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(b)); };
    // What the text rule may escape.
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(is('\\'), is('*')), _mm_or_si128(is('_'), is('`'))),
                     _mm_or_si128(_mm_or_si128(is('|'), is('[')), _mm_or_si128(is(']'), is('~'))));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(is('<'), is('&')), is('#')));
    // Tab to carriage return, and the lead bytes of the non-ASCII white space.
    const __m128i fromTab = _mm_sub_epi8(c, _mm_set1_epi8('\t'));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(is('\xC2'), is('\xE1')),
                                         _mm_or_si128(is('\xE2'), is('\xE3'))));
    // A space before a byte up to 0x20 or from 0x80, which may be white space.
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i nextMayBeSpace = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(next, space), next),
                                                _mm_cmplt_epi8(next, _mm_setzero_si128()));
    hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(c, space), nextMayBeSpace));
    if (const int mask = _mm_movemask_epi8(hit))
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  while (i < n && !specialBytes[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

}  // namespace

void writer::settleBackslash(std::string_view next) {
  rawBackslash = false;
  if (next.empty() || (next.front() != ' ' && next.front() != '\t')) out += '\\';
}

void writer::requestBreak(uint8_t n) {
  askBreak(static_cast<uint8_t>(std::min(2, pendingBreak + n)));
}

void writer::ensureBreak(uint8_t n) {
  askBreak(std::max(pendingBreak, n));
}

void writer::askBreak(uint8_t pending) {
  if (flat())
    addSpace(" ");
  else if (inCell())
    pendingBreak = 1;
  else
    pendingBreak = pending;
}

void writer::addSpace(std::string_view ws) {
  // White space at the start of a line, block or cell, or before a line break, never shows.
  if (out.empty() || contentStart || pendingBreak != 0 || openedContainers < containers.size())
    return;
  for (size_t i = 0; i < ws.size();) {
    const unsigned char c = static_cast<unsigned char>(ws[i]);
    if (text::isAsciiWhiteSpace(c)) {
      if (space.empty() || space.back() != ' ') space += ' ';
      ++i;
      continue;
    }
    size_t next = i;
    text::decodeUtf8(ws, next);
    space.append(ws, i, next - i);
    i = next;
  }
}

void writer::closeWritten() {
  space.clear();
  for (size_t i = spans.size(); i-- > 0;) {
    if (!spans[i].written) continue;
    put(delimiterOf(spans[i].mark));
    spans[i].written = false;
  }
  closed.at = std::string::npos;
}

void writer::endLine() {
  if (lineText == std::string::npos) return;
  const size_t at = lineStartEscape(std::string_view(out).substr(lineText));
  if (at != std::string_view::npos) out.insert(lineText + at, 1, '\\');
  lineText = std::string::npos;
}

void writer::writeBreak(uint8_t n) {
  closeWritten();
  if (inCell()) {
    if (!contentStart) put("<br>");
    contentStart = true;
    return;
  }
  endLine();
  put('\n');
  if (const std::string_view p = linePrefix(); !p.empty()) {
    if (n == 2) {
      out.append(p);
      out.push_back('\n');
    }
    out.append(p);
  } else if (n == 2) {
    out.push_back('\n');
  }
  contentStart = true;
}

void writer::flushBlock() {
  if (pendingBreak == 0 && openedContainers == containers.size()) {  // nothing held back
    lastListAt(openedContainers) = 0;
    return;
  }
  uint8_t n =
      openedContainers < containers.size() ? containers[openedContainers].outerBreak : pendingBreak;
  if (out.empty()) n = 0;
  pendingBreak = 0;
  if (n != 0) writeBreak(n);
  for (; openedContainers < containers.size(); ++openedContainers) {
    const container& c = containers[openedContainers];
    put(std::string_view(markers).substr(c.markerBegin, c.markerEnd - c.markerBegin));
    contentStart = true;
    lastListAt(openedContainers) = c.listMarker;
  }
  // What is written now is the last block of the innermost container: no list ends it.
  lastListAt(openedContainers) = 0;
}

void writer::settleClosing(char32_t next) {
  if (closed.at == out.size() && !isSpaceOrStart(next)) {
    const bool space = next == static_cast<unsigned char>(closed.mark) ||
                       (closed.mark == '_' && (next == '~' || !isMarkdownPunctuation(next))) ||
                       (closed.afterPunctuation && !isMarkdownPunctuation(next));
    if (space) put(' ');
  }
  closed.mark = 0;
}

void writer::flushInline(char32_t first) {
  flushBlock();
  size_t i = 0;
  while (i < spans.size() && spans[i].written) ++i;
  if (i < spans.size()) {
    // The white space held back goes in front of the delimiters about to open, or else the
    // spacing rule's space.
    std::string_view before = space;
    for (size_t k = i; before.empty() && k < spans.size(); ++k)
      if (spans[k].spacing) before = " ";
    if (!before.empty() && !contentStart) {
      settleClose(' ');
      put(before);
    }
    space.clear();
  }
  for (; i < spans.size(); ++i) {
    span& s = spans[i];
    settleClose(static_cast<unsigned char>(s.mark));
    const char32_t after =
        i + 1 < spans.size() ? static_cast<unsigned char>(spans[i + 1].mark) : first;
    if (!contentStart && needsSpaceBeforeOpening(charBefore(s.mark), s.mark, after)) put(' ');
    put(delimiterOf(s.mark));
    s.written = true;
    s.everWritten = true;
    contentStart = false;
  }
  if (!space.empty()) {
    if (!contentStart) {
      settleClose(' ');
      put(space);
    }
    space.clear();
  }
  settleClose(first);
}

char32_t writer::charBefore(char mark) const {
  if (mark != '_' || out.empty() || out.back() != '~') return lastChar(out);
  size_t at = out.size();
  while (at > 0 && out[at - 1] == '~') --at;
  if (at > 0 && out[at - 1] == '\\') return '~';  // an escaped tilde is punctuation like any other
  return lastChar(std::string_view(out).substr(0, at));
}

// Whether the character at s[i], which the text rule may escape, gets a backslash; raw is set
// for a backslash that stays single before a space or tab.
bool writer::escapes(std::string_view s, size_t i, bool& raw) const {
  const unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
  switch (s[i]) {
    case '#':
      return flat();
    case '<':  // before what could open a tag or an autolink, or where the text ends
      return next == 0 || text::isAsciiAlpha(static_cast<char>(next)) || next == '/' ||
             next == '!' || next == '?';
    case '&':
      return startsReference(s, i);
    case '\\':
      // A backslash escapes only the ASCII punctuation after it, and breaks the line where it
      // ends one: there, and where the text ends, it is doubled. Before a space or tab it stays
      // single, as long as that space is written.
      if (next == ' ' || next == '\t') {
        raw = true;
        return false;
      }
      return next == 0 ||
             (next < 0x80 && (text::isAsciiWhiteSpace(next) || isMarkdownPunctuation(next)));
    default:  // * _ ` | [ ] ~
      return true;
  }
}

void writer::text(std::string_view s, bool blank) {
  if (blank) {
    if (s.find('\n') != std::string_view::npos && !flat() && !inCell())
      ensureBreak(1);
    else
      addSpace(s);
    return;
  }
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    // White space: a newline in it is a line break, the rest is held back as a space.
    size_t j = i;
    bool newline = false;
    for (size_t w; j < n && (w = whiteSpaceAt(s, j)) != 0; j += w) newline |= s[j] == '\n';
    if (j > i) {
      if (newline && !flat() && !inCell())
        requestBreak(1);
      else
        addSpace(s.substr(i, j - i));
      i = j;
      if (i == n) break;
    }
    // Visible text up to the next white space other than a single space between words,
    // escaped as it is copied.
    flushInline(firstChar(s.substr(i)));
    if (contentStart && !flat() && !inCell() && lineText == std::string::npos)
      lineText = out.size();
    if (rawBackslash) put(std::string_view());
    size_t from = i;
    bool rawAtEnd = false;
    for (j = nextSpecial(s, i); j < n; j = nextSpecial(s, j + 1)) {
      const unsigned char c = static_cast<unsigned char>(s[j]);
      if (c == ' ') {
        if (j + 1 < n && whiteSpaceAt(s, j + 1) == 0) continue;
        break;
      }
      if (c >= 0x80) {
        if (whiteSpaceAt(s, j) != 0) break;
        continue;
      }
      if (text::isAsciiWhiteSpace(static_cast<char>(c))) break;
      bool raw = false;
      if (escapes(s, j, raw)) {
        out.append(s, from, j - from);
        out += '\\';
        from = j;
      }
      // A single backslash that ends the run: the space after it is held back.
      rawAtEnd = raw && (j + 2 >= n || s[j + 1] == '\t' || whiteSpaceAt(s, j + 2) != 0);
    }
    out.append(s, from, j - from);
    if (rawAtEnd && j >= 1 && s[j - 1] == '\\') rawBackslash = true;
    contentStart = false;
    i = j;
  }
}

void writer::literal(std::string_view s) {
  while (!s.empty()) {
    size_t newlines = 0;
    while (newlines < s.size() && s[newlines] == '\n') ++newlines;
    if (newlines != 0) {
      requestBreak(static_cast<uint8_t>(std::min<size_t>(newlines, 2)));
      s.remove_prefix(newlines);
      continue;
    }
    const std::string_view line = s.substr(0, s.find('\n'));
    s.remove_prefix(line.size());
    if (text::isBlank(line)) {
      addSpace(line);
      continue;
    }
    flushInline(firstChar(line));
    put(line);
    contentStart = false;
  }
}

void writer::markup(std::string_view s) {
  flushBlock();
  space.clear();
  settleClose(firstChar(s));
  put(s);
  contentStart = false;
}

void writer::taskMarker(std::string_view marker) {
  flushBlock();
  // The marker goes in front of delimiters not yet opened, so that it starts the item.
  const bool unopened = !spans.empty() && !spans.back().written;
  if (!unopened && !space.empty() && !contentStart) put(space);
  if (!unopened) space.clear();
  settleClose('[');
  put(marker);
  contentStart = false;
  if (!unopened) addSpace(" ");
}

void writer::openCode(size_t fence, bool pad) {
  flushInline('`');
  if (!contentStart && !out.empty() && out.back() == '`') put(' ');
  put(std::string(fence, '`'));
  if (pad) put(' ');
  contentStart = false;
  codeAfterNewline = false;
}

void writer::codePiece(std::string_view code) {
  size_t from = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c != '\n' && c != '\r' && (c != '|' || !inCell())) {
      codeAfterNewline = false;
      continue;
    }
    out.append(code, from, i - from);
    from = i + 1;
    if (c == '|') {
      out += "\\|";
      codeAfterNewline = false;
    } else if (!codeAfterNewline) {
      // A run of line breaks is one space.
      out += ' ';
      codeAfterNewline = true;
    }
  }
  out.append(code, from, std::string_view::npos);
}

void writer::closeCode(size_t fence, bool pad) {
  if (pad) put(' ');
  put(std::string(fence, '`'));
  closed = {'`', false, out.size()};
}

void writer::codeText(std::string_view code) {
  for (size_t at; (at = code.find('\n')) != std::string_view::npos;) {
    out.append(code, 0, at + 1);
    out += linePrefix();
    code.remove_prefix(at + 1);
  }
  out += code;
}

void writer::codeLine(std::string_view s) {
  put('\n');
  put(linePrefix());
  put(s);
}

void writer::enterContainer(const Node* owner, std::string_view marker, std::string_view linePrefix,
                            uint8_t breakBefore, char listMarker) {
  container c;
  c.listMarker = listMarker;
  c.lastList = 0;
  c.owner = owner;
  c.markerBegin = static_cast<uint32_t>(markers.size());
  markers += marker;
  c.markerEnd = static_cast<uint32_t>(markers.size());
  prefix += linePrefix;
  c.prefixEnd = static_cast<uint32_t>(prefix.size());
  c.outerBreak = static_cast<uint8_t>(std::min(2, pendingBreak + breakBefore));
  c.savedBreak = pendingBreak;
  containers.push_back(c);
  pendingBreak = 0;
}

bool writer::leaveContainer(const Node* owner, uint8_t breakAfter) {
  if (containers.empty() || containers.back().owner != owner) return false;
  const container c = containers.back();
  const bool wasOpened = openedContainers == containers.size();
  if (wasOpened) closeWritten();
  containers.pop_back();
  markers.resize(c.markerBegin);
  prefix.resize(containers.empty() ? 0 : containers.back().prefixEnd);
  if (!wasOpened) {
    pendingBreak = c.savedBreak;
    return false;
  }
  openedContainers = containers.size();
  pendingBreak = breakAfter;
  return true;
}

bool writer::endItem(const Node* owner, bool keepWhenEmpty) {
  if (containers.empty() || containers.back().owner != owner) return false;
  if (!markersWritten()) {
    if (!keepWhenEmpty) return leaveContainer(owner, 1);
    flushBlock();
  }
  closeWritten();
  pendingBreak = 1;
  return true;
}

void writer::enterHeading(const Node* owner, uint8_t level) {
  enterContainer(owner, std::string(level, '#') + ' ', "", 2);
  ++flatDepth;
}

void writer::leaveHeading(const Node* owner) {
  --flatDepth;
  leaveContainer(owner, 2);
}

void writer::enterCell(bool firstInRow) {
  markup(firstInRow ? "| " : " ");
  ++cellDepth;
  pendingBreak = 0;
  contentStart = true;
}

void writer::leaveCell() {
  closeWritten();
  pendingBreak = 0;
  --cellDepth;
  put(" |");
  contentStart = false;
}

void writer::enterSpan(const Node* owner, char mark, bool spacing) {
  for (const span& s : spans)
    if (s.mark == mark) return;
  spans.push_back(span{owner, mark, false, false, spacing});
}

bool writer::leaveSpan(const Node* owner) {
  if (spans.empty() || spans.back().owner != owner) return false;
  const span s = spans.back();
  spans.pop_back();
  if (s.written) {
    // White space held back at its end stays held, after the delimiter.
    const char32_t before = lastChar(out);
    put(delimiterOf(s.mark));
    closed = {s.mark, isMarkdownPunctuation(before), out.size()};
    return true;
  }
  return s.everWritten;
}

std::string writer::finish() {
  if (rawBackslash) put(std::string_view());
  endLine();
  return std::move(out);
}

std::string finalPass(std::string s) {
  const std::string_view trimmed = text::trimWhiteSpace(s);
  size_t read = static_cast<size_t>(trimmed.data() - s.data());
  const size_t end = read + trimmed.size();
  size_t write = 0;
  // Line by line: the line without its trailing white space, then its run of newlines as one
  // newline, or two where the run had more.
  while (read < end) {
    const void* newline = std::memchr(s.data() + read, '\n', end - read);
    const size_t stop =
        newline ? static_cast<size_t>(static_cast<const char*>(newline) - s.data()) : end;
    const std::string_view line(s.data() + read, stop - read);
    const unsigned char last = line.empty() ? 0 : static_cast<unsigned char>(line.back());
    const size_t kept =
        last != 0 && last < 0x80 && !text::isAsciiWhiteSpace(static_cast<char>(last))
            ? line.size()
            : text::trimWhiteSpaceEnd(line).size();
    if (write != read) std::memmove(s.data() + write, s.data() + read, kept);
    write += kept;
    if (stop == end) break;
    size_t run = stop;
    while (run < end && s[run] == '\n') ++run;
    s[write++] = '\n';
    if (run - stop >= 2) s[write++] = '\n';
    read = run;
  }
  s.resize(write);
  return s;
}

}  // namespace quenby::markdown::detail
