#include "table/table.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "text/ascii.h"
#include "text/text.h"

namespace quenby::table {

namespace {

// ---------------------------------------------------------------------------------------------
// Character widths

struct codeRange {
  char32_t first;
  char32_t last;
};

// Characters that take no column although they are not controls: the non-printing characters
// and the combining marks that terminals draw on the character before them. Other non-spacing
// marks (Hebrew points, Arabic vowel signs, ...) take a column of their own. Sorted.
static constexpr codeRange zeroWidthRanges[] = {
    {0x0300, 0x036F},    // Combining Diacritical Marks
    {0x0483, 0x0489},    // Cyrillic combining titlo ... millions sign
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x07EB, 0x07F3},    // NKo combining tones
    {0x0C00, 0x0C00},    // Telugu sign combining candrabindu above
    {0x0C04, 0x0C04},    // Telugu sign combining anusvara above
    {0x0D00, 0x0D01},    // Malayalam sign combining anusvara above, candrabindu
    {0x135D, 0x135F},    // Ethiopic combining marks
    {0x180B, 0x180E},    // Mongolian free variation selectors, vowel separator
    {0x1A7F, 0x1A7F},    // Tai Tham combining cryptogrammic dot
    {0x1AB0, 0x1AC0},    // Combining Diacritical Marks Extended
    {0x1B6B, 0x1B73},    // Balinese musical symbols, combining
    {0x1DC0, 0x1DF9},    // Combining Diacritical Marks Supplement
    {0x1DFB, 0x1DFF},    // ... continued after the gap at U+1DFA
    {0x200B, 0x200F},    // zero width space ... right-to-left mark
    {0x2028, 0x202E},    // line and paragraph separators, bidirectional embeddings
    {0x206A, 0x206F},    // deprecated format characters
    {0x20D0, 0x20F0},    // Combining Diacritical Marks for Symbols
    {0x2CEF, 0x2CF1},    // Coptic combining marks
    {0x2DE0, 0x2DFF},    // Cyrillic Extended-A
    {0x3099, 0x309A},    // combining kana voiced sound marks
    {0xA66F, 0xA672},    // Cyrillic combining vzmet, ten millions ... thousand millions
    {0xA674, 0xA67D},    // Cyrillic combining letters and payerok
    {0xA69E, 0xA69F},    // Cyrillic combining letters ef, iotified e
    {0xA6F0, 0xA6F1},    // Bamum combining marks
    {0xA8E0, 0xA8F1},    // Devanagari combining digits and letters
    {0xD800, 0xDFFF},    // surrogates
    {0xFE20, 0xFE2F},    // Combining Half Marks
    {0xFEFF, 0xFEFF},    // zero width no-break space (byte order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation controls
    {0xFFFE, 0xFFFF},    // noncharacters
    {0x101FD, 0x101FD},  // Phaistos disc sign combining oblique stroke
    {0x10376, 0x1037A},  // Old Permic combining letters
    {0x10EAB, 0x10EAC},  // Yezidi combining marks
    {0x10F46, 0x10F50},  // Sogdian combining marks
    {0x11300, 0x11301},  // Grantha sign combining anusvara above, candrabindu
    {0x1133B, 0x1133C},  // Grantha combining bindu below, sign nukta
    {0x11366, 0x1136C},  // Grantha combining digits
    {0x11370, 0x11374},  // Grantha combining letters
    {0x16AF0, 0x16AF4},  // Bassa Vah combining tones
    {0x1D165, 0x1D169},  // musical symbol combining stem ... tremolo-3
    {0x1D16D, 0x1D172},  // musical symbol combining augmentation dot ... flag-5
    {0x1D17B, 0x1D182},  // musical symbol combining accent ... loure
    {0x1D185, 0x1D18B},  // musical symbol combining doit ... triple tongue
    {0x1D1AA, 0x1D1AD},  // musical symbol combining down bow ... snap pizzicato
    {0x1D242, 0x1D244},  // combining Greek musical triseme ... pentaseme
    {0x1E000, 0x1E006},  // Glagolitic Supplement
    {0x1E008, 0x1E018},  // ...
    {0x1E01B, 0x1E021},  // ...
    {0x1E023, 0x1E024},  // ...
    {0x1E026, 0x1E02A},  // ...
    {0x1E8D0, 0x1E8D6},  // Mende Kikakui combining numbers
};

enum eastAsianKind : unsigned char { narrow, ambiguous, wide };

struct eastAsianRange {
  char32_t first;
  char32_t last;
  eastAsianKind kind;
};

// East Asian Width W and F (wide) and A (ambiguous); every code point not listed is narrow.
static constexpr eastAsianRange eastAsianRanges[] = {
#include "table/east_asian_width.inc"
};

template <typename Range, size_t N>
const Range* findRange(const Range (&ranges)[N], char32_t c) {
  const Range* it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                     [](char32_t v, const Range& r) { return v < r.first; });
  if (it == std::begin(ranges)) return nullptr;
  --it;
  return c <= it->last ? it : nullptr;
}

