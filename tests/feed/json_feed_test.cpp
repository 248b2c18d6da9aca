/*
 * Checks how parseFeed reads JSON feeds, through readFeed, which turns a result into one line of
 * text per item or into a single "FAILED: " line. One table holds bodies that must parse, with the
 * lines they give; another holds bodies that must be refused, with the exact message. A last test
 * feeds extreme nesting. Because success and failure share one list of strings, a plain comparison
 * covers both outcomes.
 */
#include <gtest/gtest.h>

#include "feed_fixture.h"

namespace quenby::feed {
namespace {

using lines = std::vector<std::string>;

TEST(JsonFeed, ItemFields) {
  struct row {
    const char* name;
    // A std::string rather than a literal, since one row joins its body at run time around 400
    // nines.
    std::string body;
    // An empty list means a feed that parsed and held no items; a failure would show as one
    // "FAILED: " line, so the two cannot be confused.
    lines items;
  } rows[] = {
      {"no items member", R"({"version":"https://jsonfeed.org/version/1.1","title":"F"})", {}},
      {"null items", R"({"items":null})", {}},
      {"url, not external_url",
       R"({"items":[{"title":"T","external_url":"http://x/e","url":"http://x/u","tags":["a","b"]}]})",
       {"T <http://x/u> [a] [b]"}},
      {"strings as decoded, untrimmed and with references kept",
       R"({"items":[{"title":" A &amp; B\u00e9 ","url":"rel/path"}]})",
       {" A &amp; B\xC3\xA9  <rel/path>"}},
      {"null and absent members give empty values",
       R"({"items":[{"title":null,"url":null,"tags":null},{}]})",
       {" <>", " <>"}},
      {"a null entry is skipped", R"({"items":[null,{"title":"x"},null]})", {"x <>"}},
      {"member names without regard to case",
       R"({"ITEMS":[{"Title":"t","URL":"u","Tags":["c"]}]})",
       {"t <u> [c]"}},
      {"an exact name wins, wherever it stands",
       R"({"items":[{"title":"exact","Title":"other","TITLE":"third"}]})",
       {"exact <>"}},
      {"an exact items member wins",
       R"({"items":[{"title":"exact"}],"Items":[{"title":"other"}]})",
       {"exact <>"}},
      {"other members are read over",
       R"({"author":{"name":"n","items":[1]},"items":[{"content_html":"<p>","attachments":[{"url":"a"}],"title":"t"}]})",
       {"t <>"}},
      {"white space after the object", "{\"items\":[]}\n\t \r\n", {}},
      {"a byte-order mark before the object, as UTF-8 decoding drops it",
       "\xEF\xBB\xBF {\"items\":[{\"title\":\"t\"}]}",
       {"t <>"}},
      // Escapes of lone surrogates are well-formed JSON; each stands for U+FFFD, a pair for
      // its character.
      {"lone surrogate escapes",
       R"({"items":[{"title":"a\ud83d","url":"\uDC00b","tags":["\ud83d\ude00","\ud800\u0041"]}]})",
       {"a\xEF\xBF\xBD <\xEF\xBF\xBD"
        "b> [\xF0\x9F\x98\x80] [\xEF\xBF\xBD"
        "A]"}},
      {"an escaped backslash before u is no escape",
       R"({"items":[{"title":"\\ud800"}]})",
       {"\\ud800 <>"}},
      {"numbers beyond the range of a double are read over",
       "{\"n\":[1e400,-2.5E+999," + std::string(400, '9') + "],\"items\":[{\"title\":\"t\"}]}",
       {"t <>"}},
  };
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), r.items) << r.name;
}

// The offsets pin down where an error is noticed. A string, number or boolean of the wrong type is
// reported just past its last byte: in {"items":[{"title":5}]} the 5 is byte 19 and the offset is
// 20. A wrong object is reported at its opening brace, stray text and invalid bytes at their own
// position.
TEST(JsonFeed, Failures) {
  struct row {
    const char* name;
    std::string body;
    // The excerpt after "near" starts 20 bytes before the offset, or at the first byte when fewer
    // precede it: offset 24 starts it at byte 4. A line break in it is shown as \x0a, while the
    // byte E9 and a byte-order mark appear unchanged.
    std::string error;
  } rows[] = {
      {"title of the wrong type", R"({"items":[{"title":5}]})",
       R"(JSON error at offset 20: "title" is a number, not a string near "{"items":[{"title":5}]}")"},
      {"a title that is a number beyond the range of a double", R"({"items":[{"title":1e400}]})",
       R"(JSON error at offset 24: "title" is a number, not a string near "ems":[{"title":1e400}]}")"},
      {"tags not an array", R"({"items":[{"tags":"a"}]})",
       R"(JSON error at offset 21: "tags" is a string, not an array near ""items":[{"tags":"a"}]}")"},
      {"a tag not a string", R"({"items":[{"tags":[true]}]})",
       R"(JSON error at offset 23: a tag is a boolean, not a string near "tems":[{"tags":[true]}]}")"},
      {"items an object", R"({"items":{}})",
       R"(JSON error at offset 9: "items" is an object, not an array near "{"items":{}}")"},
      {"an item not an object", R"({"items":["x"]})",
       R"(JSON error at offset 13: an item is a string, not an object near "{"items":["x"]}")"},
      {"text after the object", "{\"items\":[]}\n{}",
       R"(JSON error at offset 13: text after the feed object near "{"items":[]}\x0a{}")"},
      {"invalid UTF-8", "{\"items\":[{\"title\":\"caf\xE9\"}]}",
       "JSON error at offset 23: Invalid encoding in string. near "
       "\"tems\":[{\"title\":\"caf\xE9\"}]}\""},
      // After a byte-order mark, offsets still count from the first byte.
      {"a byte-order mark, then a title of the wrong type",
       "\xEF\xBB\xBF{\"items\":[{\"title\":5}]}",
       "JSON error at offset 23: \"title\" is a number, not a string near "
       "\"{\"items\":[{\"title\":5}]}\""},
      {"a byte-order mark, then text after the object", "\xEF\xBB\xBF{}x",
       "JSON error at offset 5: text after the feed object near \"\xEF\xBB\xBF{}x\""},
      {"a second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{}",
       "JSON error at offset 3: Invalid value. near \"\xEF\xBB\xBF\xEF\xBB\xBF{}\""},
  };
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), lines{"FAILED: " + r.error}) << r.name;
}

TEST(JsonFeed, DeepNestingIsReadWithoutRecursion) {
  // The nesting sits in a member that is read over, ahead of the items, so the reader must get
  // through all 200000 levels and back before it reaches the title. One call per level could
  // exhaust the stack here.
  std::string deep = "{\"extra\":" + std::string(200000, '[') + std::string(200000, ']') +
                     ",\"items\":[{\"title\":\"t\"}]}";
  EXPECT_EQ(readFeed(deep), lines{"t <>"});
}

}  // namespace
}  // namespace quenby::feed
