// Hostile table content, generated at test time: cells of 100,000 characters of every awkward
// kind, a 50 MB title from a feed in a result row, and a title made from a 10,000-character term.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/feed_search.h"
#include "app/print_table.h"
#include "feed/feed.h"
#include "repeat.h"
#include "table/table.h"

namespace quenby {
namespace {

using namespace std::string_literals;

using robustness::repeat;

// The lines of a table, without the line feed that ends it.
std::vector<std::string_view> tableLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty() || text.back() != '\n') return lines;
  text.remove_suffix(1);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

struct cellCase {
  const char* name;
  std::string cell;
  size_t width;      // of the title column
  size_t height;     // lines of the row
  std::string line;  // the row's first line in that column, before its padding
  size_t padding;    // blanks after it
};

const cellCase cellCases[] = {
    {"100,000 letters", repeat("x", 100'000), 100'000, 1, repeat("x", 100'000), 0},
    {"100,000 wide ideographs", repeat("\xe4\xb8\x80", 100'000), 200'000, 1,
     repeat("\xe4\xb8\x80", 100'000), 0},
    {"a letter and 100,000 combining marks", "e" + repeat("\xcc\x81", 100'000), 5, 1,
     "e" + repeat("\xcc\x81", 100'000), 4},
    {"100,000 tabs", repeat("\t", 100'000), 400'000, 1, repeat(" ", 400'000), 0},
    {"100,000 line feeds", repeat("\n", 100'000), 5, 100'001, "", 5},
    {"100,000 carriage returns, each overwriting", repeat("x\r", 50'000) + "done", 5, 1, "done", 1},
    {"a short overwrite of a 100,000-character line", repeat("a", 100'000) + "\rb", 100'000, 1,
     "b" + repeat("a", 99'999), 0},
    {"an escape sequence that never ends", "\x1b[" + repeat("1;", 50'000), 5, 1,
     "\x1b[" + repeat("1;", 50'000), 5},
    {"NUL bytes and invalid UTF-8", repeat("\0"s, 50'000) + repeat("\xff", 50'000), 50'000, 1,
     repeat("\0"s, 50'000) + repeat("\xff", 50'000), 0},
};

TEST(HostileTable, CellsOfHundredThousandCharacters) {
  for (const cellCase& c : cellCases) {
    SCOPED_TRACE(c.name);
    table::tableContent content;
    content.header = {table::textCell("#"), table::textCell("Title")};
    content.rows = {{table::numberCell(1), table::textCell(c.cell)},
                    {table::numberCell(2), table::textCell("y")}};
    const std::string out = table::renderTable(content, table::widthMode::normal);
    const std::vector<std::string_view> lines = tableLines(out);

    const std::string rule = "+---+" + std::string(c.width + 2, '-') + "+";
    ASSERT_EQ(lines.size(), 5 + c.height);
    EXPECT_TRUE(lines[0] == rule);
    EXPECT_TRUE(lines[1] == "| # | TITLE" + std::string(c.width - 5, ' ') + " |");
    EXPECT_TRUE(lines[2] == rule);
    EXPECT_TRUE(lines[3] == "| 1 | " + c.line + std::string(c.padding, ' ') + " |");
    for (size_t i = 4; i < 3 + c.height; ++i)
      EXPECT_TRUE(lines[i] == "|   | " + std::string(c.width, ' ') + " |") << "line " << i;
    EXPECT_TRUE(lines[3 + c.height] == "| 2 | y" + std::string(c.width - 1, ' ') + " |");
    EXPECT_TRUE(lines.back() == rule);
  }
}

// A feed title of 50 MB on one line goes through reading, search and listing whole.
TEST(HostileTable, FiftyMegabyteTitleInAResultRow) {
  const size_t size = 50u << 20;
  const std::string big = repeat("big ", size / 4);
  const feed::feedResult feed =
      feed::parseFeed("<rss><channel><item><title>" + big +
                      "(Go)</title></item>"
                      "<item><title>small big</title></item></channel></rss>");
  ASSERT_TRUE(feed.ok) << feed.error;
  ASSERT_EQ(feed.items.size(), 2u);
  EXPECT_EQ(feed.items[0].title.size(), size + 4);

  const searchOutcome outcome = searchFeed(feed.items, "BIG");
  ASSERT_EQ(outcome.hits.size(), 2u);
  const table::tableContent content = resultTable(outcome.hits, "BIG", lookupDestination("quenby"));
  const std::string out = table::renderTable(content, table::widthMode::normal);
  const std::vector<std::string_view> lines = tableLines(out);
  ASSERT_EQ(lines.size(), 8u);
  const size_t width = feed.items[0].title.size() + 19;  // "| 2 | " title " | Go       |"
  for (const std::string_view line : lines) EXPECT_EQ(line.size(), width);
  EXPECT_TRUE(lines[1] == "| Search results: BIG" + std::string(width - 23, ' ') + " |");
  EXPECT_TRUE(lines[5] == "| 2 | " + std::string(feed.items[0].title) + " | Go       |");
}

// The title repeats the term as typed; a 10,000-character term is cut into title lines as wide
// as the table's inside.
TEST(HostileTable, TitleOfTenThousandCharacterTerm) {
  const std::string term = repeat("a", 10'000);
  feed::itemList items(31);
  items[0].title = "Cache tips";      // number 31
  items[27].title = "Cache headers";  // number 4
  const hitList hits{&items, {31, 4}};
  const std::string out = table::renderTable(resultTable(hits, term, lookupDestination("morvane")),
                                             table::widthMode::normal);
  const std::vector<std::string_view> lines = tableLines(out);

  // The table is 22 columns wide, so pieces hold 18 characters: 10,016 make 557 pieces.
  ASSERT_EQ(lines.size(), 1 + 557 + 6u);
  EXPECT_EQ(lines[0], "+--------------------+");
  EXPECT_EQ(lines[1], "| Search results: aa |");
  for (size_t i = 2; i < 557; ++i) EXPECT_EQ(lines[i], "| aaaaaaaaaaaaaaaaaa |") << i;
  EXPECT_EQ(lines[557], "| aaaaaaaa           |");
  EXPECT_EQ(lines[558], "+----+---------------+");
  EXPECT_EQ(lines[559], "|  # | TITLE         |");
}

}  // namespace
}  // namespace quenby