// Index just past the escape sequence whose ESC is at s[pos]: the first "[" or "]" after the
// ESC picks the end character, "m" or "\"; a sequence without either runs to the end of s.
size_t escapeSequenceEnd(std::string_view s, size_t pos) {
  const size_t kind = s.find_first_of("[]", pos + 1);
  if (kind == std::string_view::npos) return s.size();
  const size_t end = s.find(s[kind] == '[' ? 'm' : '\\', kind + 1);
  return end == std::string_view::npos ? s.size() : end + 1;
}

// One thing that is drawn or skipped as a whole: an escape sequence, a character or an invalid
// byte (which stands for U+FFFD).
struct unit {
  size_t end;
  int width;
};

unit nextUnit(std::string_view s, size_t pos, widthMode mode) {
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b >= 0x20 && b < 0x7F) return {pos + 1, 1};
  if (b == 0x1B) return {escapeSequenceEnd(s, pos), 0};
  if (b < 0x80) return {pos + 1, 0};
  size_t next = pos;
  const char32_t c = text::decodeUtf8(s, next);
  return {next, characterWidth(c, mode)};
}

// ---------------------------------------------------------------------------------------------
// Cell texts

// Offset of the character with index n in s, or s.size() when s holds fewer; count gets the
// number of characters passed.
size_t skipCharacters(std::string_view s, size_t n, size_t& count) {
  size_t pos = 0;
  count = 0;
  while (pos < s.size() && count < n) {
    text::decodeUtf8(s, pos);
    ++count;
  }
  return pos;
}

size_t countCharacters(std::string_view s) {
  size_t count = 0;
  skipCharacters(s, s.size(), count);
  return count;
}

// Appends one line after its bare CRs have sent the writing position back: the line is the
// segments between CRs, and each character position shows the last segment that reached it.
// Worked from the last segment back, each segment is scanned at most twice.
void appendOverwrittenLine(std::string& out, std::string_view line) {
  if (line.find('\r') == std::string_view::npos) {
    out.append(line);
    return;
  }
  std::vector<std::string_view> pieces;  // in order of position
  size_t covered = 0;                    // characters already decided, from the start
  size_t segmentEnd = line.size();
  while (true) {
    const size_t cr = line.rfind('\r', segmentEnd == 0 ? 0 : segmentEnd - 1);
    const bool first = cr == std::string_view::npos || cr >= segmentEnd;
    const size_t segmentStart = first ? 0 : cr + 1;
    const std::string_view segment = line.substr(segmentStart, segmentEnd - segmentStart);
    size_t passed = 0;
    const size_t from = skipCharacters(segment, covered, passed);
    if (passed == covered && from < segment.size()) {
      pieces.push_back(segment.substr(from));
      covered += countCharacters(segment.substr(from));
    }
    if (first) break;
    segmentEnd = cr;
  }
  for (std::string_view piece : pieces) out.append(piece);
}

// s with each tab as four blanks, rebuilt in storage only when s holds a tab.
std::string_view expandTabs(std::string_view s, std::string& storage) {
  if (s.find('\t') == std::string_view::npos) return s;
  storage.reserve(s.size() + 8);
  for (char ch : s) {
    if (ch == '\t')
      storage.append("    ");
    else
      storage.push_back(ch);
  }
  return storage;
}

void appendShownText(std::string& out, std::string_view s) {
  std::string expanded;
  s = expandTabs(s, expanded);
  // CR LF becomes LF: a CR that ends a line has nothing after it to overwrite, so the lines can
  // be split at LF and each CR handled as a bare one.
  size_t start = 0;
  while (true) {
    const size_t lf = s.find('\n', start);
    appendOverwrittenLine(out, s.substr(start, lf == std::string_view::npos ? s.npos : lf - start));
    if (lf == std::string_view::npos) break;
    out.push_back('\n');
    start = lf + 1;
  }
}

