/*
 * Tests the steps that turn an article page into a printed snippet: finding the content element in
 * the parsed tree, converting that element to Markdown, and laying out number, title, Markdown and
 * link as text. Pages are written inline and parsed with scripting on, and elements that may be
 * found carry a data-n mark, so that a test can tell which of several candidates was picked. A
 * failed status line is checked as well. Nodes belong to a parsed document, so each test keeps
 * that document in a local variable while it uses them.
 */
#include "app/snippet.h"

#include <gtest/gtest.h>

#include <string>

namespace html = quenby::html;
using quenby::findContentElement;
using quenby::formatSnippet;
using quenby::searchDestination;

namespace {

// The initialisers are positional: element type, attribute name and exact attribute value are the
// second to fourth fields. All three are strings, so two swapped by mistake would still compile
// and merely match nothing.
const searchDestination mainSite{"", "div", "itemprop", "articleBody text", false, ""};
const searchDestination recipeSite{"", "div", "class", "blog-post post-page", false, ""};
const searchDestination snippetsSite{
    "", "article", "itemtype", "http://schema.org/SoftwareSourceCode", true, "Language"};

// The value of the located element's data-n attribute, "" when nothing was found.
std::string locatedMark(std::string_view page, const searchDestination& profile) {
  // Scripting decides how noscript is parsed: when it is on, the content becomes plain text, so a
  // marked div in there never turns into an element that could be found.
  const html::Document document = html::parseDocument(page, /*scripting=*/true);
  const html::Node* found = findContentElement(document.root, profile);
  if (found == nullptr) return "";
  const html::Attribute* mark = html::findAttribute(found, "data-n");
  // An element found without a mark gives "?", not "". Most rows that expect no match leave data-n
  // out, so a wrong match there still fails instead of looking like "nothing found". The value is
  // copied into a string because the document ends with this function.
  return mark == nullptr ? "?" : std::string(mark->value);
}

}  // namespace

