/*
 * Exercises RSS and RDF documents through readFeed, from detection to the finished item lines. The
 * tables cover the fields of one item, the choice and order of items, character set conversion and
 * error texts; separate tests cover xml:base, very deep markup and root names. Most bodies in the
 * field table go through the rss helper, while tests about the surrounding structure spell out the
 * whole document.
 */
#include <gtest/gtest.h>

#include "feed_fixture.h"

namespace quenby::feed {
namespace {

using lines = std::vector<std::string>;

// The channel gets a title of its own, so a row for an untitled item would show "Feed" if the
// channel's title were used for it.
std::string rss(std::string_view items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed</title>" +
         std::string(items) + "</channel></rss>";
}

// A later title or link replaces the earlier one even when it is empty, so "l1" followed by an
// empty link leaves no link. An href counts only when the link element has no content. The first
// dc:title fills in for a blank title, and the text of its child elements is left out.
TEST(Rss, ItemFields) {
  struct row {
    const char* name;
    std::string body;
    // Categories come out grouped by source and not in document order: category elements, then the
    // first itunes:keywords split at commas, then dc:subject. Pieces are neither trimmed nor
    // dropped, so "a,,b," gives a, empty, b, empty, whereas a blank keywords value gives none.
    lines items;
  } rows[] = {
      {"empty channel", rss(""), {}},
      {"title, link and categories",
       rss("<item><title>A &amp; B</title><link> http://x/1 </link>"
           "<category domain=\"d\">c1</category><category/></item>"),
       {"A & B <http://x/1> [c1] []"}},
      {"later title and link replace earlier ones",
       rss("<item><title>one</title><title>two</title><link>l1</link><link></link></item>"),
       {"two <>"}},
      {"markup in a title stays as written",
       rss("<item><title>a <b>bold</b> c</title></item>"),
       {"a <b>bold</b> c <>"}},
      {"escaped markup is unescaped once",
       rss("<item><title>&lt;b&gt;x&amp;lt;</title></item>"),
       {"<b>x&lt; <>"}},
      {"an empty link with href",
       rss("<item><link href=\"http://x/h\"/></item>"),
       {" <http://x/h>"}},
      {"an empty link with an href that needs escaping",
       rss("<item><link href=\"http://x/a b\"></link></item>"),
       {" <http://x/a%20b>"}},
      {"link content wins over href",
       rss("<item><link href=\"http://x/h\">http://x/c</link></item>"),
       {" <http://x/c>"}},
      {"blank title falls back to dc:title",
       rss("<item xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><title>  </title>"
           "<dc:title> DC <x>not this</x>&amp; <![CDATA[<raw>]]></dc:title>"
           "<dc:title>second</dc:title></item>"),
       {"DC & <raw> <>"}},
      {"dc:title does not replace a title",
       rss("<item xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>DC</dc:title>"
           "<title>T</title></item>"),
       {"T <>"}},
      {"five categories in order",
       rss("<item xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
           "<dc:subject>subject</dc:subject><itunes:keywords>one, two</itunes:keywords>"
           "<category>c1</category><category>c2</category>"
           "<itunes:keywords>ignored</itunes:keywords></item>"),
       {" <> [c1] [c2] [one] [ two] [subject]"}},
      {"empty keyword pieces, an empty keywords value adds nothing",
       rss("<item xmlns:itunes=\"urn:any\"><itunes:keywords>a,,b,</itunes:keywords></item>"
           "<item xmlns:itunes=\"urn:any\"><itunes:keywords> </itunes:keywords></item>"),
       {" <> [a] [] [b] []", " <>"}},
      // The Dublin Core namespace gives "dc" whatever the document calls it; an extension
      // element named "title" never sets the title.
      {"dc by namespace, not by the document's prefix",
       rss("<item xmlns:dca=\"http://purl.org/dc/elements/1.1/\" xmlns:media=\"urn:m\">"
           "<media:title>no</media:title><dca:subject>s</dca:subject></item>"),
       {" <> [s]"}},
      {"a prefix used without a declaration stays as written",
       rss("<item><dc:subject>s</dc:subject><DC:subject>t</DC:subject></item>"),
       {" <> [s]"}},
      {"content and rdf prefixes are ordinary",
       rss("<item xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">"
           "<content:title>C</content:title></item>"),
       {"C <>"}},
      {"names compared lower-cased",
       rss("<ITEM><Title>Up</Title><LINK>l</LINK></ITEM>"),
       {"Up <l>"}},
      {"nested items are not items",
       rss("<item><title>outer</title><item><title>inner</title></item></item>"),
       {"outer <>"}},
      {"non-ASCII titles",
       rss("<item><title>Ma\xC3\xB1"
           "ana &#x2014; &#8220;x&#8221;</title></item>"),
       {"Ma\xC3\xB1"
        "ana \xE2\x80\x94 \xE2\x80\x9Cx\xE2\x80\x9D <>"}},
  };
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), r.items) << r.name;
}