bool needsRewriting(std::string_view s) {
  // A plain loop: find_first_of searches its set once per byte of s.
  for (const char c : s)
    if (c == '\t' || c == '\r') return true;
  return false;
}

// Upper-cases every character outside escape sequences; invalid bytes stay as they are. Like
// widths, escape sequences are looked for line by line.
std::string upperCased(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t lineEnd = 0;
  for (size_t pos = 0; pos < s.size();) {
    if (pos >= lineEnd) {
      lineEnd = s.find('\n', pos);
      if (lineEnd == std::string_view::npos) lineEnd = s.size();
    }
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b == 0x1B) {
      const size_t end = pos + escapeSequenceEnd(s.substr(pos, lineEnd - pos), 0);
      out.append(s.substr(pos, end - pos));
      pos = end;
    } else if (b < 0x80) {
      out.push_back(static_cast<char>(text::toUpperSimple(static_cast<char32_t>(b))));
      ++pos;
    } else {
      const size_t start = pos;
      const char32_t c = text::decodeUtf8(s, pos);
      if (c == text::replacementCharacter && pos == start + 1)
        out.push_back(s[start]);
      else
        text::appendUtf8(out, text::toUpperSimple(c));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Layout

// The cell's text as shown, as a view of the cell or of storage, where it is rebuilt.
std::string_view shownText(const cellView& c, std::string& storage) {
  if (c.isNumber) return storage = std::to_string(c.number);
  if (!needsRewriting(c.text)) return c.text;
  storage.clear();
  appendShownText(storage, c.text);
  return storage;
}

// One row's cells as shown, fetched from a row source; the views stay valid until the next.
struct shownRow {
  std::vector<cellView> cells;
  std::vector<std::string> storage;
  std::vector<std::string_view> shown;

  void fetch(const rowSource& rows, size_t r) {
    cells.clear();
    rows.row(r, cells);
    if (storage.size() < cells.size()) storage.resize(cells.size());
    shown.clear();
    for (size_t i = 0; i < cells.size(); ++i) shown.push_back(shownText(cells[i], storage[i]));
  }
};

// Raises widths[i] to the widest line of cells[i], for i < count.
void widenColumns(size_t* widths, const std::string_view* cells, size_t count, widthMode mode) {
  for (size_t i = 0; i < count; ++i) {
    const std::string_view s = cells[i];
    size_t start = 0;
    while (true) {
      const size_t lf = s.find('\n', start);
      const size_t end = lf == std::string_view::npos ? s.size() : lf;
      widths[i] = std::max(widths[i], displayWidth(s.substr(start, end - start), mode));
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }
}

void appendRepeated(std::string& out, char ch, size_t count) {
  out.append(count, ch);
}

void appendRule(std::string& out, const std::vector<size_t>& widths) {
  out.push_back('+');
  for (size_t width : widths) {
    appendRepeated(out, '-', width + 2);
    out.push_back('+');
  }
  out.push_back('\n');
}

// Appends the lines of one row; cells[0..count) are its cells, columns past count are empty.
void appendRowLines(std::string& out, const std::string_view* cells, size_t count,
                    const std::vector<size_t>& widths, const std::vector<bool>& numeric,
                    widthMode mode, cellEnd end) {
  size_t height = 1;  // the row is as high as its highest cell
  for (size_t i = 0; i < count; ++i)
    height = std::max(height,
                      1 + static_cast<size_t>(std::count(cells[i].begin(), cells[i].end(), '\n')));
  std::vector<size_t> cursor(count, 0);  // where each cell's next line starts
  for (size_t k = 0; k < height; ++k) {
    out.push_back('|');
    for (size_t i = 0; i < widths.size(); ++i) {
      std::string_view line;
      if (i < count && cursor[i] <= cells[i].size()) {
        const std::string_view s = cells[i];
        const size_t lf = s.find('\n', cursor[i]);
        const size_t end = lf == std::string_view::npos ? s.size() : lf;
        line = s.substr(cursor[i], end - cursor[i]);
        cursor[i] = lf == std::string_view::npos ? s.size() + 1 : lf + 1;
      }
      const size_t width = displayWidth(line, mode);
      const size_t pad = width < widths[i] ? widths[i] - width : 0;
      out.push_back(' ');
      if (numeric[i]) appendRepeated(out, ' ', pad);
      out.append(line);
      if (end == cellEnd::styleReset && line.find('\x1b') != std::string_view::npos)
        out.append(text::styleReset);
      if (!numeric[i]) appendRepeated(out, ' ', pad);
      out.append(" |");
    }
    out.push_back('\n');
  }
}

// Appends the title lines: the title cut into pieces of at most inside display columns (see
// renderTable in table.h), each trimmed and padded.
void appendTitleLines(std::string& out, std::string_view title, size_t inside, widthMode mode) {
  std::string expanded;
  title = expandTabs(title, expanded);
  auto appendPiece = [&](std::string_view piece) {
    piece = text::trimWhiteSpace(piece);
    const size_t width = displayWidth(piece, mode);
    out.append("| ");
    out.append(piece);
    appendRepeated(out, ' ', width < inside ? inside - width : 0);
    out.append(" |\n");
  };
  size_t start = 0;
  while (true) {
    size_t lineEnd = title.find_first_of("\r\n", start);
    if (lineEnd == std::string_view::npos) lineEnd = title.size();
    const std::string_view line = title.substr(start, lineEnd - start);
    size_t pieceStart = 0;
    size_t width = 0;
    for (size_t pos = 0; pos < line.size();) {
      const unit u = nextUnit(line, pos, mode);
      if (width > 0 && width + static_cast<size_t>(u.width) > inside) {
        appendPiece(line.substr(pieceStart, pos - pieceStart));
        pieceStart = pos;
        width = 0;
      }
      width += static_cast<size_t>(u.width);
      pos = u.end;
    }
    appendPiece(line.substr(pieceStart));
    if (lineEnd == title.size()) break;
    start = lineEnd + (title.compare(lineEnd, 2, "\r\n") == 0 ? 2 : 1);
    if (start == title.size()) break;  // a final line break starts no piece
  }
}

}  // namespace

cell numberCell(int64_t number) {
  return cell{true, number, {}};
}
cell textCell(std::string text) {
  return cell{false, 0, std::move(text)};
}
cellView viewOf(const cell& c) {
  return cellView{c.isNumber, c.number, c.text};
}

int characterWidth(char32_t c, widthMode mode) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD) return 0;
  if (mode == widthMode::normal && c < 0x300) return 1;
  if (findRange(zeroWidthRanges, c) != nullptr) return 0;
  const eastAsianRange* range = findRange(eastAsianRanges, c);
  if (range == nullptr) return 1;
  if (range->kind == wide) return 2;
  return mode == widthMode::eastAsian ? 2 : 1;
}

