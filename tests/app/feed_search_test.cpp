#include "app/feed_search.h"

#include <gtest/gtest.h>

using quenby::parseItemNumber;
using quenby::searchFeed;
using quenby::feed::feedItem;

namespace {

// Five items: the first in feed order is number 5, the last number 1.
const quenby::feed::itemList five = {
    {"Reverse a list (Bash)", "https://s/5", {"shell"}},
    {"List tables (SQL)", "https://s/4", {"databases", "Listing"}},
    {"\xC3\x84RGER mit Umlauten", "https://s/3", {}},
    {"Sort a map (Lua)", "https://s/2", {"lua", "SORTING"}},
    {"Item 42 of the year", "https://s/1", {"x", "y"}},
};

std::vector<int64_t> ids(const quenby::searchOutcome& outcome) {
  std::vector<int64_t> out;
  if (outcome.selected) out.push_back(outcome.selected->id);
  out.insert(out.end(), outcome.hits.ids.begin(), outcome.hits.ids.end());
  return out;
}

}  // namespace

TEST(ItemNumber, OnlySignedAsciiDigitsWithinSixtyFourBits) {
  struct Case {
    const char* term;
    std::optional<int64_t> value;
  } cases[] = {
      {"3", 3},
      {"+3", 3},
      {"003", 3},
      {"-0", 0},
      {"-1", -1},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-3", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"3.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"1,000", std::nullopt},
      {"\xD9\xA3", std::nullopt},  // Arabic-Indic digit three
  };
  for (const Case& c : cases) EXPECT_EQ(parseItemNumber(c.term), c.value) << '"' << c.term << '"';
}

TEST(FeedSearch, TermsAndWhatTheySelect) {
  struct Case {
    const char* term;
    std::vector<int64_t> expected;  // a lone id is the item shown as a snippet
    bool snippet;
  } cases[] = {
      {"1", {1}, true},  // the last item
      {"5", {5}, true},  // the first item
      {"+3", {3}, true},
      {"003", {3}, true},
      {"-0", {}, false},
      {"0", {}, false},
      {"-1", {}, false},
      {"6", {}, false},
      {"42", {}, false},                    // a number is never searched as text
      {"99999999999999999999", {}, false},  // out of range: text, and no title holds it
      {"list", {5, 4}, false},              // title hits in feed order, numbers descending
      {"LIST", {5, 4}, false},              // case-insensitive
      {"\xC3\xA4rger", {3}, true},          // non-ASCII letters compared in lower case
      {"sorting", {2}, true},               // a category-only hit is a single hit
      {"listing", {4}, true},               // title or category: one hit per item
      {"(sql)", {4}, true},
      {"", {5, 4, 3, 2, 1}, false},  // the empty term is in every text
      {" 3", {}, false},             // not a number, and no text holds it
      {"nothing here", {}, false},
      {"https", {}, false},  // links are not searched
  };
  for (const Case& c : cases) {
    const quenby::searchOutcome outcome = searchFeed(five, c.term);
    EXPECT_EQ(ids(outcome), c.expected) << '"' << c.term << '"';
    EXPECT_EQ(outcome.selected.has_value(), c.snippet) << '"' << c.term << '"';
  }
}

TEST(FeedSearch, HitsCarryTitleAndLinkUnchanged) {
  const quenby::searchOutcome outcome = searchFeed(five, "list");
  ASSERT_EQ(outcome.hits.size(), 2u);
  EXPECT_EQ(outcome.hits[1].title, "List tables (SQL)");
  EXPECT_EQ(outcome.hits[1].link, "https://s/4");
  const quenby::searchOutcome numbered = searchFeed(five, "3");
  EXPECT_EQ(numbered.selected->title, "\xC3\x84RGER mit Umlauten");
  EXPECT_EQ(numbered.selected->link, "https://s/3");
}

TEST(FeedSearch, InvalidBytesAreComparedAsReplacementCharacters) {
  const quenby::feed::itemList feed = {{"bad \xFF byte", "", {}}, {"ok", "", {}}};
  EXPECT_EQ(ids(searchFeed(feed, "\xEF\xBF\xBD")), std::vector<int64_t>{2});
  EXPECT_EQ(ids(searchFeed(feed, "\xFF")), std::vector<int64_t>{2});  // the term too
}

TEST(FeedSearch, EmptyFeedFindsNothingInEitherMode) {
  for (const char* term : {"1", "", "x"}) {
    const quenby::searchOutcome outcome = searchFeed({}, term);
    EXPECT_FALSE(outcome.selected);
    EXPECT_TRUE(outcome.hits.empty());
  }
  EXPECT_EQ(ids(searchFeed({{"only", "", {}}}, "")), std::vector<int64_t>{1});  // one item: snippet
}