// Items count only as direct children of the channel or, under an RDF root, of the root. With
// several channels the last one replaces the others. Root-level items follow the channel's, so r1
// comes after c1 although it is written first.
TEST(Rss, WhichItemsAndInWhichOrder) {
  struct row {
    const char* name;
    std::string body;
    lines items;
  } rows[] = {
      {"only the last channel",
       "<rss><channel><item><title>a</title></item></channel>"
       "<channel><item><title>b</title></item><item><title>c</title></item></channel></rss>",
       {"b <>", "c <>"}},
      {"RDF root: channel items, then root-level items",
       "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
       " xmlns=\"http://purl.org/rss/1.0/\"><item><title>r1</title></item>"
       "<channel><title>F</title><item><title>c1</title></item></channel>"
       "<item rdf:about=\"x\"><title>r2</title><link>http://x/r2</link></item></rdf:RDF>",
       {"c1 <>", "r1 <>", "r2 <http://x/r2>"}},
      {"RSS in a default namespace reads like one without",
       "<rss xmlns=\"http://backend.userland.com/rss2\"><channel><item><title>t</title></item>"
       "</channel></rss>",
       {"t <>"}},
      {"RSS elements under a declared prefix are extension elements",
       "<rss xmlns:r=\"urn:r\"><channel><r:item><title>t</title></r:item></channel></rss>",
       {}},
      {"items outside the channel and root",
       "<rss><channel><image><item><title>no</title></item></image></channel></rss>",
       {}},
  };
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), r.items) << r.name;
}

// Expected lines are UTF-8 whatever the input: in windows-1252 the byte 0x80 is the euro sign and
// becomes E2 82 AC. A label that cannot be used already fails at detection, hence the general
// message and not an XML error.
TEST(Rss, DeclaredCharacterSets) {
  struct row {
    const char* name;
    // Some literals are split after a hex escape because the escape takes in every hex digit that
    // follows; "\x93" joined to "Caf" would swallow all three letters.
    std::string body;
    lines items;
  } rows[] = {
      {"windows-1252",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><item>"
       "<title>\x93"
       "Caf\xE9\x94 \x80 5</title></item></channel></rss>",
       {"\xE2\x80\x9C"
        "Caf\xC3\xA9\xE2\x80\x9D \xE2\x82\xAC 5 <>"}},
      {"ISO-8859-1 after a blank line",
       "\n<?xml version='1.0' encoding='ISO-8859-1'?>\n<rss><channel><item>"
       "<title>S\xE3o Jo\xE3o</title><category>Pa\xEDs</category></item></channel></rss>",
       {"S\xC3\xA3o Jo\xC3\xA3o <> [Pa\xC3\xADs]"}},
      {"UTF-8 BOM and blank lines",
       "\xEF\xBB\xBF\n\n<?xml version='1.0'?><rss><channel><item>"
       "<title>\xC3\xA9t\xC3\xA9</title></item></channel></rss>",
       {"\xC3\xA9t\xC3\xA9 <>"}},
      {"unknown label",
       "<?xml version='1.0' encoding='x-unknown'?><rss><channel></channel></rss>",
       {"FAILED: Failed to detect feed type"}},
      {"UTF-16 label",
       "<?xml version='1.0' encoding='utf-16'?><rss/>",
       {"FAILED: Failed to detect feed type"}},
  };
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), r.items) << r.name;
}

