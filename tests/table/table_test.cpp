/*
 * Tests table drawing from the width of one character up to whole tables: display width in two
 * modes, cell text with tabs and carriage returns, alignment, header case, the title box, and rows
 * pulled from a source into a sink. Many cases stand in local arrays and are compared byte for
 * byte with the expected text. The width mode tests change environment variables, which the whole
 * process shares, and put them back. The mode decided for the process stays decided after its
 * test, so that test accepts whichever mode it finds.
 */
#include "table/table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quenby::table {
namespace {

using enum widthMode;

// Digits passed here stay text, so they do not make a column numeric.
std::vector<cell> texts(std::initializer_list<const char*> values) {
  std::vector<cell> cells;
  for (const char* v : values) cells.push_back(textCell(v));
  return cells;
}

// The id becomes a number cell, which is why the first column of the listings is right-aligned: 7
// is drawn with a blank before it under 12.
std::vector<cell> row(int64_t id, std::initializer_list<const char*> values) {
  std::vector<cell> cells{numberCell(id)};
  for (const char* v : values) cells.push_back(textCell(v));
  return cells;
}

// The three listings a user sees most: full rows, a short row, and a title wider than the table.
struct exampleCase {
  const char* name;
  tableContent content;
  const char* expected;
};

// A row may have fewer cells than the header; the missing cell is drawn as blanks, so the right
// border stays in line.
const exampleCase exampleCases[] = {
    {"three columns",
     {"Search results: list",
      texts({"#", "Title", "Language"}),
      {row(12, {"Reverse a list (Bash)", "Bash"}), row(7, {"List tables (SQL)", "SQL"})}},
     "+---------------------------------------+\n"
     "| Search results: list                  |\n"
     "+----+-----------------------+----------+\n"
     "|  # | TITLE                 | LANGUAGE |\n"
     "+----+-----------------------+----------+\n"
     "| 12 | Reverse a list (Bash) | Bash     |\n"
     "|  7 | List tables (SQL)     | SQL      |\n"
     "+----+-----------------------+----------+\n"},
    {"row shorter than the header",
     {"Search results: sort",
      texts({"#", "Title", "Language"}),
      {row(9, {"Sort a map (Lua)", "Lua"}), row(3, {"Sorting notes"})}},
     "+---------------------------------+\n"
     "| Search results: sort            |\n"
     "+---+------------------+----------+\n"
     "| # | TITLE            | LANGUAGE |\n"
     "+---+------------------+----------+\n"
     "| 9 | Sort a map (Lua) | Lua      |\n"
     "| 3 | Sorting notes    |          |\n"
     "+---+------------------+----------+\n"},
    {"title cut in the middle of a word",
     {"Search results: cache",
      texts({"#", "Title"}),
      {row(31, {"Cache tips"}), row(4, {"Cache headers"})}},
     "+--------------------+\n"
     "| Search results: ca |\n"
     "| che                |\n"
     "+----+---------------+\n"
     "|  # | TITLE         |\n"
     "+----+---------------+\n"
     "| 31 | Cache tips    |\n"
     "|  4 | Cache headers |\n"
     "+----+---------------+\n"},
};

TEST(RenderTable, ReproducesTheExampleListings) {
  for (const exampleCase& c : exampleCases) {
    EXPECT_EQ(renderTable(c.content, normal), c.expected) << c.name;
    // ASCII characters take one column in either mode, so the listings must be the same.
    EXPECT_EQ(renderTable(c.content, eastAsian), c.expected) << c.name << " (East Asian mode)";
  }
}

// The lines of the title box only, for a table whose inside (L - 4) is `inside` columns wide:
// a number column of width 1 and a text column of width inside - 4, so L = inside + 4.
std::string titleBox(const std::string& title, size_t inside, widthMode mode = normal) {
  // The width must be at least 4, since the subtraction is unsigned. With 9 the filler is five
  // characters and a line has 13 columns: 3 borders, 3 for the number column and 7 for the text
  // column.
  const std::string filler(inside - 4, 'x');
  const tableContent content{title, texts({"#", ""}), {row(1, {filler.c_str()})}};
  const std::string all = renderTable(content, mode);
  // The next line that starts with "+-" is the table's top rule, which also closes the title box.
  // Title lines start with "| ", so the title's own text cannot match. The cut keeps the line feed
  // before the rule.
  const size_t tableTop = all.find("\n+-", 1);
  return all.substr(0, tableTop + 1);
}

// Pieces are filled by columns, not by characters or bytes. Five ideographs need 10 columns, so
// four take 8 of the 9, one blank pads the line and the fifth moves down. Zero-width characters
// take no room, so an accent and an escape sequence still fit after the ninth column.
TEST(RenderTable, CutsTheTitleIntoPiecesOfTheTablesInsideWidth) {
  struct {
    const char* name;
    const char* title;
    size_t inside;
    const char* expected;
  } cases[] = {
      {"exactly L - 4 characters", "123456789", 9,
       "+-----------+\n"
       "| 123456789 |\n"},
      {"one more character", "1234567890", 9,
       "+-----------+\n"
       "| 123456789 |\n"
       "| 0         |\n"},
      {"trailing blank of a piece trimmed", "Search results: x", 16,
       "+------------------+\n"
       "| Search results:  |\n"
       "| x                |\n"},
      {"leading blank of a piece trimmed", "123456789 abc", 9,
       "+-----------+\n"
       "| 123456789 |\n"
       "| abc       |\n"},
      {"line breaks end pieces and are dropped", "ab\ncd\r\nef\rgh\n", 9,
       "+-----------+\n"
       "| ab        |\n"
       "| cd        |\n"
       "| ef        |\n"
       "| gh        |\n"},
      {"an empty line between two breaks", "ab\n\ncd", 9,
       "+-----------+\n"
       "| ab        |\n"
       "|           |\n"
       "| cd        |\n"},
      {"tab counts as four blanks", "a\tb", 9,
       "+-----------+\n"
       "| a    b    |\n"},
      // Double-width characters are fitted by columns, so the right border stays in line.
      {"double-width characters", "\u4e00\u4e8c\u4e09\u56db\u4e94", 9,
       "+-----------+\n"
       "| \u4e00\u4e8c\u4e09\u56db  |\n"
       "| \u4e94        |\n"},
      // A combining mark stays with its letter; an escape sequence with the piece before it.
      {"zero-width characters stay with the piece", "12345678e\u0301\x1b[0mz", 9,
       "+-----------+\n"
       "| 12345678e\u0301\x1b[0m |\n"
       "| z         |\n"},
      {"not upper-cased, nothing interpreted", "100% %s", 9,
       "+-----------+\n"
       "| 100% %s   |\n"},
  };
  // A line break at the very end adds no line, so "gh" is the last one, while two breaks in a row
  // leave an empty line between "ab" and "cd".
  for (const auto& c : cases) EXPECT_EQ(titleBox(c.title, c.inside), c.expected) << c.name;
}

// Without a title the output begins with the table's own top rule, and no blank box line is left
// above it.
TEST(RenderTable, DrawsNoTitleBoxForAnEmptyTitle) {
  const tableContent content{"", texts({"#", "Title"}), {row(1, {"a"}), row(2, {"b"})}};
  EXPECT_EQ(renderTable(content, normal),
            "+---+-------+\n"
            "| # | TITLE |\n"
            "+---+-------+\n"
            "| 1 | a     |\n"
            "| 2 | b     |\n"
            "+---+-------+\n");
}

TEST(DisplayWidth, CountsColumnsByCharacterKind) {
  // After an escape, "[" hides text up to "m" and "]" hides it up to a backslash; without that end
  // the rest is hidden. In the last case "]" is the first bracket, "(" not being one of the two,
  // so only "cd" after the backslash counts.
  struct {
    const char* name;
    std::string text;
    size_t normalWidth;
    size_t eastAsianWidth;
  } cases[] = {
      {"ASCII", "abc", 3, 3},
      {"three CJK ideographs", "\u65e5\u672c\u8a9e", 6, 6},
      {"e and combining acute", "e\u0301", 1, 1},
      {"ambiguous letters", "Caf\u00e9 (Bash)", 11, 12},
      {"plus-minus, degree, Greek, Cyrillic, box drawing", "\u00b1\u00b0\u03b1\u0434\u2500", 5, 10},
      {"combining marks count 0 in both modes", "a\u0300\u20d0\u3099\U0001E8D0", 1, 1},
      {"other non-spacing marks count 1", "\u05b0\u064e", 2, 2},
      {"controls, DEL, C1, soft hyphen", std::string("\x01\x07\x7f\u0085\u00ad", 7), 0, 0},
      {"zero width space, bidi marks, BOM", "\u200b\u200f\u202e\ufeff", 0, 0},
      {"full-width and half-width forms", "\uff21\uff71", 3, 3},
      {"emoji and plane 2", "\U0001F600\U00020000", 4, 4},
      {"invalid bytes count as U+FFFD", "\xff\xc3", 2, 4},
      {"SGR escape sequence", "\x1b[1;31mred\x1b[0m", 3, 3},
      {"OSC sequence ends at backslash", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4, 4},
      {"unterminated sequence hides the rest", "ab\x1b[31xyz", 2, 2},
      {"ESC without a bracket hides the rest", "ab\x1bxyz", 2, 2},
      {"the first bracket decides the kind", "\x1b(]ab\\cd", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayWidth(c.text, normal), c.normalWidth) << c.name;
    EXPECT_EQ(displayWidth(c.text, eastAsian), c.eastAsianWidth) << c.name << " (East Asian)";
  }
}

// Neighbours on both sides of an edge reveal a range that is off by one: 0x115F is 2 wide, 0x1160
// is 1. 0x110000 lies past the last Unicode code point and must still get a width.
TEST(CharacterWidth, FollowsTheWidthDataAtRangeEdges) {
  struct {
    char32_t c;
    int normalWidth;
    int eastAsianWidth;
  } cases[] = {
      {0x10FF, 1, 1},  {0x1100, 2, 2},  {0x115F, 2, 2},  {0x1160, 1, 1},  // Hangul Jamo
      {0x3040, 1, 1},  {0x3041, 2, 2},  {0x3096, 2, 2},  // Hiragana (0x3040 unassigned)
      {0xAC00, 2, 2},  {0xD7A3, 2, 2},  {0xD7A4, 1, 1},  // Hangul syllables
      {0x1F2FF, 1, 1}, {0x1F300, 2, 2},                  // emoji from U+1F300
      {0x2FFFD, 2, 2}, {0x30000, 2, 2}, {0x3FFFD, 2, 2}, {0x3FFFE, 1, 1},  // planes 2 and 3
      {0xE000, 1, 2},  {0x0300, 0, 0},  {0x036F, 0, 0},  {0x0370, 1, 1},   // private use, marks
      {0x1DFA, 1, 1},  {0x1DFB, 0, 0},  {0xFFFE, 0, 0},  {0x110000, 1, 1},
  };
  for (const auto& c : cases) {
    // The cast is needed for the message: in C++20 a char stream refuses to print a char32_t.
    EXPECT_EQ(characterWidth(c.c, normal), c.normalWidth) << std::hex << uint32_t(c.c);
    EXPECT_EQ(characterWidth(c.c, eastAsian), c.eastAsianWidth) << std::hex << uint32_t(c.c);
  }
}

// Every code point listed in the Unicode 13.0 data, through the committed table: catches a
// stale or badly merged table and an off-by-one in the lookup.
TEST(CharacterWidth, AgreesWithTheEastAsianWidthData) {
  // QUENBY_DATA_DIR must expand to a string literal, as it is joined to the rest of the path at
  // compile time.
  std::ifstream data(QUENBY_DATA_DIR "/unicode-13.0/EastAsianWidth.txt");
  ASSERT_TRUE(data) << "cannot read " QUENBY_DATA_DIR "/unicode-13.0/EastAsianWidth.txt";
  std::string line;
  size_t checked = 0;
  while (std::getline(data, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t semicolon = line.find(';');
    const size_t dots = line.find("..");
    const char32_t first =
        static_cast<char32_t>(std::stoul(line.substr(0, semicolon), nullptr, 16));
    // "1100..115F;W" gives a range, and a line with a single code point gives a range of one.
    // Comparing with the semicolon also covers npos, the largest size_t, and dots that appear
    // later in the line's comment.
    const char32_t last = dots < semicolon
                              ? static_cast<char32_t>(std::stoul(
                                    line.substr(dots + 2, semicolon - dots - 2), nullptr, 16))
                              : first;
    // The kind runs from the semicolon to the next blank or "#". If neither follows, the length is
    // huge and substr clips it to the end of the line.
    const std::string kind =
        line.substr(semicolon + 1, line.find_first_of(" #", semicolon) - semicolon - 1);
    // W and F take two columns in both modes; A takes two in East Asian mode alone.
    const bool wide = kind == "W" || kind == "F";
    for (char32_t c = first; c <= last; ++c) {
      if (characterWidth(c, eastAsian) == 0) continue;  // controls and zero-width marks
      EXPECT_EQ(characterWidth(c, eastAsian), wide || kind == "A" ? 2 : 1)
          << std::hex << uint32_t(c);
      // In normal mode an ambiguous character counts as narrow, so kind A is expected to give 1
      // here.
      if (c >= 0x300) {
        EXPECT_EQ(characterWidth(c, normal), wide ? 2 : 1) << std::hex << uint32_t(c);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 200000u);  // the file was read, not just opened
}

// A carriage return goes back to the start of the line, and what follows overwrites character by
// character, leaving the rest. "1\r22\r333\r4" passes through 1, 22 and 333 and ends as 433. Tabs
// become four blanks before that, so in "a\tb\rc" the c replaces the a and the blanks stay.
TEST(CellText, ExpandsTabsAndAppliesCarriageReturns) {
  struct {
    const char* name;
    const char* text;
    const char* shown;
  } cases[] = {
      {"tab", "a\tb", "a    b"},
      {"CR overwrites from the start", "abc\rd", "dbc"},
      {"longer overwrite", "ab\rcdef", "cdef"},
      {"several CRs", "1\r22\r333\r4", "433"},
      {"CR LF is a line feed", "a\r\nb", "a\nb"},
      {"trailing CR changes nothing", "x\r", "x"},
      {"CR per line", "ab\rc\nde\rf", "cb\nfe"},
      {"overwrite counts characters, not bytes", "\u65e5\u672c\rx", "x\u672c"},
      {"tabs before CRs", "a\tb\rc", "c    b"},
  };
  for (const auto& c : cases) EXPECT_EQ(cellText(textCell(c.text)), c.shown) << c.name;
  // A number is shown as plain digits without grouping.
  EXPECT_EQ(cellText(numberCell(1234567)), "1234567");
}

// Padding is worked out from display width. In the first table three ideographs fill the 6
// columns, while the accented e takes 1 column and gets 5 blanks, although it is 3 bytes long.
TEST(RenderTable, AlignsCellsByDisplayWidth) {
  struct {
    const char* name;
    tableContent content;
    widthMode mode;
    const char* expected;
  } cases[] = {
      {"CJK, combining mark and tab",
       {"",
        texts({"#", "Title"}),
        {row(1, {"\u65e5\u672c\u8a9e"}), row(2, {"e\u0301"}), row(3, {"a\tb"})}},
       normal,
       "+---+--------+\n"
       "| # | TITLE  |\n"
       "+---+--------+\n"
       "| 1 | \u65e5\u672c\u8a9e |\n"
       "| 2 | e\u0301      |\n"
       "| 3 | a    b |\n"
       "+---+--------+\n"},
      {"ambiguous letters in East Asian mode",
       {"", texts({"#", "Title"}), {row(1, {"Caf\u00e9 (Bash)"}), row(2, {"Cafe (Bash)"})}},
       eastAsian,
       "+---+--------------+\n"
       "| # | TITLE        |\n"
       "+---+--------------+\n"
       "| 1 | Caf\u00e9 (Bash) |\n"
       "| 2 | Cafe (Bash)  |\n"
       "+---+--------------+\n"},
      {"a two-line cell",
       {"", texts({"#", "Title", "Lang"}), {row(5, {"first\nsecond", "Go"}), row(6, {"x", "C"})}},
       normal,
       "+---+--------+------+\n"
       "| # | TITLE  | LANG |\n"
       "+---+--------+------+\n"
       "| 5 | first  | Go   |\n"
       "|   | second |      |\n"
       "| 6 | x      | C    |\n"
       "+---+--------+------+\n"},
      {"colour codes take no width",
       {"", texts({"#", "\x1b[1mname\x1b[0m"}), {row(1, {"\x1b[31mred\x1b[0m"}), row(2, {"blue"})}},
       normal,
       "+---+------+\n"
       "| # | \x1b[1mNAME\x1b[0m |\n"
       "+---+------+\n"
       "| 1 | \x1b[31mred\x1b[0m  |\n"
       "| 2 | blue |\n"
       "+---+------+\n"},
  };
  // A row is as high as its tallest cell, and the other cells go on as blanks: "second" stands
  // beside an empty number and an empty LANG.
  for (const auto& c : cases) EXPECT_EQ(renderTable(c.content, c.mode), c.expected) << c.name;
}

TEST(RenderTable, ForATerminalACellLineThatSetsAStyleEndsWithAReset) {
  // A line that sets no style gets nothing, also in a cell whose other line sets one; the reset
  // comes before the padding, so the blanks and the border are plain.
  const tableContent content{"",
                             texts({"#", "Title"}),
                             {row(1, {"\x1b[8mhidden"}),
                              row(22, {"plain\n\x1b[30;40mblack\nnext"}),
                              {textCell("\x1b[1m3"), textCell("x")}}};
  // The last row has a text cell in the first column, which makes that column text, so 1 and 22
  // are left-aligned here.
  const std::string ended =
      "+----+--------+\n"
      "| #  | TITLE  |\n"
      "+----+--------+\n"
      "| 1  | \x1b[8mhidden\x1b[0m |\n"
      "| 22 | plain  |\n"
      "|    | \x1b[30;40mblack\x1b[0m  |\n"
      "|    | next   |\n"
      "| \x1b[1m3\x1b[0m  | x      |\n"
      "+----+--------+\n";
  EXPECT_EQ(renderTable(content, normal, cellEnd::styleReset), ended);
  // As given, the same table has the cells' bytes alone.
  std::string asGiven = ended;
  // A reset is 4 bytes long and no cell brings one of its own, so deleting them all leaves what
  // the default cell end must give. Resets take no columns, so the padding is the same in both
  // tables.
  for (size_t at; (at = asGiven.find("\x1b[0m")) != std::string::npos;) asGiven.erase(at, 4);
  EXPECT_EQ(renderTable(content, normal), asGiven);
}

TEST(RenderTable, DecidesNumericColumnsByCellKind) {
  // Column 1: digits as text, so left-aligned. Column 3: reached by the header only, so numeric
  // and right-aligned, and as wide as its header. Column 2: number cells, right-aligned.
  const tableContent content{
      "",
      texts({"id", "n", "extra"}),
      {{textCell("7"), numberCell(100)}, {textCell("12345"), numberCell(5)}}};
  // A header cell follows the alignment of its column but does not decide it: N is text, yet it
  // stands on the right above 100 and 5.
  EXPECT_EQ(renderTable(content, normal),
            "+-------+-----+-------+\n"
            "| ID    |   N | EXTRA |\n"
            "+-------+-----+-------+\n"
            "| 7     | 100 |       |\n"
            "| 12345 |   5 |       |\n"
            "+-------+-----+-------+\n");
}

// A mapping of one character to one keeps the header's width: with the sharp s left alone, the
// first header has 5 columns, where SS would make it 6.
TEST(RenderTable, UpperCasesHeadersBySimpleMapping) {
  // Sharp s has no one-to-one upper case and stays; an invalid byte is kept as it is.
  const tableContent content{
      "", texts({"gr\u00f6\u00dfe", "\u03b1\xff#1"}), {{numberCell(1), numberCell(2)}}};
  EXPECT_EQ(renderTable(content, normal),
            "+-------+------+\n"
            "| GR\u00d6\u00dfE | \u0391\xff#1 |\n"
            "+-------+------+\n"
            "|     1 |    2 |\n"
            "+-------+------+\n");
  // An unterminated sequence hides only the rest of its own line.
  const tableContent twoLines{"", texts({"\x1b[1\nab"}), {{numberCell(7)}}};
  // The sequence lacks its "m", so the first header line has width 0 and gets two blanks on the
  // left, the column being numeric. The second line starts afresh: "ab" is visible, upper-cased
  // and sets the column's width of 2.
  EXPECT_EQ(renderTable(twoLines, normal),
            "+----+\n"
            "|   \x1b[1 |\n"
            "| AB |\n"
            "+----+\n"
            "|  7 |\n"
            "+----+\n");
}

// A column with nothing to show keeps its two margin blanks, drawn as "|  |". The row has one cell
// more than the header, so a third column appears with a blank heading.
TEST(RenderTable, EmptyColumnHasWidthZero) {
  const tableContent content{"T", texts({"", "a"}), {{textCell(""), numberCell(1), textCell("b")}}};
  EXPECT_EQ(renderTable(content, normal),
            "+----------+\n"
            "| T        |\n"
            "+--+---+---+\n"
            "|  | A |   |\n"
            "+--+---+---+\n"
            "|  | 1 | b |\n"
            "+--+---+---+\n");
}

std::string repeated(std::string_view piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Hostile cells keep the frame: every line keeps the width of the rules. What they cost is
// measured by renderHostileCell in bench/table.
TEST(RenderTable, HostileCellsKeepTheFrame) {
  struct {
    const char* name;
    std::string text;
    // Line feeds separate lines, so 200,000 of them make 200,001; carriage returns and escape
    // sequences add none.
    size_t expectedLines;  // lines of the data row
  } cases[] = {
      {"many line feeds", std::string(200000, '\n'), 200001},
      {"many carriage returns", std::string(200000, '\r') + "x", 1},
      {"overwrite after overwrite", repeated("ab\r", 100000), 1},
      {"many escapes", repeated("\x1b[1m", 100000), 1},
      {"invalid UTF-8", std::string(300000, '\xe3'), 1},
  };
  for (const auto& c : cases) {
    const tableContent content{"t", texts({"#", "x"}), {{numberCell(1), textCell(c.text)}}};
    const std::string out = renderTable(content, normal);
    // This has to end the test at once: without a final line feed the search below gives npos,
    // start wraps to 0 and the loop would not end.
    ASSERT_EQ(out.back(), '\n') << c.name;
    // The first line is a rule of ASCII characters, so its length in bytes is also the width
    // expected of the other lines.
    const size_t ruleWidth = out.find('\n');
    size_t lines = 0;
    for (size_t start = 0; start < out.size(); ++lines) {
      const size_t end = out.find('\n', start);
      EXPECT_EQ(displayWidth(std::string_view(out).substr(start, end - start), normal), ruleWidth)
          << c.name << ", line " << lines;
      start = end + 1;
    }
    // Besides the data row there are the title's rule and text, the table's top rule, the header,
    // the rule below it and the bottom rule. With 200,001 data lines that makes 200,007.
    EXPECT_EQ(lines, 2 + 1 + 1 + 1 + c.expectedLines + 1) << c.name;
  }
}

// Rows asked for one at a time and the text handed on in pieces make the same table, and a
// sink that stops ends the drawing.
TEST(RenderTable, RowsFromASourceInPiecesMakeTheSameText) {
  tableContent content;
  content.title = "Search results: rows";
  content.header = {textCell("#"), textCell("Title"), textCell("Language")};
  // The rows mix shapes: multiples of 7 get a two-line title with a tab, multiples of 3 lack the
  // third cell, and other multiples of 5 have it blank. Row 35 thus has two lines and a blank
  // cell, row 21 two lines and no third cell.
  for (int64_t i = 20'000; i > 0; --i) {
    std::vector<cell>& row = content.rows.emplace_back();
    row.push_back(numberCell(i));
    row.push_back(textCell(i % 7 == 0 ? "tab\tand\r\nline" : "Title " + std::to_string(i)));
    if (i % 3 != 0) row.push_back(textCell(i % 5 == 0 ? "" : "Go"));  // rows of 2 and 3 cells
  }
  size_t asked = 0;
  // The callback appends without clearing, so it relies on getting an empty vector for each row.
  const rowSource rows{content.rows.size(), [&](size_t r, std::vector<cellView>& cells) {
                         ++asked;
                         for (const cell& c : content.rows[r]) cells.push_back(viewOf(c));
                       }};
  std::vector<std::string> pieces;
  const auto collect = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  };
  EXPECT_TRUE(renderTable(content.title, content.header, rows, normal, collect));
  // Column widths depend on all rows, so the rows are gone through once to measure and once to
  // draw: 40,000 requests for 20,000 rows.
  EXPECT_EQ(asked, 2 * content.rows.size());
  std::string joined;
  for (const std::string& piece : pieces) {
    EXPECT_LE(piece.size(), (64u << 10) + 200) << "pieces stay small";
    joined += piece;
  }
  // About 22,900 lines of 35 bytes make some 800,000 bytes, so pieces within the limit above must
  // number more than five.
  EXPECT_GT(pieces.size(), 5u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of this size.
  EXPECT_TRUE(joined == renderTable(content, normal));

  asked = 0;
  size_t handed = 0;
  // A sink that returns false must get no further piece, and the refusal must come back as the
  // result.
  EXPECT_FALSE(renderTable(content.title, content.header, rows, normal, [&](std::string_view) {
    ++handed;
    return false;
  }));
  EXPECT_EQ(handed, 1u);
  // Measuring takes 20,000 requests. The first piece holds fewer than 2,000 lines, so stopping
  // there stays below 25,000, where a full drawing would reach 40,000.
  EXPECT_LT(asked, content.rows.size() + 5'000) << "drawing stopped at the first piece";
}

// An override of 1 gives East Asian mode even with LC_ALL set to C, while 0 and "yes" give normal
// mode even under a Japanese LANG. Without an override, LC_ALL comes before LC_CTYPE and LC_CTYPE
// before LANG, so C in LC_ALL hides a Japanese LC_CTYPE.
TEST(WidthMode, FollowsTheOverrideThenTheLocale) {
  struct {
    // The word is special only in certain declarations, so it can name a field.
    const char* override;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool eastAsian;
  } cases[] = {
      {"", "", "", "", false},
      {"", "", "", "en_US.UTF-8", false},
      {"", "", "", "C.UTF-8", false},
      {"", "", "", "de_DE.ISO-8859-1", false},
      {"", "", "", "ja_JP.UTF-8", true},
      {"", "", "", "zh_CN.GB2312", true},
      {"", "", "", "ko_KR.eucKR", true},
      {"", "", "", "zh_TW.Big5", true},
      {"", "", "", "ja_JP.utf8@euro", true},
      {"", "", "", "ja_JP.UTF-8@cjk_narrow", false},
      {"", "", "", "ja_JP", false},       // no character set: the name is "ja_jp"
      {"", "", "", "en_US.eucJP", true},  // a multi-byte set that is not Unicode
      {"", "", "", "en_US.SJIS", true},
      {"", "", "", "eucJP", true},  // no language part: the whole locale is the name
      {"", "", "", "UTF-8", false},
      {"", "", "", "ja_jp.UTF-8", false},  // region in lower case: the name is the whole locale
      {"", "", "", "POSIX", false},
      {"", "", "", "C", false},
      {"", "", "", "C-ja.UTF-8", false},
      {"", "", "", "yue_HK.UTF-8", false},
      {"", "ja_JP.UTF-8", "", "en_US.UTF-8", true},   // LC_ALL first
      {"", "", "en_US.UTF-8", "ja_JP.UTF-8", false},  // then LC_CTYPE
      {"", "C", "ja_JP.UTF-8", "", false},
      {"1", "", "", "", true},
      {"1", "C", "", "", true},
      {"0", "", "", "ja_JP.UTF-8", false},
      {"yes", "", "", "ja_JP.UTF-8", false},
  };
  // The values are passed as arguments, so this test leaves the environment alone. A character set
  // can decide by itself, as in en_US.SJIS, and the modifier @cjk_narrow turns a Japanese locale
  // back to normal.
  for (const auto& c : cases)
    EXPECT_EQ(eastAsianModeFor(c.override, c.lcAll, c.lcCtype, c.lang), c.eastAsian)
        << "override=" << c.override << " LC_ALL=" << c.lcAll << " LC_CTYPE=" << c.lcCtype
        << " LANG=" << c.lang;
}

// Sets the locale variables for one test and puts the old values back.
class scopedEnvironment {
 public:
  // The four variables are cleared before the given ones are set, so the locale of whoever runs
  // the tests has no influence. The names given must be among these four, as no others are saved
  // and restored.
  explicit scopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const char* name : {"QUENBY_EAST_ASIAN_WIDTH", "LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* old = std::getenv(name);
      // The value is copied because later setenv and unsetenv calls may invalidate the pointer
      // from getenv. nullopt records that the variable was not set at all.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      unsetenv(name);
    }
    for (const auto& [name, value] : values) setenv(name, value, 1);
  }
  ~scopedEnvironment() {
    // A variable that was not set before is removed again, which is not the same as setting it to
    // an empty value.
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  // The names are string literals, so keeping their pointers is enough; the old values are owned
  // here.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(WidthMode, ReadsTheEnvironment) {
  {
    // Each block restores the environment at its closing brace, before the next one sets its own.
    // The function must read the variables anew at each call, since the results differ within one
    // process.
    scopedEnvironment env{{"LANG", "ja_JP.UTF-8"}};
    EXPECT_EQ(widthModeFromEnvironment(), eastAsian);
  }
  {
    scopedEnvironment env{{"LANG", "C"}, {"QUENBY_EAST_ASIAN_WIDTH", "1"}};
    EXPECT_EQ(widthModeFromEnvironment(), eastAsian);
  }
  {
    scopedEnvironment env{{"LANG", "ja_JP.UTF-8"}, {"QUENBY_EAST_ASIAN_WIDTH", "0"}};
    EXPECT_EQ(widthModeFromEnvironment(), normal);
  }
  {
    scopedEnvironment env{{"LANG", "ja_JP.UTF-8"}, {"QUENBY_EAST_ASIAN_WIDTH", ""}};
    EXPECT_EQ(widthModeFromEnvironment(), eastAsian);
  }
}

TEST(WidthMode, IsDecidedOnceForTheProcess) {
  scopedEnvironment env{{"QUENBY_EAST_ASIAN_WIDTH", "1"}};
  decideWidthMode();
  // The mode may already have been decided earlier in this process, so the test takes it as it is
  // instead of expecting eastAsian from the override above.
  const widthMode first = processWidthMode();
  // The override now asks for the opposite of the decided mode, so a second decision that took
  // effect would show. The destructor of env restores this variable too.
  setenv("QUENBY_EAST_ASIAN_WIDTH", first == eastAsian ? "0" : "1", 1);
  decideWidthMode();
  EXPECT_EQ(processWidthMode(), first);
}

}  // namespace
}  // namespace quenby::table