// Pre-order visits a parent before its children and those before its next sibling, so the last
// match is the one that starts latest in the page. In the nested row the inner div ends the open
// paragraph but stays inside the outer div: the walk meets 1, then 2, and 2 wins. The rows without
// a match show that the value is compared as a whole string after character references are
// decoded, not word by word as a class list would be.
TEST(FindContentElement, LastMatchInPreOrderOfParsedPages) {
  struct Case {
    const char* what;
    // A reference, so a row must name a destination that outlives the table; the ones used here
    // are constants at namespace scope.
    const searchDestination& profile;
    const char* page;
    const char* expected;  // data-n of the element found, "" for none
  } cases[] = {
      {"sole match", mainSite, R"(<div itemprop="articleBody text" data-n=1>x</div>)", "1"},
      {"second sibling wins", mainSite,
       R"(<div itemprop="articleBody text" data-n=1></div><div itemprop="articleBody text" data-n=2></div>)",
       "2"},
      {"inner of nested wins", mainSite,
       R"(<div itemprop="articleBody text" data-n=1><p><div itemprop="articleBody text" data-n=2></div></p></div>)",
       "2"},
      {"match after a nested pair wins", mainSite,
       R"(<div itemprop="articleBody text" data-n=1><div itemprop="articleBody text" data-n=2></div></div><section><div itemprop="articleBody text" data-n=3></div></section>)",
       "3"},
      {"capital tag and attribute name", mainSite,
       R"(<DIV ITEMPROP="articleBody text" data-n=1></DIV>)", "1"},
      {"character references in the value", mainSite,
       R"(<div itemprop="&#97;rticleBody&#x20;text" data-n=1></div>)", "1"},
      {"named reference in the value", snippetsSite,
       R"(<article itemtype="http:&sol;&sol;schema.org/SoftwareSourceCode" data-n=1></article>)",
       "1"},
      {"mark not the first attribute", mainSite,
       R"(<div id=a class=b itemprop="articleBody text" data-n=1></div>)", "1"},
      {"value in another case", mainSite, R"(<div itemprop="articlebody text"></div>)", ""},
      {"value with an extra inner space", mainSite, R"(<div itemprop="articleBody  text"></div>)",
       ""},
      {"value with a trailing space", mainSite, R"(<div itemprop="articleBody text "></div>)", ""},
      {"value as one of several words", mainSite, R"(<div itemprop="articleBody text more"></div>)",
       ""},
      {"right attribute on another tag", mainSite, R"(<span itemprop="articleBody text"></span>)",
       ""},
      {"recipe classes exactly", recipeSite, R"(<div class="blog-post post-page" data-n=1>)", "1"},
      {"recipe classes in other order", recipeSite, R"(<div class="post-page blog-post">)", ""},
      {"recipe classes with two spaces", recipeSite, R"(<div class="blog-post  post-page">)", ""},
      {"recipe classes with a third one", recipeSite, R"(<div class="blog-post post-page wide">)",
       ""},
      {"inside noscript, which is text with scripting on", mainSite,
       R"(<noscript><div itemprop="articleBody text" data-n=1></div></noscript>)", ""},
      {"inside template contents", mainSite,
       R"(<template><div itemprop="articleBody text" data-n=1></div></template>)", ""},
      {"page without the element", snippetsSite, "<html><body><p>nothing</p>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(locatedMark(c.page, c.profile), c.expected) << c.what;
}

// Both divs match, and a search over the whole document would give the later one, 2. Getting 1
// shows that the walk ends with the section's subtree and does not go on to the section's
// siblings. A null root gives null.
TEST(FindContentElement, StaysWithinTheGivenRoot) {
  const html::Document document = html::parseDocument(
      R"(<section><div itemprop="articleBody text" data-n=1></div></section>)"
      R"(<div itemprop="articleBody text" data-n=2></div>)");  // after the section: not reached
  const html::Node* section = document.root;
  // Goes down to the first child or, failing that, on to the next sibling, and never climbs back
  // up. That is enough here: the head is empty, so the walk steps from it to the body and down to
  // the section. In a page with content in an element before the section it could end at null.
  while (section != nullptr && !html::isHtmlElement(section, "section"))
    section = firstChildOf(section) ? firstChildOf(section) : nextSiblingOf(section);
  ASSERT_NE(section, nullptr);
  const html::Node* found = findContentElement(section, mainSite);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(html::findAttribute(found, "data-n")->value, "1");
  EXPECT_EQ(findContentElement(nullptr, mainSite), nullptr);
}

TEST(FindContentElement, AttributeNamespaceIsNotLookedAt) {
  // On an SVG element xml:lang becomes the attribute lang in the XML namespace.
  const searchDestination svgLang{"", "svg", "lang", "en", false, ""};
  EXPECT_EQ(locatedMark(R"(<svg xml:lang="en" data-n=1></svg>)", svgLang), "1");
}

// A recursive walk would need a stack frame for each of the 400,000 levels. The helper parses the
// page, searches it and releases the tree, so all three have to cope with this depth.
TEST(FindContentElement, DeepTreeDoesNotExhaustTheStack) {
  // The walk must come back up through every level to reach the paragraph after the nest.
  std::string page;
  for (int depth = 0; depth < 400'000; ++depth) page += "<div>";
  page += R"(<div itemprop="articleBody text" data-n=1></div>)";
  for (int depth = 0; depth < 400'000; ++depth) page += "</div>";
  page += R"(<p itemprop="articleBody text" data-n=2>)";
  const searchDestination anyMarked{"", "div", "itemprop", "articleBody text", false, ""};
  // The paragraph has the same attribute value and comes later in pre-order, so the result 1 also
  // shows that the tag name is compared.
  EXPECT_EQ(locatedMark(page, anyMarked), "1");
  const searchDestination paragraph{"", "p", "itemprop", "articleBody text", false, ""};
  EXPECT_EQ(locatedMark(page, paragraph), "2");
}

// Expected text is spelled out to the last newline. With empty Markdown the two line breaks after
// the title meet the two before the link heading, and four in a row make three empty lines.
// Markdown that ends in a newline keeps it, which leaves two empty lines before the heading.
// Percent signs and backslashes in title, Markdown or link must come through untouched, and the
// largest 64-bit number must print in full.
TEST(FormatSnippet, FiveLinesByteForByte) {
  struct Case {
    const char* what;
    int64_t id;
    const char* title;
    const char* markdown;
    const char* link;
    const char* expected;
  } cases[] = {
      {"plain", 3, "Sort a map (Lua)", "Some *text*.", "https://s/3",
       "3: Sort a map (Lua)\n\nSome *text*.\n\n### HTML Link\n\nhttps://s/3\n\n"},
      {"empty markdown gives three empty lines", 12, "T", "", "L",
       "12: T\n\n\n\n### HTML Link\n\nL\n\n"},
      {"format characters stay as they are", 1, "100% %d %s %n \\n", "a%sb",
       "https://s/x%20y?q=%25",
       "1: 100% %d %s %n \\n\n\na%sb\n\n### HTML Link\n\nhttps://s/x%20y?q=%25\n\n"},
      {"many lines and trailing newline kept", 9223372036854775807, "", "# H\n\n```\ncode\n```\n",
       "", "9223372036854775807: \n\n# H\n\n```\ncode\n```\n\n\n### HTML Link\n\n\n\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatSnippet(c.id, c.title, c.markdown, c.link), c.expected) << c.what;
}

// The code is not judged, only printed with its phrase: 203, a success code, gives the same
// wording as 404.
TEST(StatusFailure, CodeAndReasonPhrase) {
  EXPECT_EQ(quenby::statusFailure(404, "Not Found"), "Failed with Status code: 404 Not Found");
  EXPECT_EQ(quenby::statusFailure(203, "Non-Authoritative Information"),
            "Failed with Status code: 203 Non-Authoritative Information");
}

// The element is converted as if it stood alone: in the list row its ancestors are a list item and
// a link, yet the result has no bullet and its paragraphs stay apart. In the row with two links
// the parser closes the first when the second opens, so they are siblings and their texts join as
// "onetwo".
TEST(SnippetMarkdown, LinksAsTextImagesDroppedOnlyTheElementConverted) {
  struct Case {
    const char* what;
    const char* page;  // holds one element marked for mainSite
    const char* markdown;
  } cases[] = {
      {"link as its text, no space added",
       R"(<div itemprop="articleBody text"><p>a<a href="https://x.test/" title="t">b</a>c</p></div>)",
       "abc"},
      {"image and linked image yield nothing",
       R"(<div itemprop="articleBody text"><img src="a.png" alt="A"><a href="/b"><img src="b.png" alt="B"></a></div>)",
       ""},
      {"heading inside a link as bold text",
       R"(<div itemprop="articleBody text"><a href="/h"><h2>Linked heading</h2></a></div>)",
       "**Linked heading**"},
      {"links closed by the next link print one after the other",
       R"(<div itemprop="articleBody text"><p><a href="/1">one<a href="/2">two</a></a></p></div>)",
       "onetwo"},
      {"div inside a list item and a link is still a block",
       R"(<ul><li><a href="/x"><div itemprop="articleBody text"><p>one</p><p>two</p></div></a></li></ul>)",
       "one\n\ntwo"},
      {"with the GFM extension",
       R"(<div itemprop="articleBody text"><p><del>old</del> new</p></div>)", "~~old~~ new"},
  };
  for (const Case& c : cases) {
    const html::Document document = html::parseDocument(c.page, /*scripting=*/true);
    const html::Node* element = findContentElement(document.root, mainSite);
    // The assertion leaves the whole test, not just this row, so later rows do not run when an
    // element is missing.
    ASSERT_NE(element, nullptr) << c.what;
    EXPECT_EQ(quenby::snippetMarkdown(element), c.markdown) << c.what;
  }
}
