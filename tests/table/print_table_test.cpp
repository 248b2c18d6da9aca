/*
 * Checks how search hits become a printed table: which language a title yields, what a whole
 * listing looks like with and without the extra column, and that the same text reaches standard
 * output. Hits are turned into a feed and into a list of their numbers, and the table is then
 * built from the list, the search term and a profile. Expected listings are compared as whole
 * strings, so borders, padding and row order count as much as the words.
 */
#include "app/print_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quenby {
namespace {

// With title parsing on and a heading given, "List tables (SQL)" keeps its full title and also
// puts SQL under LANGUAGE.
searchDestination snippetsProfile() {
  searchDestination profile;
  profile.parseTitle = true;
  profile.extraCol = "Language";
  return profile;
}

// The default profile gives two columns: "Cache tips (Go)" stays whole under TITLE, and Go gets no
// column of its own.
searchDestination plainProfile() {
  return searchDestination{};
}

// A hit viewing the given title (a literal, which outlives it); the listing shows no links.
searchResult hit(int64_t id, std::string_view title) {
  return searchResult{id, "https://example.invalid/item", title};
}

// The feed in which the hits stand at their numbers, the other items empty.
feed::itemList feedOf(const std::vector<searchResult>& hits) {
  // The feed is sized by the highest number, not by how many hits there are: hits 31 and 4 give 31
  // items.
  int64_t count = 0;
  for (const searchResult& h : hits) count = std::max(count, h.id);
  feed::itemList items(static_cast<size_t>(count));
  // The highest number comes first: with 12 items, hit 12 lands at index 0 and hit 7 at index 5.
  // Numbers must be at least 1, since 0 would index one past the end.
  for (const searchResult& h : hits)
    items[static_cast<size_t>(count - h.id)] = {h.title, h.link, {}};
  return items;
}

// The list carries numbers in the order given and the address of the feed, so titles have to be
// looked up there and the feed must outlive the list.
hitList listOf(const std::vector<searchResult>& hits, const feed::itemList& feed) {
  hitList list{&feed, {}};
  for (const searchResult& h : hits) list.ids.push_back(h.id);
  return list;
}

std::string listing(const std::vector<searchResult>& hits, std::string_view term,
                    const searchDestination& profile) {
  // Named rather than passed as a temporary, because the list made below points to it.
  const feed::itemList feed = feedOf(hits);
  return table::renderTable(resultTable(listOf(hits, feed), term, profile),
                            table::widthMode::normal);
}

// The title's last character must be ")", and the part starts after the first "(" that follows the
// previous ")". In "f(x) (Lua)" the stretch after "f(x)" is " (Lua)", which gives Lua.
TEST(TitleLanguage, TakesTheLastParenthesisedPart) {
  struct {
    std::string title;
    std::string language;
  } cases[] = {
      {"Reverse a list (Bash)", "Bash"},
      {"Notes (draft) (SQL)", "SQL"},
      {"f(x) (Lua)", "Lua"},
      {"Odd (a (b)", "a (b"},  // the capture starts at the first "(" of the final stretch
      {"Ends in ()", ""},
      {"Closing)", ""},
      {"Trailing blank (SQL) ", ""},
      {"", ""},
      {")", ""},
      {"(x)", "x"},
      {"(a)(b)", "b"},
      {"Two lines (a\nb)", "a\nb"},  // line breaks are ordinary characters in the part
      {"Bytes (\xff\xfe)", "\xff\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleLanguage(c.title), c.language) << c.title;
}

TEST(TitleLanguage, MillionsOfParenthesesNeedNoRecursion) {
  // Millions of "(" before the final ")": a backtracking matcher would recurse per character and
  // run out of stack. What the scan costs is measured by titleLanguage in bench/table.
  const std::string opens = std::string(4 << 20, '(') + "x)";
  // The first "(" opens the part, so 4,194,303 brackets and the x remain: 4,194,304 characters.
  EXPECT_EQ(titleLanguage(opens).size(), (4u << 20) + 0u);
  const std::string closes = "(" + std::string(4 << 20, ')');
  // Another ")" stands right before the final one, so the stretch between them is empty and the
  // "(" at the start is out of reach.
  EXPECT_EQ(titleLanguage(closes), "");
}

// The blank that ends "Word (SQL) " both keeps SQL from being taken and counts in the width: the
// title column there is 11 wide, not 10.
TEST(PrintTable, BuildsTheListingsOfTheSites) {
  struct {
    const char* name;
    std::vector<searchResult> hits;
    const char* term;
    searchDestination profile;
    const char* expected;
  } cases[] = {
      {"languages from the titles",
       {hit(12, "Reverse a list (Bash)"), hit(7, "List tables (SQL)")},
       "list",
       snippetsProfile(),
       "+---------------------------------------+\n"
       "| Search results: list                  |\n"
       "+----+-----------------------+----------+\n"
       "|  # | TITLE                 | LANGUAGE |\n"
       "+----+-----------------------+----------+\n"
       "| 12 | Reverse a list (Bash) | Bash     |\n"
       "|  7 | List tables (SQL)     | SQL      |\n"
       "+----+-----------------------+----------+\n"},
      {"a hit without a language",
       {hit(9, "Sort a map (Lua)"), hit(3, "Sorting notes")},
       "sort",
       snippetsProfile(),
       "+---------------------------------+\n"
       "| Search results: sort            |\n"
       "+---+------------------+----------+\n"
       "| # | TITLE            | LANGUAGE |\n"
       "+---+------------------+----------+\n"
       "| 9 | Sort a map (Lua) | Lua      |\n"
       "| 3 | Sorting notes    |          |\n"
       "+---+------------------+----------+\n"},
      {"no hit with a language keeps the column",
       {hit(2, "Ends in ()"), hit(1, "Word (SQL) ")},
       "SQL Join",
       snippetsProfile(),
       "+----------------------------+\n"
       "| Search results: SQL Join   |\n"
       "+---+-------------+----------+\n"
       "| # | TITLE       | LANGUAGE |\n"
       "+---+-------------+----------+\n"
       "| 2 | Ends in ()  |          |\n"
       "| 1 | Word (SQL)  |          |\n"
       "+---+-------------+----------+\n"},
      {"profile without the extra column",
       {hit(31, "Cache tips (Go)"), hit(4, "Cache headers")},
       "100%",
       plainProfile(),
       "+----------------------+\n"
       "| Search results: 100% |\n"
       "+----+-----------------+\n"
       "|  # | TITLE           |\n"
       "+----+-----------------+\n"
       "| 31 | Cache tips (Go) |\n"
       "|  4 | Cache headers   |\n"
       "+----+-----------------+\n"},
      {"order kept, digits as text",
       {hit(1, "Zeta"), hit(5, "2024"), hit(3, "Alpha (C)")},
       "a",
       snippetsProfile(),
       "+--------------------------+\n"
       "| Search results: a        |\n"
       "+---+-----------+----------+\n"
       "| # | TITLE     | LANGUAGE |\n"
       "+---+-----------+----------+\n"
       "| 1 | Zeta      |          |\n"
       "| 5 | 2024      |          |\n"
       "| 3 | Alpha (C) | C        |\n"
       "+---+-----------+----------+\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(listing(c.hits, c.term, c.profile), c.expected) << c.name;
}

TEST(PrintTable, WritesTheTableToStandardOutput) {
  const std::vector<searchResult> hits{hit(31, "Cache tips"), hit(4, "Cache headers")};
  const feed::itemList feed = feedOf(hits);
  // The text is ASCII, which has the same width in both width modes, so the expected table does
  // not depend on the locale.
  testing::internal::CaptureStdout();
  printTable(listOf(hits, feed), "cache", plainProfile());
  // The table is 22 columns wide, which leaves 18 inside the title box. "Search results: cache"
  // has 21 characters, so "che" moves to a second line.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "+--------------------+\n"
            "| Search results: ca |\n"
            "| che                |\n"
            "+----+---------------+\n"
            "|  # | TITLE         |\n"
            "+----+---------------+\n"
            "| 31 | Cache tips    |\n"
            "|  4 | Cache headers |\n"
            "+----+---------------+\n");
}

}  // namespace
}  // namespace quenby