size_t displayWidth(std::string_view line, widthMode mode) {
  size_t width = 0;
  for (size_t pos = 0; pos < line.size();) {
    const unsigned char b = static_cast<unsigned char>(line[pos]);
    if (b >= 0x20 && b < 0x7F) {  // printable ASCII needs no lookup
      ++width;
      ++pos;
      continue;
    }
    const unit u = nextUnit(line, pos, mode);
    width += static_cast<size_t>(u.width);
    pos = u.end;
  }
  return width;
}

std::string cellText(const cell& c) {
  if (c.isNumber) return std::to_string(c.number);
  std::string out;
  appendShownText(out, c.text);
  return out;
}

bool renderTable(std::string_view title, const std::vector<cell>& header, const rowSource& rows,
                 widthMode mode, const textSink& sink, cellEnd end) {
  std::vector<std::string> headerTexts;
  for (const cell& c : header) headerTexts.push_back(cellText(c));
  std::vector<std::string_view> headerViews(headerTexts.begin(), headerTexts.end());
  std::vector<size_t> widths(header.size(), 0);
  std::vector<bool> numeric(header.size(), true);
  widenColumns(widths.data(), headerViews.data(), headerViews.size(), mode);

  // First pass: the columns, their widths and which are numeric.
  shownRow row;
  for (size_t r = 0; r < rows.count; ++r) {
    row.fetch(rows, r);
    if (row.cells.size() > widths.size()) {
      widths.resize(row.cells.size(), 0);
      numeric.resize(row.cells.size(), true);
    }
    widenColumns(widths.data(), row.shown.data(), row.shown.size(), mode);
    for (size_t i = 0; i < row.cells.size(); ++i)
      if (!row.cells[i].isNumber) numeric[i] = false;
  }

  size_t lineWidth = 1;  // L: the left border, then each column with its blanks and its "|"
  for (size_t width : widths) lineWidth += width + 3;

  // Second pass: the text, handed on whenever a piece is full.
  constexpr size_t pieceSize = 64 << 10;
  std::string out;
  out.reserve(pieceSize + lineWidth + 1);
  if (!title.empty()) {
    out.push_back('+');
    appendRepeated(out, '-', lineWidth >= 2 ? lineWidth - 2 : 0);
    out.append("+\n");
    appendTitleLines(out, title, lineWidth >= 4 ? lineWidth - 4 : 0, mode);
  }
  appendRule(out, widths);
  for (std::string& text : headerTexts) text = upperCased(text);
  headerViews.assign(headerTexts.begin(), headerTexts.end());
  appendRowLines(out, headerViews.data(), headerViews.size(), widths, numeric, mode, end);
  appendRule(out, widths);
  for (size_t r = 0; r < rows.count; ++r) {
    row.fetch(rows, r);
    appendRowLines(out, row.shown.data(), row.shown.size(), widths, numeric, mode, end);
    if (out.size() >= pieceSize) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  appendRule(out, widths);
  return sink(out);
}

std::string renderTable(const tableContent& content, widthMode mode, cellEnd end) {
  const rowSource rows{content.rows.size(), [&content](size_t r, std::vector<cellView>& cells) {
                         for (const cell& c : content.rows[r]) cells.push_back(viewOf(c));
                       }};
  std::string out;
  renderTable(
      content.title, content.header, rows, mode,
      [&out](std::string_view piece) {
        out.append(piece);
        return true;
      },
      end);
  return out;
}

std::string renderTable(const tableContent& content) {
  return renderTable(content, processWidthMode());
}

// ---------------------------------------------------------------------------------------------
// Mode

namespace {

// The longest character in bytes of the character sets that the mode decision knows.
struct charsetWidth {
  std::string_view name;
  int maxBytes;
};
static constexpr charsetWidth charsetWidths[] = {
    {"utf-8", 6}, {"utf8", 6},  {"jis", 8},   {"eucjp", 3},   {"euckr", 2},
    {"euccn", 2}, {"sjis", 2},  {"cp932", 2}, {"cp51932", 2}, {"cp936", 2},
    {"cp949", 2}, {"cp950", 2}, {"big5", 2},  {"gbk", 2},     {"gb2312", 2},
};

bool isLowerAscii(std::string_view s, size_t i) {
  return i < s.size() && text::isAsciiLower(s[i]);
}
bool isUpperAscii(std::string_view s, size_t i) {
  return i < s.size() && text::isAsciiUpper(s[i]);
}

// The part after the "." of a locale "ll[l][_CC].charset", or the whole locale otherwise.
std::string_view charsetOf(std::string_view locale) {
  if (!isLowerAscii(locale, 0) || !isLowerAscii(locale, 1)) return locale;
  size_t i = isLowerAscii(locale, 2) ? 3 : 2;
  if (i < locale.size() && locale[i] == '_') {
    if (!isUpperAscii(locale, i + 1) || !isUpperAscii(locale, i + 2)) return locale;
    i += 3;
  }
  if (i + 1 < locale.size() && locale[i] == '.') return locale.substr(i + 1);
  return locale;
}

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

bool modeDecided = false;
widthMode decidedMode = widthMode::normal;

}  // namespace

bool eastAsianModeFor(std::string_view override, std::string_view lcAll, std::string_view lcCtype,
                      std::string_view lang) {
  if (!override.empty()) return override == "1";
  const std::string_view locale = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  if (locale == "POSIX" || locale == "C" || locale.starts_with("C.") || locale.starts_with("C-"))
    return false;
  std::string name = text::toLowerSimple(charsetOf(locale));
  if (name.ends_with("@cjk_narrow")) return false;
  if (const size_t at = name.find('@'); at != std::string::npos) name.resize(at);
  int maxBytes = 1;
  for (const charsetWidth& entry : charsetWidths)
    if (entry.name == name) maxBytes = entry.maxBytes;
  if (maxBytes <= 1) return false;
  return !name.starts_with('u') || locale.starts_with("ja") || locale.starts_with("ko") ||
         locale.starts_with("zh");
}

widthMode widthModeFromEnvironment() {
  return eastAsianModeFor(environmentValue("QUENBY_EAST_ASIAN_WIDTH"), environmentValue("LC_ALL"),
                          environmentValue("LC_CTYPE"), environmentValue("LANG"))
             ? widthMode::eastAsian
             : widthMode::normal;
}

void decideWidthMode() {
  if (modeDecided) return;
  decidedMode = widthModeFromEnvironment();
  modeDecided = true;
}

widthMode processWidthMode() {
  decideWidthMode();
  return decidedMode;
}

}  // namespace quenby::table
