/*
 * Runs small Atom documents through readFeed, which detects the feed kind, parses it and turns
 * each item into one line, and compares those lines with the expected ones. The tables cover which
 * title, link and categories an entry gets; the other tests cover link resolution and the exact
 * error texts. A failed parse also comes back as a line, so results and errors are compared in the
 * same way. The last failure check calls parseAtom directly, since detection would send an rss
 * root elsewhere.
 */
#include <gtest/gtest.h>

#include "feed_fixture.h"

namespace quenby::feed {
namespace {

using lines = std::vector<std::string>;

std::string atom(std::string_view entries) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
         "<title>Feed</title><link href=\"http://example.com/\"/>" +
         std::string(entries) + "</feed>";
}

// References are decoded once by the XML reader: "Q &amp;amp; A" becomes "Q &amp; A" and stays so.
// The first link whose rel is absent, empty or exactly "alternate" is taken, even without an href,
// so a later usable link does not replace it.
TEST(Atom, EntryFields) {
  struct row {
    const char* name;
    std::string body;
    // Lines in the form that shown builds; an entry with neither title nor link reads " <>", the
    // leading space being the separator.
    lines items;
  } rows[] = {
      {"no entries", atom(""), {}},
      {"title by the text rule",
       atom("<entry><title> Q &amp;amp; A </title></entry>"),
       {"Q &amp; A <>"}},
      {"typed text title",
       atom("<entry><title type=\"TEXT\">a &lt; b</title></entry>"),
       {"a < b <>"}},
      {"xhtml title",
       atom("<entry><title type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">A "
            "<b>B</b></div></title></entry>"),
       {"A <b>B</b> <>"}},
      {"html title",
       atom("<entry><title type=\"html\">A &amp;amp; B &lt;i&gt;x&lt;/i&gt;</title></entry>"),
       {"A &amp; B <i>x</i> <>"}},
      {"later title replaces", atom("<entry><title>1</title><title>2</title></entry>"), {"2 <>"}},
      {"first link without rel",
       atom("<entry><link rel=\"self\" href=\"http://x/self\"/><link href=\"http://x/alt\"/>"
            "<link href=\"http://x/second\"/></entry>"),
       {" <http://x/alt>"}},
      {"empty rel counts as alternate",
       atom("<entry><link rel=\"\" href=\"http://x/e\"/></entry>"),
       {" <http://x/e>"}},
      {"alternate exactly",
       atom("<entry><link rel=\"Alternate\" href=\"http://x/no\"/>"
            "<link rel=\"alternate\" href=\"http://x/yes\"/></entry>"),
       {" <http://x/yes>"}},
      {"only self links", atom("<entry><link rel=\"self\" href=\"http://x/s\"/></entry>"), {" <>"}},
      {"alternate link without href",
       atom("<entry><link/><link href=\"http://x/later\"/></entry>"),
       {" <>"}},
      {"link content is ignored", atom("<entry><link>http://x/content</link></entry>"), {" <>"}},
      {"categories: label, else term",
       atom("<entry><category term=\"t\" label=\"Label\"/><category term=\"t2\"/>"
            "<category label=\"\" term=\"t3\"/><category>content</category></entry>"),
       {" <> [Label] [t2] [t3] []"}},
      {"attribute values decoded by the XML reader",
       atom("<entry><category term=\"a&amp;b &lt; &eacute;\"/></entry>"),
       {" <> [a&b < &eacute;]"}},
      {"extension elements are not entry fields",
       atom("<entry xmlns:media=\"http://search.yahoo.com/mrss/\"><media:title>m</media:title>"
            "<title>t</title></entry>"),
       {"t <>"}},
      {"entries only as children of the root",
       atom("<entry><title>a</title></entry><source><entry><title>no</title></entry></source>"),
       {"a <>"}},
  };
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), r.items) << r.name;
}

// Each base resolves against the one around it: feed.atom plus "2024/" gives /blog/2024/, and
// "post" then lands beneath that. The second entry's empty href yields the feed's base itself,
// which also shows that the first entry's base has ended.
TEST(Atom, XmlBaseReachesLinks) {
  std::string body =
      "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:base=\"http://example.com/blog/feed.atom\">"
      "<entry xml:base=\"2024/\"><link href=\"post\"/></entry>"
      "<entry><link href=\"\"/></entry>"
      "<entry><link xml:base=\"http://other.org/\" href=\"p\"/></entry></feed>";
  // The parentheses around the list keep the macro from splitting it at its commas.
  EXPECT_EQ(readFeed(body),
            (lines{" <http://example.com/blog/2024/post>", " <http://example.com/blog/feed.atom>",
                   " <http://other.org/p>"}));
}

TEST(Atom, Failures) {
  EXPECT_EQ(readFeed(atom("<entry><link href=\"http://[::1\"/></entry>")),
            lines{"FAILED: parse \"http://[::1\": invalid URL (cut off)"});
  EXPECT_EQ(readFeed("<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<entry><title>x</title>"),
            lines{"FAILED: XML syntax error on line 2: unexpected EOF"});
  EXPECT_EQ(readFeed(atom("<entry><title>x</title>")),
            lines{"FAILED: XML syntax error on line 1: element <entry> closed by </feed>"});
  // This one succeeds: a root without the Atom namespace is accepted, and text directly inside it
  // is passed over.
  EXPECT_EQ(readFeed("<feed>text<entry/></feed>"), lines{" <>"});
  // The Atom reader expects its root; handed another document it says what it found.
  EXPECT_EQ(shown(parseAtom("<?xml version='1.0'?>\n<rss/>")),
            lines{"FAILED: Expected Space:* Name:feed Event:StartTag but got Space: Name:rss "
                  "Event:StartTag at offset: 28"});
}

}  // namespace
}  // namespace quenby::feed
