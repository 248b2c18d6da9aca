// Hostile pages, generated at test time: each is parsed as the snippet view parses a page, its
// content element located, serialized and converted to Markdown, and the output checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "app/profiles.h"
#include "app/snippet.h"
#include "html/html.h"
#include "repeat.h"

namespace quenby {
namespace {

using namespace std::string_literals;

using robustness::repeat;

// The main site's content element.
constexpr std::string_view contentStart = "<div itemprop=\"articleBody text\">";

std::string manyAttributes(size_t count, bool sameName) {
  std::string page = "<div";
  for (size_t i = 0; i < count; ++i) {
    page += " a";
    if (!sameName) page += std::to_string(i);
    page += "=\"" + std::to_string(i) + "\"";
  }
  return page + " itemprop=\"articleBody text\">text</div>";
}

struct pageCase {
  const char* name;
  std::function<std::string()> page;
  bool found;             // the content element is on the page
  std::string markdown;   // of the content element, or of the whole body when not found
  size_t attributes = 0;  // when non-zero: the content element's attribute count
};

// Elements the parser nests inside the content element before its bound on open elements
// (html::maxOpenElements) sets the later ones side by side: the html and body elements and
// the content element are open too.
constexpr size_t nestedInContent = html::maxOpenElements - 3;

// Nested elements, each level holding the next one and `text` in front of it: the conversion
// writes each level's markup once, so a million levels convert in linear time.
std::string chain(std::string_view start, std::string_view end, size_t depth, bool closed) {
  return std::string(contentStart) + repeat(start, depth) + "deep" +
         (closed ? repeat(end, depth) : "") + "</div>";
}

std::string nested(std::string_view tag, size_t depth, bool closed, std::string_view text = "") {
  std::string start = "<", end = "</";
  start.append(tag).append(">").append(text);
  end.append(tag).append(">");
  return chain(start, end, depth, closed);
}

// The lines of `depth` lists nested in each other's items, each item holding "x": every level
// is indented by its own, so the output grows with the square of the depth.
std::string nestedListMarkdown(size_t depth) {
  std::string out;
  for (size_t level = 0; level < depth; ++level) {
    if (level != 0) out += '\n';
    out.append(2 * level, ' ');
    out += "- x";
  }
  return out + "deep";
}

// `depth` quotations, each holding a line, an empty line and the next one: every line carries
// the markers of all the quotations around it.
std::string nestedQuotationMarkdown(size_t depth) {
  std::string out, marker;
  for (size_t level = 0; level < depth; ++level) {
    marker += "> ";
    if (level != 0) out += '\n';
    out += marker + "a\n" + marker.substr(0, marker.size() - 1);
  }
  return out + "\n" + marker + "deep";
}

// `depth` lists, quotations and items nested in each other, each quotation holding "x": every
// line carries the indent and the markers of the levels around it.
std::string nestedListQuotationMarkdown(size_t depth) {
  std::string out, indent;
  for (size_t level = 0; level < depth; ++level) {
    out += indent + "- > x";
    out += level + 1 == depth ? "deep" : "\n" + indent + "  >\n";
    indent += "  > ";
  }
  return out;
}

// A table of two rows: `cells` cells that ask to span 99,999 columns and rows, then one cell.
// Bounded as browsers bound spans, each spans 1,000 columns and the rows of its group, so the
// second row's cell stands after all of them; every column holds a cell in the Markdown, and
// what it costs grows with that and not with the spans asked for.
std::string spannedTable(size_t cells) {
  return std::string(contentStart) + "<table><tr>" +
         repeat("<td colspan=99999 rowspan=99999>x", cells) + "<tr><td>y</table></div>";
}

std::string spannedTableMarkdown(size_t cells) {
  const size_t spanned = cells * 1'000, width = spanned + 1;
  return "|" + repeat("     |", width) + "\n|" + repeat(" --- |", width) + "\n" + "| x |" +
         repeat(" |", 999) + repeat(" x |" + repeat(" |", 999), cells - 1) + "\n| |" +
         repeat(" |", spanned - 1) + " y |";
}

const pageCase pageCases[] = {
    {"1,000,000 nested span elements", [] { return nested("span", 1'000'000, true); }, true,
     "deep"},
    {"1,000,000 unclosed b elements", [] { return nested("b", 1'000'000, false); }, true,
     "**deep**"},
    {"1,000,000 nested em elements", [] { return nested("em", 1'000'000, true); }, true, "_deep_"},
    {"1,000,000 nested div elements", [] { return nested("div", 1'000'000, true); }, true, "deep"},
    {"1,000,000 nested div elements with text at every level",
     [] { return nested("div", 1'000'000, true, " x"); }, true, repeat("x\n\n", 999'999) + "xdeep"},
    {"1,000,000 emphasis and strong elements nested in turn",
     [] { return chain("<em><strong>", "</strong></em>", 500'000, true); }, true, "_**deep**_"},
    // Past the bound each table start closes the cell and the table it would go into: the last
    // table holds rows of cells with an empty table each, and its last cell the text, so all
    // of them are written as the blocks they hold.
    {"300,000 tables nested in each other's cells (1,200,000 elements with their rows)",
     [] { return chain("<table><tr><td>", "</td></tr></table>", 300'000, true); }, true, "deep"},
    {"1,000,000 headings and divs nested in turn",
     [] { return chain("<h1><div>", "</div></h1>", 500'000, true); }, true, "# deep"},
    {"1,000,000 nested blockquote elements", [] { return nested("blockquote", 1'000'000, true); },
     true, repeat("> ", nestedInContent) + "deep"},
    {"1,000,000 lists nested in each other's items",
     [] { return chain("<ul><li>", "</li></ul>", 1'000'000, true); }, true,
     repeat("- ", nestedInContent / 2) + "deep"},
    // The next three nest as deep as the bound lets them; past it they keep their text (below).
    {"250 lists nested in items that hold text",
     [] { return chain("<ul><li>x", "</li></ul>", nestedInContent / 2, true); }, true,
     nestedListMarkdown(nestedInContent / 2)},
    {"500 quotations of two lines nested in each other",
     [] { return chain("<blockquote>a<br>", "</blockquote>", nestedInContent, true); }, true,
     nestedQuotationMarkdown(nestedInContent)},
    {"170 lists and quotations nested in each other",
     [] {
       return chain("<ul><li><blockquote>x", "</blockquote></li></ul>", nestedInContent / 3, true);
     },
     true, nestedListQuotationMarkdown(nestedInContent / 3)},
    {"a table of 100 cells spanning 99,999 columns and rows", [] { return spannedTable(100); },
     true, spannedTableMarkdown(100)},
    {"100,000 attributes on the content element", [] { return manyAttributes(100'000, false); },
     true, "text", 100'001},
    {"100,000 attributes of the same name", [] { return manyAttributes(100'000, true); }, true,
     "text", 2},
    {"NUL bytes and invalid UTF-8 in names, values, text and comments",
     [] {
       // A NUL in a tag name makes it another element: this div is not the content element.
       return "<di\0v itemprop=\"articleBody text\" x\xff=\"\0\xc0\x80\">"s +
              "<p>a\0b\xff\xc0\x80"
              "c</p><!-- \0\xfe --><p\0>d\xed\xa0\x80</p\0></div>"s;
     },
     false, "ab\uFFFD\uFFFD\uFFFDc\n\nd\uFFFD\uFFFD\uFFFD"},
    {"only noscript, script and comments, the content element hidden in each",
     [] {
       const std::string hidden = std::string(contentStart) + "hidden</div>";
       return repeat("<noscript>" + hidden + "</noscript><script>document.write('" + hidden +
                         "')</script><!-- " + hidden + " -->",
                     10'000);
     },
     false, ""},
    {"a script that never ends",
     [] { return "<script>" + repeat("<div itemprop=\"articleBody text\">x", 100'000); }, false,
     ""},
    {"a comment that never ends",
     [] { return "<!--" + repeat("<div itemprop=\"articleBody text\">x", 100'000); }, false, ""},
};

// Where two long texts first differ, with a little of each, or "" when they are equal: the
// outputs here run to megabytes, too long for the framework's own difference listing.
std::string firstDifference(std::string_view actual, std::string_view expected) {
  if (actual == expected) return "";
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(at) + ": \"" +
         std::string(actual.substr(at, 40)) + "\" where \"" + std::string(expected.substr(at, 40)) +
         "\" was expected";
}

const html::Node* bodyOf(const html::Document& document) {
  for (const html::Node* node = firstChildOf(document.root); node; node = nextSiblingOf(node)) {
    if (!html::isHtmlElement(node, "html")) continue;
    for (const html::Node* child = firstChildOf(node); child; child = nextSiblingOf(child))
      if (html::isHtmlElement(child, "body")) return child;
  }
  return nullptr;
}

// Names the case in the framework's messages instead of dumping its bytes.
void PrintTo(const pageCase& c, std::ostream* out) {
  *out << c.name;
}

class HostilePageCase : public testing::TestWithParam<pageCase> {};

// Each case is a test of its own, so the large ones run side by side.
TEST_P(HostilePageCase, ParsesLocatesAndConverts) {
  const searchDestination profile = lookupDestination("morvane");
  const pageCase& c = GetParam();
  SCOPED_TRACE(c.name);
  const std::string page = c.page();
  const html::Document document = html::parseDocument(page, /*scripting=*/true);
  ASSERT_NE(document.root, nullptr);
  const html::Node* element = findContentElement(document.root, profile);
  ASSERT_EQ(element != nullptr, c.found);
  if (element == nullptr) element = bodyOf(document);
  ASSERT_NE(element, nullptr);
  if (c.attributes != 0) {
    EXPECT_EQ(attributesOf(element).size(), c.attributes);
  }
  EXPECT_EQ(firstDifference(snippetMarkdown(element), c.markdown), "");

  // A tree the parser built from these pages serializes to markup that parses back to it.
  const std::string serialized = html::serializeInner(document.root);
  const html::Document again = html::parseDocument(serialized, /*scripting=*/true);
  EXPECT_TRUE(html::serializeInner(again.root) == serialized);
}

INSTANTIATE_TEST_SUITE_P(HostilePage, HostilePageCase, testing::ValuesIn(pageCases),
                         [](const testing::TestParamInfo<pageCase>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name.substr(0, 60);
                         });

// A million nested elements, closed or left open: past the parser's bound on open elements
// they stand side by side, the walk finds the content element after them, and the body
// serializes with every one of them.
TEST(HostilePage, MillionNestedElementsStayWithinTheBound) {
  const searchDestination profile = lookupDestination("morvane");
  const size_t nested = html::maxOpenElements - 2;  // html and body are open too
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "left open");
    const size_t depth = 1'000'000;
    std::string page = "<body>" + repeat("<div>", depth) + std::string(contentStart) + "x";
    if (closed) page += repeat("</div>", depth + 1);
    const html::Document document = html::parseDocument(page);
    const html::Node* node = bodyOf(document);
    ASSERT_NE(node, nullptr);
    size_t levels = 0;
    while (firstChildOf(node) && firstChildOf(node)->kind == html::NodeKind::element) {
      node = firstChildOf(node);
      ++levels;
    }
    EXPECT_EQ(levels, nested);
    const html::Node* found = findContentElement(document.root, profile);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(html::serializeOuter(found), std::string(contentStart) + "x</div>");
    const std::string serialized = html::serializeOuter(bodyOf(document));
    EXPECT_TRUE(serialized == "<body>" + repeat("<div>", nested - 1) +
                                  repeat("<div></div>", depth - nested + 1) +
                                  std::string(contentStart) + "x</div>" +
                                  repeat("</div>", nested - 1) + "</body>");
  }
}

// Block shapes nested past the parser's bound: every level's text is in the Markdown, and the
// innermost text comes after all of it.
TEST(HostilePage, ShapesPastTheBoundKeepAllTheirText) {
  struct shape {
    const char* start;
    const char* end;
    char letter;  // the text each level holds
  } shapes[] = {
      {"<ul><li>x", "</li></ul>", 'x'},
      {"<blockquote>a<br>", "</blockquote>", 'a'},
      {"<ul><li><blockquote>x", "</blockquote></li></ul>", 'x'},
      {"<div>x<table><tr><td>", "</td></tr></table></div>", 'x'},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.start);
    const html::Document document = html::parseDocument(chain(s.start, s.end, 2'000, true));
    const html::Node* element = findContentElement(document.root, lookupDestination("morvane"));
    ASSERT_NE(element, nullptr);
    const std::string markdown = snippetMarkdown(element);
    EXPECT_EQ(std::count(markdown.begin(), markdown.end(), s.letter), 2'000);
    const size_t deep = markdown.find("deep");
    ASSERT_NE(deep, std::string::npos);
    EXPECT_EQ(markdown.find(s.letter, deep), std::string::npos);
    EXPECT_EQ(markdown.find("deep", deep + 1), std::string::npos);
  }
}

// Formatting elements left open across paragraphs are reopened in each one: 3,000 of them over
// 3,000 paragraphs would make nine million elements of a 50 KB page. The tree stays bounded,
// and every paragraph keeps its text, the later ones without the formatting.
TEST(HostilePage, ReopenedFormattingStaysBounded) {
  std::string page = std::string(contentStart) + "<p>";
  for (size_t i = 0; i < 3'000; ++i) page += "<b a=" + std::to_string(i) + ">";
  page += repeat("</p><p>x", 3'000) + "</div>";
  const html::Document document = html::parseDocument(page);
  EXPECT_LT(document.nodeCount, 2'000'000u);
  const html::Node* element = findContentElement(document.root, lookupDestination("morvane"));
  ASSERT_NE(element, nullptr);

  const std::string markdown = snippetMarkdown(element);
  size_t bold = 0, plain = 0;
  for (size_t start = 0; start <= markdown.size();) {
    size_t end = markdown.find("\n\n", start);
    if (end == std::string::npos) end = markdown.size();
    const std::string_view paragraph = std::string_view(markdown).substr(start, end - start);
    if (paragraph == "**x**" && plain == 0) {
      ++bold;
    } else {
      EXPECT_EQ(paragraph, "x") << "paragraph " << bold + plain;
      ++plain;
    }
    start = end + 2;
  }
  EXPECT_GT(bold, 0u);
  EXPECT_EQ(bold + plain, 3'000u);
}

}  // namespace
}  // namespace quenby
