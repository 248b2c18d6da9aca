/*
 * Drives the pull reader through whole documents and checks the events, namespaces, positions and
 * errors it reports. A reader is started on a document, and repeated calls to next overwrite one
 * event until endDocument arrives or next returns false. Tests that need only the sequence flatten
 * it into strings with a helper; the others step by hand, because questions about prefixes or
 * depth are answered for the reader's current position. Decoding of references is tested
 * separately, since events carry raw text.
 */
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenby::xml {
namespace {

// The events of a document, one short line each: "StartTag space|name", "Text data", ...
std::vector<std::string> events(std::string_view doc, std::string* error = nullptr) {
  reader r = startReading(doc);
  event e;
  std::vector<std::string> out;
  // Two ways out: next returns false on malformed input, leaving a list without EndDocument, or
  // the break below ends the loop once EndDocument has been recorded.
  while (next(r, e)) {
    std::string line(eventName(e.kind));
    switch (e.kind) {
      case eventKind::startTag:
      case eventKind::endTag:
        line.append(" ").append(e.space).append("|").append(e.name);
        break;
      case eventKind::processingInstruction:
        line.append(" ").append(e.name).append("|").append(e.data);
        break;
      case eventKind::startDocument:
      case eventKind::endDocument:
        break;
      default:
        // Text, comments, directives and ignorable white space carry their content in data and
        // have no name to show.
        line.append(" ").append(e.data);
    }
    out.push_back(line);
    if (e.kind == eventKind::endDocument) break;
  }
  if (error) *error = r.error;
  return out;
}

// The ">" inside the quoted entity value and the one inside the comment must not end the DOCTYPE.
// An empty element yields both a start and an end event, and a CDATA section gives a Text event of
// its own instead of joining the "x" before it.
TEST(XmlReader, EventsOfASmallDocument) {
  std::string doc =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY x \"a>b\"> <!-- > -->]>"
      "<rss><!--c--><?pi data?><t a='1'/>x<![CDATA[<y>]]></rss>";
  EXPECT_EQ(events(doc), (std::vector<std::string>{
                             "StartDocument",
                             "ProcessingInstruction xml|version=\"1.0\"",
                             "IgnorableWhitespace \n",
                             "Directive DOCTYPE rss [<!ENTITY x \"a>b\"> <!-- > -->]",
                             "StartTag |rss",
                             "Comment c",
                             "ProcessingInstruction pi|data",
                             "StartTag |t",
                             "EndTag |t",
                             "Text x",
                             "Text <y>",
                             "EndTag |rss",
                             "EndDocument",
                         }));
}

// A prefix may be used on the very tag that declares it, as a:root does. The default namespace
// reaches <child/> by inheritance, xmlns='' switches it off for <z>, and the xml prefix works
// without a declaration.
TEST(XmlReader, ResolvesNamespaces) {
  std::string doc =
      "<a:root xmlns:a='urn:a' xmlns='urn:default'><child/><a:x/><undeclared:y/>"
      "<z xmlns=''/><xml:w/></a:root>";
  EXPECT_EQ(events(doc),
            (std::vector<std::string>{
                "StartDocument", "StartTag urn:a|root", "StartTag urn:default|child",
                "EndTag urn:default|child", "StartTag urn:a|x", "EndTag urn:a|x",
                // an undeclared prefix stays as written
                "StartTag undeclared|y", "EndTag undeclared|y", "StartTag |z", "EndTag |z",
                "StartTag " + std::string(xmlNamespace) + "|w",
                "EndTag " + std::string(xmlNamespace) + "|w", "EndTag urn:a|root", "EndDocument"}));
}

TEST(XmlReader, AttributesKeepTheirRawValueAndNamespace) {
  reader r = startReading("<r xmlns:p='urn:p' p:a=\"1 &amp; &foo; &\" b='x'/>");
  event e;
  ASSERT_TRUE(next(r, e));
  // The first event is StartDocument, so the start tag is the second.
  ASSERT_TRUE(next(r, e));
  ASSERT_EQ(e.kind, eventKind::startTag);
  // The lookup goes by the local name: the attribute is written p:a but found as "a", with its
  // namespace in space.
  const attribute* a = findAttribute(e, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->space, "urn:p");
  EXPECT_EQ(a->raw, "1 &amp; &foo; &");
  EXPECT_EQ(decodeAttribute(a->raw), "1 & &foo; &");
  ASSERT_NE(findAttribute(e, "b"), nullptr);
  // An attribute without a prefix has no namespace.
  EXPECT_EQ(findAttribute(e, "b")->space, "");
  EXPECT_EQ(findAttribute(e, "c"), nullptr);
}

TEST(XmlReader, DeclaredPrefixFollowsScope) {
  reader r = startReading("<r xmlns:a='urn:x'><s xmlns:a='urn:y' xmlns='urn:x'><t/></s></r>");
  event e;
  std::string_view prefix;
  ASSERT_TRUE(next(r, e) && next(r, e));  // <r>
  ASSERT_TRUE(declaredPrefix(r, "urn:x", prefix));
  EXPECT_EQ(prefix, "a");
  ASSERT_TRUE(next(r, e) && next(r, e));  // <s>, <t>
  // "a" now names urn:y; urn:x is the default namespace.
  ASSERT_TRUE(declaredPrefix(r, "urn:x", prefix));
  // An empty prefix with a true result means the default namespace; a namespace that no prefix
  // names gives false instead.
  EXPECT_EQ(prefix, "");
  ASSERT_TRUE(declaredPrefix(r, "urn:y", prefix));
  EXPECT_EQ(prefix, "a");
  EXPECT_FALSE(declaredPrefix(r, "urn:none", prefix));
  ASSERT_TRUE(next(r, e) && next(r, e) && next(r, e));  // </t>, </s>, </r>
  // The declarations of <r> are still in force while its own end tag is the current event.
  ASSERT_TRUE(declaredPrefix(r, "urn:x", prefix));
  EXPECT_EQ(prefix, "a");
}

TEST(XmlReader, HiddenDeclarationsComeBackWhenTheInnerOnesEnd) {
  reader r = startReading(
      "<r xmlns:a='urn:x' xmlns:b='urn:x'><s xmlns:b='urn:y'><t xmlns:a='urn:z'/></s><u/></r>");
  event e;
  std::string_view prefix;
  ASSERT_TRUE(next(r, e) && next(r, e) && next(r, e));  // <r>, <s>
  ASSERT_TRUE(declaredPrefix(r, "urn:x", prefix));
  // "b" was rebound to urn:y on <s>, which leaves "a" as the one prefix for urn:x.
  EXPECT_EQ(prefix, "a");
  ASSERT_TRUE(next(r, e));  // <t>: both prefixes of urn:x now name other namespaces
  EXPECT_FALSE(declaredPrefix(r, "urn:x", prefix));
  ASSERT_TRUE(declaredPrefix(r, "urn:z", prefix));
  EXPECT_EQ(prefix, "a");
  ASSERT_TRUE(next(r, e) && next(r, e));  // </t>, </s>: "a" names urn:x again
  // At </s> the declarations of <s> still apply, so "b" still names urn:y and the answer is "a".
  // They end with the next event, which is why <u> below gets "b".
  ASSERT_TRUE(declaredPrefix(r, "urn:x", prefix));
  EXPECT_EQ(prefix, "a");
  ASSERT_TRUE(next(r, e));  // <u>: so does "b", declared later
  EXPECT_EQ(e.name, "u");
  ASSERT_TRUE(declaredPrefix(r, "urn:x", prefix));
  EXPECT_EQ(prefix, "b");
  EXPECT_FALSE(declaredPrefix(r, "urn:y", prefix));
  EXPECT_FALSE(declaredPrefix(r, "urn:z", prefix));
}

TEST(XmlReader, OffsetsLinesAndRawContent) {
  std::string doc = "<r>\n<t>a &amp; <b>c</b></t>\n</r>";
  reader r = startReading(doc);
  event e;
  size_t contentStart = 0;
  while (next(r, e) && e.kind != eventKind::endDocument) {
    if (e.kind == eventKind::startTag && e.name == "t") {
      EXPECT_EQ(e.line, 2u);
      // "<r>" fills offsets 0 to 2 and the line feed is 3, so <t> starts at 4.
      EXPECT_EQ(e.offset, 4u);
      // end lies just past the tag, here 7. The end tag of <t> starts at 23, so the 16 bytes
      // between are the raw content, with nested markup and references untouched.
      contentStart = e.end;
    }
    if (e.kind == eventKind::endTag && e.name == "t") {
      EXPECT_EQ(doc.substr(contentStart, e.offset - contentStart), "a &amp; <b>c</b>");
    }
    if (e.kind == eventKind::endTag && e.name == "r") {
      EXPECT_EQ(e.line, 3u);
    }
  }
  EXPECT_FALSE(r.failed);
}

TEST(XmlReader, Malformations) {
  struct row {
    const char* name;
    std::string doc;
    std::string error;
  };
  const row rows[] = {
      {"cut off in content", "<rss><channel>", "XML syntax error on line 1: unexpected EOF"},
      {"cut off in a tag", "<rss>\n<item", "XML syntax error on line 2: unexpected EOF"},
      {"cut off in a comment", "<rss><!-- x", "XML syntax error on line 1: unexpected EOF"},
      {"cut off in CDATA", "<rss><![CDATA[x", "XML syntax error on line 1: unexpected EOF"},
      {"illegal character", "<rss>\n\na\x01</rss>",
       "XML syntax error on line 3: illegal character code U+0001"},
      {"lines end at CR LF and at a lone CR", "<rss>\r\n\r<a>\r\n</b></rss>",
       "XML syntax error on line 4: element <a> closed by </b>"},
      {"U+FFFF", "<rss>\xEF\xBF\xBF</rss>",
       "XML syntax error on line 1: illegal character code U+FFFF"},
      {"invalid UTF-8", "<rss>caf\xE9</rss>", "XML syntax error on line 1: invalid UTF-8"},
      {"surrogate", "<rss>\xED\xA0\x80</rss>", "XML syntax error on line 1: invalid UTF-8"},
      {"above U+10FFFF", "<rss>\xF4\x90\x80\x80</rss>",
       "XML syntax error on line 1: invalid UTF-8"},
      {"cut-off sequence", "<rss>\xE2\x82</rss>", "XML syntax error on line 1: invalid UTF-8"},
      {"U+FFFE", "<rss>\xEF\xBF\xBE</rss>",
       "XML syntax error on line 1: illegal character code U+FFFE"},
      {"control character deep in a long ASCII run",
       "<rss>" + std::string(21, 'a') + "\n" + std::string(13, 'b') + "\x1F" + "</rss>",
       "XML syntax error on line 2: illegal character code U+001F"},
      {"invalid UTF-8 in an attribute", "<rss a='\xC0\xAF'/>",
       "XML syntax error on line 1: invalid UTF-8"},
      {"end tag without start", "<rss></item></rss>",
       "XML syntax error on line 1: element <rss> closed by </item>"},
      {"end tag after the root", "<rss/></rss>",
       "XML syntax error on line 1: unexpected end element </rss>"},
      {"unquoted attribute", "<rss a=1/>",
       "XML syntax error on line 1: unquoted or missing attribute value in element"},
      {"attribute without value", "<rss a/>",
       "XML syntax error on line 1: attribute name without = in element"},
      {"less-than in an attribute", "<rss a='<'/>",
       "XML syntax error on line 1: unescaped < inside attribute value"},
      {"no name", "<rss>< a/></rss>", "XML syntax error on line 1: expected element name after <"},
  };
  for (const row& c : rows) {
    std::string error;
    events(c.doc, &error);
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(XmlReader, ToleratesWhatFeedsGetWrong) {
  std::string error;
  // A lone "&", unknown entity references, white space before the declaration, and content after
  // the root element are read over.
  auto got = events(" <?xml version='1.0'?><rss>Tom & Jerry &nbsp; &#xZZ;</rss>", &error);
  EXPECT_EQ(error, "");
  ASSERT_GE(got.size(), 5u);
  // The leading space is an event too, so StartDocument, white space, declaration and start tag
  // come before the text.
  EXPECT_EQ(got[4], "Text Tom & Jerry &nbsp; &#xZZ;");
}

TEST(XmlReader, EntityDeclarationsAreNeverExpanded) {
  std::string doc =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>";
  auto got = events(doc);
  // StartDocument, the directive, the start tag, the text, the end tag and EndDocument. Expanding
  // &b; would have turned four characters of source into forty.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[3], "Text &b;");
  EXPECT_EQ(decodeText("&b;"), "&b;");
}

TEST(XmlReader, DecodesOnlyPredefinedAndNumericReferences) {
  struct row {
    std::string raw, text;
  } rows[] = {
      {"a &lt;b&gt; &amp; &quot;&apos;", "a <b> & \"'"},
      {"&#65;&#x42;&#X43;", "AB&#X43;"},  // XML allows only a lower-case x
      {"&nbsp;&copy;", "&nbsp;&copy;"},   // no DTD, so no other entities
      {"& &amp", "& &amp"},
      {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},  // not characters XML allows
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"a\r\nb\rc", "a\nb\nc"},
  };
  for (const row& c : rows) EXPECT_EQ(decodeText(c.raw), c.text) << c.raw;
  // Literal white space in an attribute becomes a space, with CR LF counting as one, but a line
  // feed written as &#10; survives as a real line feed.
  EXPECT_EQ(decodeAttribute("a\tb\r\nc&#10;"), "a b c\n");
}

TEST(XmlReader, MillionNestedElementsDoNotExhaustTheStack) {
  constexpr size_t n = 1000000;
  std::string doc;
  // Each level takes three bytes for "<a>" and four for "</a>".
  doc.reserve(n * 7 + 2);
  for (size_t i = 0; i < n; ++i) doc += "<a>";
  for (size_t i = 0; i < n; ++i) doc += "</a>";
  reader r = startReading(doc);
  event e;
  size_t starts = 0, ends = 0, deepest = 0;
  while (next(r, e) && e.kind != eventKind::endDocument) {
    starts += e.kind == eventKind::startTag;
    ends += e.kind == eventKind::endTag;
    // Sampled after every event. The maximum equals n only if each open element is still counted
    // when the innermost start tag arrives; a reader that recursed once per level would risk
    // running out of stack long before.
    deepest = std::max(deepest, depth(r));
  }
  EXPECT_FALSE(r.failed) << r.error;
  EXPECT_EQ(starts, n);
  EXPECT_EQ(ends, n);
  EXPECT_EQ(deepest, n);
}

TEST(XmlReader, AcceptsEveryWellFormedCharacter) {
  std::string text = "plain ASCII text, long enough for whole words \t\r\n";
  // These sit at the edges of the valid ranges: U+0080 and U+07FF for two bytes, U+0800 for three,
  // U+D7FF and U+E000 on either side of the surrogates, and U+FFFD just below the two refused
  // values. The next line adds U+10000 and U+10FFFF.
  text += "\xC2\x80 \xC3\xA9 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD ";
  text += "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF \x7F";
  std::string error;
  auto got = events("<r>" + text + "</r>", &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(got.size(), 5u);
  // The CR LF in the text comes back unchanged, because line ends are normalised by decodeText and
  // not in the event.
  EXPECT_EQ(got[2], "Text " + text);
}

TEST(XmlReader, FailureIsSticky) {
  reader r = startReading("<a>\x02");
  event e;
  // The illegal character makes next return false, which ends this loop. The call after it must
  // fail again instead of resuming past the bad byte.
  while (next(r, e)) {
  }
  EXPECT_TRUE(r.failed);
  EXPECT_FALSE(next(r, e));
}

}  // namespace
}  // namespace quenby::xml
