// Hostile feeds, generated at test time: deep nesting, huge items lists, huge titles, many
// attributes, NUL bytes and invalid UTF-8, all read by parseFeed; and very long search terms.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/feed_search.h"
#include "feed/feed.h"
#include "repeat.h"

namespace quenby {
namespace {

using namespace std::string_literals;

using robustness::repeat;

std::string rss(std::string_view items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"s + std::string(items) +
         "</channel></rss>";
}

// Each attribute brings its own leading blank, so the result goes straight after a tag name. The
// index keeps the names distinct: "a" and 2 give ` a0="v" a1="v"`, and "xmlns:p" declares the
// prefixes p0, p1 and so on.
std::string manyAttributes(std::string_view name, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += ' ';
    out += name;
    out += std::to_string(i);
    out += "=\"v\"";
  }
  return out;
}

// A case expects either a reading or a failure, and errorStart decides which. The body is a
// function, so each large input is built only when its turn comes.
struct feedCase {
  const char* name;
  std::function<std::string()> body;
  size_t items;                     // when the feed reads
  // May hold fewer titles than the feed has items, but never more, as the test indexes the items
  // by it.
  std::vector<std::string> titles;  // of the first items
  std::string errorStart = {};      // when not empty: the failure's text starts so
};

const feedCase feedCases[] = {
    {"1,000,000 nested elements inside an item",
     [] {
       // The second item shows that reading finds its way back to the right level after the deep
       // one.
       return rss("<item><title>deep</title>" + repeat("<x>", 1'000'000) +
                  repeat("</x>", 1'000'000) + "</item><item><title>after</title></item>");
     },
     2,
     {"deep", "after"}},
    {"1,000,000 nested elements in a title, kept as written",
     [] {
       // The expected title is the markup itself: 3,000,000 bytes of start tags, the letter and
       // 4,000,000 bytes of end tags.
       return rss("<item><title>" + repeat("<b>", 1'000'000) + "t" + repeat("</b>", 1'000'000) +
                  "</title></item>");
     },
     1,
     {repeat("<b>", 1'000'000) + "t" + repeat("</b>", 1'000'000)}},
    {"1,000,000 nested elements left open",
     [] { return "<rss><channel><item><title>t</title></item>" + repeat("<x>", 1'000'000); },
     0,
     {},
     "XML syntax error on line 1: "},
    {"1,000,000 nested arrays in a JSON Feed item",
     [] {
       return R"({"items":[{"title":"deep","x":)" + repeat("[", 1'000'000) +
              repeat("]", 1'000'000) + R"(},{"title":"after"}]})";
     },
     2,
     {"deep", "after"}},
    {"1,000,000 nested arrays never closed in a JSON Feed",
     [] { return R"({"items":[)" + repeat("[", 1'000'000); },
     0,
     {},
     "Failed to detect feed type"},
    {"1,000,000 empty RSS items",
     [] { return rss(repeat("<item/>", 1'000'000)); },
     1'000'000,
     {"", ""}},
    {"1,000,000 empty RSS 1.0 items beside the channel",
     [] {
       return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
              "xmlns=\"http://purl.org/rss/1.0/\"><channel/>" +
              repeat("<item></item>", 1'000'000) + "</rdf:RDF>";
     },
     1'000'000,
     {"", ""}},
    {"1,000,000 empty Atom entries",
     [] {
       return "<feed xmlns=\"http://www.w3.org/2005/Atom\">" + repeat("<entry/>", 1'000'000) +
              "</feed>";
     },
     1'000'000,
     {"", ""}},
    {"1,000,000 empty JSON Feed items",
     [] { return R"({"items":[{})" + repeat(",{}", 999'999) + "]}"; },
     1'000'000,
     {"", ""}},
    {"100,000 attributes on an item",
     [] { return rss("<item" + manyAttributes("a", 100'000) + "><title>t</title></item>"); },
     1,
     {"t"}},
    {"100,000 namespace declarations on the root",
     [] {
       // Numbering starts at 0, so p99999 is the last prefix declared. Its title belongs to
       // another namespace and comes first, yet the item's title must be "t".
       return "<rss" + manyAttributes("xmlns:p", 100'000) +
              "><channel><item><p99999:title>x</p99999:title><title>t</title></item></channel>"
              "</rss>";
     },
     1,
     {"t"}},
    {"100,000 attributes of the same name on an item",
     [] { return rss("<item" + repeat(" a=\"v\"", 100'000) + "><title>t</title></item>"); },
     1,
     {"t"}},
    {"NUL byte in an RSS title",
     [] { return rss("<item><title>a\0b</title></item>"s); },
     0,
     {},
     "XML syntax error on line 1: "},
    {"invalid UTF-8 in an RSS title",
     [] {
       // The literal is split because a hex escape takes every hex digit after it: unsplit, the
       // "b" would become part of \x80.
       return rss(
           "<item><title>a\xff\xc0\x80"
           "b</title></item>");
     },
     0,
     {},
     "XML syntax error on line 1: "},
    // Recognition passes over these bytes; reading starts from the first byte all the same.
    {"NUL bytes and invalid UTF-8 before the root",
     [] { return "\0\xff<rss/>"s; },
     0,
     {},
     "XML syntax error on line 1: "},
    {"escaped NUL in a JSON Feed title",
     [] { return R"({"items":[{"title":"a\u0000b"}]})"s; },
     1,
     {"a\0b"s}},
    {"raw NUL in a JSON Feed title",
     [] { return "{\"items\":[{\"title\":\"a\0b\"}]}"s; },
     0,
     {},
     "Failed to detect feed type"},
};

TEST(HostileFeed, ReadsOrFailsWithOneLine) {
  for (const feedCase& c : feedCases) {
    SCOPED_TRACE(c.name);
    // The text is a temporary gone after this statement, so the result has to own whatever its
    // items refer to.
    const feed::feedResult result = feed::parseFeed(c.body());
    if (!c.errorStart.empty()) {
      ASSERT_FALSE(result.ok);
      EXPECT_EQ(result.error.substr(0, c.errorStart.size()), c.errorStart) << result.error;
      EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
      EXPECT_TRUE(result.items.empty());
      continue;
    }
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.items.size(), c.items);
    // Comparing inside EXPECT_TRUE keeps titles of millions of bytes out of a failure message.
    for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_TRUE(result.items[i].title == c.titles[i]);
  }
}

// Numbers run backwards through the feed: of 1,000,000 items the first has id 1,000,000 and the
// last has id 1.
TEST(HostileFeed, MillionItemsAreNumberedAndSearched) {
  const feed::feedResult result =
      feed::parseFeed(rss(repeat("<item/>", 999'998) + "<item><title>Last but one</title></item>" +
                          "<item><title>Last (Lua)</title><category>end</category></item>"));
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.items.size(), 1'000'000u);

  const searchOutcome last = searchFeed(result.items, "1");
  ASSERT_TRUE(last.selected);
  EXPECT_EQ(last.selected->title, "Last (Lua)");
  const searchOutcome first = searchFeed(result.items, "1000000");
  ASSERT_TRUE(first.selected);
  EXPECT_EQ(first.selected->id, 1'000'000);
  EXPECT_EQ(searchFeed(result.items, "LAST").hits.size(), 2u);
  // An empty term selects nothing special and lists every item, those with empty titles included.
  EXPECT_EQ(searchFeed(result.items, "").hits.size(), 1'000'000u);
}

// A term of 10,000 characters: as text it is searched like any other, and as a number with
// leading zeros it still selects an item.
TEST(HostileSearch, TermsOfTenThousandCharacters) {
  const std::string a = repeat("a", 10'000);
  // The items view these texts.
  const std::string title3 = "x" + a + "y", category2 = repeat("A", 10'000);
  // Holds 10,000 two-byte umlauts, then 10,000 bytes that are invalid in UTF-8, so one item serves
  // both the case-folding and the U+FFFD case.
  const std::string title1 = repeat("\xc3\xa4", 10'000) + repeat("\xfe", 10'000);
  // Ids count down to 1 at the end of the list, hence title3 first and title1 last.
  const feed::itemList items = {
      {title3, "https://a.example/3", {}},
      {"short", "https://a.example/2", {category2}},
      {title1, "https://a.example/1", {}},
  };
  struct termCase {
    const char* name;
    std::string term;
    std::vector<int64_t> hits;  // ids, or the one selected item
  };
  // Expected ids stand in list order, so a match in items 3 and 2 is {3, 2}. The longest run of
  // letters in a field is 10,000, which 10,001 must miss.
  const termCase cases[] = {
      {"letters found in a title and a category", a, {3, 2}},
      {"capitals found in a title and a category", repeat("A", 10'000), {3, 2}},
      {"one more letter than any field holds", a + "a", {}},
      {"capital umlauts found in lower case", repeat("\xc3\x84", 10'000), {1}},
      {"invalid bytes match other invalid bytes as U+FFFD", repeat("\xff", 10'000), {1}},
      {"a number with 9,999 leading zeros", repeat("0", 9'999) + "2", {2}},
      {"a number beyond 64 bits is text", repeat("9", 10'000), {}},
      {"a sign and 9,999 zeros", std::string("-").append(9'999, '0'), {}},
  };
  for (const termCase& c : cases) {
    SCOPED_TRACE(c.name);
    const searchOutcome outcome = searchFeed(items, c.term);
    std::vector<int64_t> ids;
    // The selected item and the hits go into one list, so a term that both selected item 2 and
    // listed it would give {2, 2} and fail.
    if (outcome.selected) ids.push_back(outcome.selected->id);
    ids.insert(ids.end(), outcome.hits.ids.begin(), outcome.hits.ids.end());
    EXPECT_EQ(ids, c.hits);
  }
}

}  // namespace
}  // namespace quenby