// One bad URL attribute fails the whole feed, even on an element such as enclosure that supplies
// no item field.
TEST(Rss, Failures) {
  struct row {
    const char* name;
    std::string body;
    std::string error;
  } rows[] = {
      {"truncated", "<rss><channel><item><title>cut off",
       "XML syntax error on line 1: unexpected EOF"},
      {"truncated on a later line", "<rss>\n<channel>\n<item>\n",
       "XML syntax error on line 4: unexpected EOF"},
      {"invalid UTF-8", "<rss><channel><item><title>caf\xE9</title></item></channel></rss>",
       "XML syntax error on line 1: invalid UTF-8"},
      {"illegal character", "<rss><channel>\n<item><title>\x0B</title></item></channel></rss>",
       "XML syntax error on line 2: illegal character code U+000B"},
      {"end tag without its start", "<rss><channel></item></channel></rss>",
       "XML syntax error on line 1: element <channel> closed by </item>"},
      {"URL attribute that does not parse",
       "<rss><channel><item><enclosure url=\"x\" src=\"http://[x\"/></item></channel></rss>",
       "parse \"http://[x\": invalid URL at \"x\""},
      {"URL attribute on a channel child",
       "<rss><channel><atom:link xmlns:atom=\"http://www.w3.org/2005/Atom\" href=\"http://[\"/>"
       "</channel></rss>",
       "parse \"http://[\": invalid URL (cut off)"},
      // Text before the root element is no place for character data.
      {"character data before the root", "<!-- c -->junk<rss></rss>",
       "Expected Space:* Name:rss Event:StartTag but got Space: Name: Event:Text at offset: 14"
       " or Expected Space:* Name:rdf Event:StartTag but got Space: Name: Event:Text at offset: "
       "14"},
  };
  // A failure yields exactly one line, so a parse that returned items before the error would not
  // match.
  for (const row& r : rows) EXPECT_EQ(readFeed(r.body), lines{"FAILED: " + r.error}) << r.name;
}

// The first item's base is /feed/ plus "items/", which puts "one" at /feed/items/one. A leading
// slash keeps only the scheme and host, so "/two" drops /feed/.
TEST(Rss, XmlBaseAppliesToHrefAttributes) {
  std::string body =
      "<rss xml:base=\"http://example.com/feed/\"><channel><item xml:base=\"items/\">"
      "<link href=\"one\"/></item><item><link href=\"/two\"></link></item>"
      // A sibling's own xml:base ends with it.
      "<item><guid xml:base=\"http://other.org/\" src=\"g\"/><link href=\"three\"/></item>"
      "</channel></rss>";
  EXPECT_EQ(readFeed(body),
            (lines{" <http://example.com/feed/items/one>", " <http://example.com/two>",
                   " <http://example.com/feed/three>"}));
}

TEST(Rss, DeepMarkupInsideAnItemIsReadWithoutRecursion) {
  // Deep enough that handling each level in its own call would be likely to overflow the stack.
  constexpr size_t n = 200000;
  std::string deep;
  for (size_t i = 0; i < n; ++i) deep += "<b>";
  for (size_t i = 0; i < n; ++i) deep += "</b>";
  // The same markup is used twice because it takes two routes: under description it does not reach
  // the output, while in the title it must come back exactly as written, with all its tags.
  EXPECT_EQ(readFeed(rss("<item><description>" + deep + "</description><title>t" + deep +
                         "</title></item>")),
            lines{"t" + deep + " <>"});
}

TEST(Rss, RootNamesAreComparedLowerCasedWithoutPrefix) {
  // An empty item is still an item; it has no title or link and reads " <>".
  EXPECT_EQ(readFeed("<RSS><channel><item/></channel></RSS>"), lines{" <>"});
  // The prefix is bound to an arbitrary namespace, so the root is recognised by its local name
  // alone. The item is found directly under the root, with no channel present.
  EXPECT_EQ(readFeed("<x:RDF xmlns:x='urn:x'><item/></x:RDF>"), lines{" <>"});
}

}  // namespace
}  // namespace quenby::feed
