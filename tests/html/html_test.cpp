#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "html/arena.h"
#include "html/html.h"

namespace {

using namespace quenby::html;

// The body element of a parsed document (html > head, body).
const Node* body(const Document& d) {
  // The html element is taken to be the last child of the document, since a doctype or comment may
  // stand before it. A page with a comment after the closing html tag would break this.
  const Node* html = lastChildOf(d.root);
  for (const Node* n = firstChildOf(html); n; n = nextSiblingOf(n))
    if (isHtmlElement(n, "body")) return n;
  return nullptr;
}

// Passes over text and comments among the children; gives nullptr when no child is an element.
const Node* firstElement(const Node* parent) {
  for (const Node* n = firstChildOf(parent); n; n = nextSiblingOf(n))
    if (n->kind == NodeKind::element) return n;
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> attributePairs(const Node* element) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Attribute& a : attributesOf(element))
    out.emplace_back(std::string(a.name), std::string(a.value));
  return out;
}

// The Document is destroyed on return, so the result has to be a string of its own and no view
// into the tree.
std::string bodyHtml(std::string_view page) {
  Document d = parseDocument(page);
  return serializeInner(body(d));
}

TEST(HtmlParse, LowerCasesTagAndAttributeNamesAndKeepsValuesAndOrder) {
  Document d = parseDocument("<DIV Class=\"Note X\" ITEMPROP='articleBody' data-A=1>t</DIV>");
  const Node* div = firstElement(body(d));
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(nameOf(div), "div");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(attributePairs(div),
            (Pairs{{"class", "Note X"}, {"itemprop", "articleBody"}, {"data-a", "1"}}));
  EXPECT_EQ(findAttribute(div, "itemprop")->value, "articleBody");
  // Names are stored in lower case and the lookup is exact, so a caller must ask in lower case.
  EXPECT_EQ(findAttribute(div, "ITEMPROP"), nullptr);
}

TEST(HtmlParse, DropsDuplicateAttributesKeepingTheFirst) {
  Document d = parseDocument("<p id=a ID=b title=t id=c>");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // ID=b repeats id only once its name is in lower case, so names must be lowered before
  // duplicates are looked for.
  EXPECT_EQ(attributePairs(firstElement(body(d))), (Pairs{{"id", "a"}, {"title", "t"}}));
}

TEST(HtmlParse, DecodesCharacterReferencesInAttributeValues) {
  struct Case {
    // A string_view and not a char pointer, because one row holds a zero byte in the middle; that
    // row gives its length, 15, itself, as a plain literal would end at the zero.
    std::string_view markup;
    std::string_view value;
  } cases[] = {
      {"<a title=\"a&amp;b\">", "a&b"},
      {"<a title='&lt;&#65;&#x42;&gt;'>", "<AB>"},
      {"<a title=&copy;2024>",
       "\xC2\xA9"
       "2024"},
      {"<a title=\"&copy 2024\">", "\xC2\xA9 2024"},  // legacy name without ';'
      {"<a href=\"?x=1&copy=2\">", "?x=1&copy=2"},    // followed by '=': left alone
      {"<a href=\"?x=1&notit\">", "?x=1&notit"},      // followed by a letter: left alone
      {"<a title=\"&notin;&bogus;\">", "\xE2\x88\x89&bogus;"},
      {"<a title=\"&#0;&#xD800;&#x110000;\">", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<a title=\"&#x80;&#150;\">", "\xE2\x82\xAC\xE2\x80\x93"},  // windows-1252 remapping
      {std::string_view("<a title=\"a\0b\">", 15),
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const Case& c : cases) {
    Document d = parseDocument(c.markup);
    const Node* a = firstElement(body(d));
    // ASSERT and not EXPECT, since the lines below read through the pointer.
    ASSERT_NE(a, nullptr) << c.markup;
    ASSERT_EQ(attributesOf(a).size(), 1u) << c.markup;
    EXPECT_EQ(attributesOf(a)[0].value, c.value) << c.markup;
  }
}

TEST(HtmlParse, MergesAdjacentCharactersIntoOneTextNode) {
  Document d = parseDocument("<p>a &amp; b &lt c\xff</p>");
  const Node* p = firstElement(body(d));
  ASSERT_NE(firstChildOf(p), nullptr);
  // The same node first and last means a single child: neither the references nor the invalid
  // byte, which becomes U+FFFD, may split the text.
  EXPECT_EQ(firstChildOf(p), lastChildOf(p));
  EXPECT_EQ(dataOf(firstChildOf(p)), "a & b < c\xEF\xBF\xBD");
}

TEST(HtmlParse, NormalizesLineBreaksAndKeepsControlCharacters) {
  Document d = parseDocument("<p>a\r\nb\rc\x01\x7f</p>");
  // A carriage return with a newline gives one newline, and so does a lone carriage return.
  EXPECT_EQ(dataOf(firstChildOf(firstElement(body(d)))), "a\nb\nc\x01\x7f");
}

// The input is checked for UTF-8 many bytes a step: a byte that is not part of valid UTF-8
// becomes U+FFFD wherever it stands in the step, and valid sequences stay.
TEST(HtmlParse, ReplacesInvalidBytesAtEveryOffset) {
  for (size_t ascii = 0; ascii < 40; ++ascii) {
    for (const auto& [bytes, text] : {std::pair<std::string, std::string>{"\xff", "\xEF\xBF\xBD"},
                                      {"\xC3\xA9", "\xC3\xA9"},
                                      {"\xE6\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD"}}) {
      const std::string run(ascii, 'a'), tail(20, 'b');
      Document d = parseOwnedDocument("<p>" + run + bytes + tail + "</p>");
      EXPECT_EQ(dataOf(firstChildOf(firstElement(body(d)))), run + text + tail) << ascii;
    }
  }
}

TEST(HtmlParse, NoscriptIsRawTextWithScriptingAndElementsWithout) {
  const char* page = "<body><noscript><div itemprop=x>t</div></noscript>";
  // The second argument turns scripting on. The noscript content must then be one text node with
  // its tags unparsed, while the same page with scripting off gives a div element.
  Document on = parseDocument(page, true);
  const Node* noscript = firstElement(body(on));
  ASSERT_TRUE(isHtmlElement(noscript, "noscript"));
  ASSERT_NE(firstChildOf(noscript), nullptr);
  EXPECT_EQ(firstChildOf(noscript)->kind, NodeKind::text);
  EXPECT_EQ(dataOf(firstChildOf(noscript)), "<div itemprop=x>t</div>");

  Document off = parseDocument(page, false);
  noscript = firstElement(body(off));
  ASSERT_TRUE(isHtmlElement(noscript, "noscript"));
  EXPECT_TRUE(isHtmlElement(firstChildOf(noscript), "div"));
}

TEST(HtmlParse, ImpliesStructureAndClosesOpenElements) {
  // Some rows show nodes moving. A b closed inside a later p is split in two, one part in front of
  // the p and one inside it. Text in a table but outside a cell goes in front of the table. The
  // title goes into the head, so its row expects an empty body.
  struct Case {
    const char* page;
    const char* body;
  } cases[] = {
      {"<p>a<p>b", "<p>a</p><p>b</p>"},
      {"<ul><li>a<li>b</ul>", "<ul><li>a</li><li>b</li></ul>"},
      {"<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>"},
      {"<p>a<div>b</div>", "<p>a</p><div>b</div>"},
      {"<b>1<p>2</b>3</p>", "<b>1</b><p><b>2</b>3</p>"},
      {"<a href=x>1<a href=y>2</a>", "<a href=\"x\">1</a><a href=\"y\">2</a>"},
      {"<table><tr><td>a</td>x</table>", "x<table><tbody><tr><td>a</td></tr></tbody></table>"},
      {"<title>a<b></title>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyHtml(c.page), c.body) << c.page;
}

TEST(HtmlParse, SelectedContentGetsACopyOfTheSelectedOption) {
  // The selected attribute picks the second option, and its whole content is copied, the i element
  // included. The option keeps its own nodes, so the text b shows twice.
  EXPECT_EQ(bodyHtml("<select><button><selectedcontent></button><option>a<option selected>b<i>c"
                     "</select>"),
            "<select><button><selectedcontent>b<i>c</i></selectedcontent></button>"
            "<option>a</option><option selected=\"\">b<i>c</i></option></select>");
  // A selectedcontent inside the selected option itself is left alone (a copy would hold
  // itself, without end).
  EXPECT_EQ(bodyHtml("<select><option>a<selectedcontent></selectedcontent>b</select>"),
            "<select><option>a<selectedcontent></selectedcontent>b</option></select>");
}

TEST(HtmlSerialize, EscapesTextAndAttributeValues) {
  Document d = parseDocument("<p title='&amp;&lt;&gt;&quot;&#39;&#13;'>&amp;&lt;&gt;\"'&#13;</p>");
  // Text and attribute values get the same escapes, quotes in numeric form. The carriage return
  // must be written as a reference too, since a raw one would be read back as a newline.
  EXPECT_EQ(serializeOuter(firstElement(body(d))),
            "<p title=\"&amp;&lt;&gt;&#34;&#39;&#13;\">&amp;&lt;&gt;&#34;&#39;&#13;</p>");
}

TEST(HtmlSerialize, ClosesVoidElementsAndKeepsRawText) {
  struct Case {
    const char* page;
    const char* body;
  } cases[] = {
      {"a<br>b<img src=x.png alt=''><hr><input type=text><wbr>",
       "a<br/>b<img src=\"x.png\" alt=\"\"/><hr/><input type=\"text\"/><wbr/>"},
      {"<script>if (a < b && c > \"d\") {}</script>",
       "<script>if (a < b && c > \"d\") {}</script>"},
      {"<style>a > b { content: '&'; }</style>", "<style>a > b { content: '&'; }</style>"},
      {"<xmp><b>&amp;</b></xmp>", "<xmp><b>&amp;</b></xmp>"},
      {"<noscript><i>&</i></noscript>", "<noscript><i>&</i></noscript>"},
      {"<textarea><b>&amp;</b></textarea>", "<textarea>&lt;b&gt;&amp;&lt;/b&gt;</textarea>"},
      {"<!-- note --><p>x</p>", "<!-- note --><p>x</p>"},
      {"<svg><use xlink:href=\"#a\"/></svg>", "<svg><use xlink:href=\"#a\"></use></svg>"},
      {"<template><p>x</p></template>", "<template><p>x</p></template>"},
      {"<template><template><b>x</b></template>y</template>z",
       "<template><template><b>x</b></template>y</template>z"},
  };
  for (const Case& c : cases) EXPECT_EQ(bodyHtml(std::string("<body>") + c.page), c.body) << c.page;
}

TEST(HtmlSerialize, WritesTheNewlineThatTheParserDropsAfterPre) {
  struct Case {
    const char* page;
    const char* body;
  } cases[] = {
      {"<pre>\n\ncode</pre>", "<pre>\n\ncode</pre>"},  // one newline dropped, one kept
      {"<pre>\ncode</pre>", "<pre>code</pre>"},
      {"<listing>\n\nx</listing>", "<listing>\n\nx</listing>"},
      {"<textarea>\n\nx</textarea>", "<textarea>\n\nx</textarea>"},
      {"<pre><b>\nx</b></pre>", "<pre><b>\nx</b></pre>"},  // first child is not text
  };
  // The parser drops one newline right after the start tag, so the serializer writes an extra one
  // when the text begins with a newline. Two newlines before code leave the text with one, and two
  // are written again; a single one leaves none, and none is added. Without this each parse and
  // write would lose a newline.
  for (const Case& c : cases) {
    std::string once = bodyHtml(c.page);
    EXPECT_EQ(once, c.body) << c.page;
    EXPECT_EQ(bodyHtml(once), once) << c.page;
  }
}

TEST(HtmlSerialize, RoundTripGivesTheSameSubtree) {
  const char* pages[] = {
      "<article class=post><h1>T &amp; U</h1><p>a<em>b<strong>c</em>d</strong>e</p>"
      "<ul><li>1<li>2<ol><li>x</ol></ul><table><caption>c<tr><th>h<td>d</table>"
      "<pre>\n\n  x &lt; y</pre><p>&#13;&nbsp;'\"</p><script>a<b</script></article>",
      "<div><svg viewBox='0 0 1 1'><foreignObject><p>in</p></foreignObject><path d=M0/></svg>"
      "<math><mi>x</mi><annotation-xml encoding=text/html><b>y</b></annotation-xml></math></div>",
      "<form><select><option selected>a<option>b</select><textarea>\nq</textarea></form>",
  };
  for (const char* page : pages) {
    // The first pass may differ from the page, since it adds implied tags and normalizes quotes.
    // The test therefore compares the first output with the second and not with the page.
    std::string once = bodyHtml(page);
    std::string twice = bodyHtml(once);
    EXPECT_EQ(twice, once) << page;
  }
}

TEST(HtmlWalk, VisitsASubtreeInDocumentOrderAndStaysInIt) {
  Document d = parseDocument("<div><p>1<b>2</b></p><i>3</i></div><span>after</span>");
  Node* div = firstChildOf(lastChildOf(lastChildOf(d.root)));  // html > body > div
  auto label = [](const Node* n) {
    return n->kind == NodeKind::text ? std::string(dataOf(n)) : std::string(nameOf(n));
  };
  std::string events;
  walkTree(
      div,
      [&](Node* n) {
        events += label(n) + " ";
        return !isHtmlElement(n, "b");  // b's text is passed by
      },
      [&](Node* n) { events += "/" + label(n) + " "; });
  EXPECT_EQ(events, "div p 1 /1 b /b /p i 3 /3 /i /div ");
  std::string order;
  for (const Node* n = div; n; n = nextInSubtree(n, div)) order += label(n) + " ";
  EXPECT_EQ(order, "div p 1 b 2 i 3 ");
  const Node* p = firstChildOf(div);
  EXPECT_EQ(label(nextOutsideSubtree(p, div)), "i");
  EXPECT_EQ(nextOutsideSubtree(lastChildOf(div), div), nullptr);
}

TEST(HtmlParse, OwnedAndRecycledInputGiveTheSameTree) {
  const std::string pages[] = {
      "<p class=a title='x&amp;y'>a &lt; b &nGt; c</p>",  // &nGt; grows when decoded
      "<p>line\r\nnext\rlast\xff\xfe</p>",                // needs normalizing: copied
      "<table><tr><td>1<td>2</table><pre>\n\nx</pre>",
  };
  // Recycled documents larger than the new one (whose memory is reused) and smaller (when the
  // new one needs more).
  std::string large;
  for (int i = 0; i < 3000; ++i)
    large += "<div id=d" + std::to_string(i) + "><custom-x>a &amp; b</custom-x><b>c</b></div>";
  for (const std::string& page : pages) {
    Document copied = parseDocument(page);
    Document owned = parseOwnedDocument(page);
    EXPECT_EQ(serializeInner(owned.root), serializeInner(copied.root)) << page;
    Document recycled = parseOwnedDocument(page, true, parseDocument(large));
    EXPECT_EQ(serializeInner(recycled.root), serializeInner(copied.root)) << page;
    // The count must cover the new tree alone and not carry on from the recycled document.
    EXPECT_EQ(recycled.nodeCount, copied.nodeCount) << page;
  }
  // The opposite case: the recycled document is tiny, so the large page has to get more memory
  // than it finds there.
  Document grown = parseOwnedDocument(large, true, parseDocument(pages[0]));
  EXPECT_EQ(serializeInner(grown.root), serializeInner(parseDocument(large).root));
}

// The outer HTML parsed from the nodes gives what parsing its text gives, on the edges where the
// text reads back otherwise than as the nodes (and the text is parsed after all) and where it
// does not; the html5lib runner checks the same on every element of its documents.
TEST(HtmlParse, OuterHtmlFromTheNodesIsTheParsedText) {
  const char* pages[] = {
      "<div id=t><plaintext>a</div><p>b",                      // the end tags become text
      "<div id=t><style>a</b>{}</style><xmp>x<y</xmp></div>",  // raw text with and without "</"
      "<div id=t><svg><style>a&lt;b</style><clipPath/></svg></div>",  // foreign style: escaped
      "<div id=t><script><!--<script></script>x</script></div>",      // script data escapes
      "<div id=t><pre>\n\nx</pre><textarea>\ny</textarea><!--a--b--><!---></div>",
      "<div id=t><table><tr><td>a<b>c</table><p>d<b>e<i>f</p>g</div>",
      "<div id=t><template><td>x</template><noscript><b>n</b></noscript></div>",
      "<div id=t><p>a<b>c</b></p><ul><li>x</ul><plaintext>y</div>",  // moved, then put back
  };
  for (const char* page : pages) {
    const Document d = parseDocument(page);
    const Node* element = firstElement(body(d));
    const std::string expected = serializeInner(parseDocument(serializeOuter(element)).root);
    EXPECT_EQ(serializeInner(parseOuterHtml(element, true).root), expected) << page;
    Document taken = parseDocument(page);
    const Node* same = firstElement(body(taken));
    EXPECT_EQ(serializeInner(parseOuterHtml(same, true, std::move(taken)).root), expected) << page;
  }
}

// The nodes of a tree in pre-order with their depth, texts and comments whole: two texts side
// by side stay two, where serialization would join them.
std::string treeShape(const Node* root) {
  std::string out;
  int depth = 0;
  walkTree(
      root,
      [&](const Node* n) {
        out += std::to_string(depth++) + (n->kind == NodeKind::element
                                              ? std::string(nameOf(n))
                                              : "'" + std::string(dataOf(n)) + "'");
        out += ' ';
        return true;
      },
      [&](const Node*) { --depth; });
  return out;
}

// The element with that id in the subtree of root, or nullptr.
Node* elementById(Node* root, std::string_view id) {
  for (Node* n = root; n; n = nextInSubtree(n, root))
    if (const Attribute* a = findAttribute(n, "id"); a && a->value == id) return n;
  return nullptr;
}

// The same after the tree was changed into nesting that the parser never leaves (moveAfter puts
// the node m right after r, or the text after m right after the text in r): a subtree moves into
// the new tree as it is only where its tokens would not rebuild it otherwise.
TEST(HtmlParse, OuterHtmlFromTheNodesIsTheParsedTextAfterMoves) {
  const struct {
    const char* page;
    bool text;
  } cases[] = {
      {"<div id=t><ul><li><span id=r>x</span></li><li id=m>y</li></ul></div>", false},
      {"<div id=t><dl><dd><i id=r>x</i></dd><dt id=m>y</dt></dl></div>", false},
      {"<div id=t><h1><span id=r>x</span></h1><h2 id=m>y</h2></div>", false},
      {"<div id=t><p><span id=r>x</span></p><div id=m>y</div></div>", false},
      {"<div id=t><a href=1><span id=r>x</span></a><a id=m href=2>y</a></div>", false},
      {"<div id=t><p id=r>x</p><i id=m>i</i>y</div>", true},
  };
  for (const auto& c : cases) {
    Document d = parseDocument(c.page);
    Node* root = d.root;
    Node* m = elementById(root, "m");
    Node* r = elementById(root, "r");
    moveAfter(c.text ? nextSiblingOf(m) : m, c.text ? firstChildOf(r) : r);
    const Node* element = elementById(root, "t");
    const std::string expected = treeShape(parseDocument(serializeOuter(element)).root);
    EXPECT_EQ(treeShape(parseOuterHtml(element, true, std::move(d)).root), expected) << c.page;
  }
}

// Tokens that stop reading as written after subtrees have moved (here an element inside a title's
// text) put every moved subtree back where it was, so that the element's text is parsed whole:
// one moved between siblings, and one that was the last child of an element that could not move
// (its text stands in two nodes).
TEST(HtmlParse, OuterHtmlFromTheNodesPutsMovedSubtreesBackWhenItStartsAgain) {
  Document d = parseDocument(
      "<div id=t><section>u<i>a</i></section><p>k</p><title id=r>x</title><b id=m>y</b>w</div>");
  Node* t = elementById(d.root, "t");
  Node* section = firstChildOf(t);
  Node* m = elementById(d.root, "m");
  moveAfter(nextSiblingOf(m), firstChildOf(section));
  moveAfter(m, firstChildOf(elementById(d.root, "r")));
  const std::string text = serializeOuter(t);
  ASSERT_EQ(text,
            "<div id=\"t\"><section>uw<i>a</i></section><p>k</p><title id=\"r\">x<b id=\"m\">y</b>"
            "</title></div>");
  const std::string expected = treeShape(parseDocument(text).root);
  EXPECT_EQ(treeShape(parseOuterHtml(t, true, std::move(d)).root), expected);
}

// Every known name finds its tag, and names one byte away (shorter, longer, another last byte)
// find theirs or none, read as a part of a longer text so that bytes around it would show.
TEST(HtmlTags, LookupFindsExactlyTheKnownNames) {
  std::set<std::string_view> known(std::begin(tagNames) + 1, std::end(tagNames));
  const auto expected = [&](std::string_view name) {
    const auto at = std::find(std::begin(tagNames) + 1, std::end(tagNames), name);
    return at == std::end(tagNames) ? Tag::unknown : static_cast<Tag>(at - std::begin(tagNames));
  };
  const auto lookup = [](const std::string& name) {
    const std::string around = "\x01\x02" + name + "\x03\x04\x05\x06\x07\x08\x09";
    return lookupTag(std::string_view(around).substr(2, name.size()));
  };
  for (std::string_view name : known) {
    const std::string n(name);
    EXPECT_EQ(lookup(n), expected(n)) << n;
    EXPECT_EQ(lookup(n.substr(0, n.size() - 1)), expected(n.substr(0, n.size() - 1))) << n;
    EXPECT_EQ(lookup(n + "a"), expected(n + "a")) << n;
    EXPECT_EQ(lookup(n.substr(0, n.size() - 1) + "~"), Tag::unknown) << n;
  }
  EXPECT_EQ(lookup("abcdefghijklmnop"), Tag::unknown);
}

TEST(HtmlTree, AMovedFromDocumentIsEmptyAndTakesANewParse) {
  Document first = parseDocument("<p>one</p>");
  Document second = std::move(first);
  EXPECT_EQ(first.root, nullptr);
  EXPECT_EQ(first.nodeCount, 0u);
  Document third = parseDocument("<p>three</p>");
  third = std::move(second);
  EXPECT_EQ(second.root, nullptr);
  EXPECT_EQ(second.nodeCount, 0u);
  EXPECT_EQ(serializeInner(body(third)), "<p>one</p>");
  // Both moved-from documents take a parse again, into memory of their own.
  for (Document* emptied : {&first, &second}) {
    const Document again = parseOwnedDocument("<p>again</p>", true, std::move(*emptied));
    EXPECT_EQ(serializeInner(body(again)), "<p>again</p>");
  }
  EXPECT_EQ(serializeInner(body(third)), "<p>one</p>");
}

TEST(HtmlTree, ADocumentKnowsTheTagsOfTheElementsItMade) {
  Document page = parseDocument("<table><caption>c</caption><tr><td>x</td></tr></table><p>y</p>");
  EXPECT_TRUE(mayHoldElement(page, Tag::caption));
  EXPECT_TRUE(mayHoldElement(page, Tag::tbody));  // implied by the parser
  EXPECT_FALSE(mayHoldElement(page, Tag::ul));
  // A parse into the memory of a document no longer needed knows only its own.
  const Document again = parseOwnedDocument("<p>z</p>", true, std::move(page));
  EXPECT_TRUE(mayHoldElement(again, Tag::p));
  EXPECT_FALSE(mayHoldElement(again, Tag::caption));
  EXPECT_FALSE(mayHoldElement(page, Tag::p));
}

TEST(HtmlArenaDeathTest, APointerOutsideTheDocumentHasNoOffset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Arena arena;
  const std::string input = "<p>input</p>";
  arena.setSource(input);
  const std::string_view copied = arena.copy("copied");
  EXPECT_EQ(arena.offsetOf(input.data() + 3), 3u);
  EXPECT_EQ(arena.offsetOf(copied.data()), input.size());  // the arena's bytes follow the input
  EXPECT_EQ(arena.offsetOf(nullptr), 0u);
  const std::string elsewhere = "elsewhere";
  EXPECT_DEATH(arena.offsetOf(elsewhere.data()), "");
}

TEST(HtmlTree, DoctypeIdentifiersAreReadBesideTheNode) {
  Document d = parseDocument(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'http://www.w3.org/TR/html4/strict.dtd'>"
      "<p>x");
  const Node* doctype = firstChildOf(d.root);
  ASSERT_EQ(doctype->kind, NodeKind::doctype);
  EXPECT_EQ(nameOf(doctype), "html");
  EXPECT_EQ(doctypePublicId(doctype), "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(doctypeSystemId(doctype), "http://www.w3.org/TR/html4/strict.dtd");
  // Asking a node that is no doctype must give an empty string.
  EXPECT_EQ(doctypePublicId(lastChildOf(d.root)), "");  // the html element
  EXPECT_EQ(doctypeSystemId(firstElement(body(d))), "");
}

TEST(HtmlTree, IndicesAreUniqueAndDenseAndLinksAgree) {
  // Repeated so that the nodes fill several of the document's segments and links cross them.
  std::string markup = "<!doctype html><title>t</title>";
  for (int i = 0; i < 300; ++i)
    markup += "<p>a<b>b<i>c</b>d</i><!--x--><template><td>e</template><table><tr><td>f</table>";
  Document d = parseDocument(markup);
  std::set<uint32_t> seen;
  std::vector<const Node*> work{d.root};
  while (!work.empty()) {
    const Node* n = work.back();
    work.pop_back();
    EXPECT_LT(indexOf(n), d.nodeCount);
    // A repeated index would make insert report false. With each index below nodeCount, no
    // repeats, and as many indices as nodeCount at the end, the indices are exactly 0 to nodeCount
    // - 1.
    EXPECT_TRUE(seen.insert(indexOf(n)).second);
    const Node* previous = nullptr;
    for (const Node* c = firstChildOf(n); c; c = nextSiblingOf(c)) {
      EXPECT_EQ(parentOf(c), n);
      EXPECT_EQ(previousSiblingOf(c), previous);
      previous = c;
      work.push_back(c);
    }
    // After the loop previous is the last child seen, or null for a node without children, and
    // lastChildOf must agree in both cases.
    EXPECT_EQ(lastChildOf(n), previous);
    // Template contents are not among the children, so they need a visit of their own or the count
    // at the end would fall short.
    if (const Node* content = templateContentOf(n)) {
      EXPECT_EQ(parentOf(content), n);
      work.push_back(content);
    }
  }
  EXPECT_EQ(seen.size(), d.nodeCount);
  // Guards the size of the test itself: a repetition gives about 18 nodes, so 300 of them give
  // some 5400, enough to keep this true.
  EXPECT_GT(seen.size(), 5000u);
}

TEST(HtmlTree, RecreatedFormattingElementsOwnTheirAttributes) {
  // The parser recreates the open a element inside the p; a change to one copy's attribute
  // must not show in the other.
  Document d = parseDocument("<a href=x>1<p>2</a>3");
  Node* first = const_cast<Node*>(firstElement(body(d)));
  // The p follows the first a as its sibling, and the recreated a is inside that p, hence the step
  // to the next sibling before looking for an element.
  const Node* inner = firstElement(nextSiblingOf(first));
  ASSERT_TRUE(isHtmlElement(first, "a"));
  ASSERT_TRUE(isHtmlElement(inner, "a"));
  setAttributeValue(d, first, 0, "changed");
  EXPECT_EQ(attributesOf(first)[0].value, "changed");
  EXPECT_EQ(attributesOf(inner)[0].value, "x");
}

TEST(HtmlTree, MoveAfterRelinksSiblingsAndKeepsIndices) {
  Document d = parseDocument("<div><p>1</p><p>2</p><p>3</p></div><span>x</span>");
  Node* div = const_cast<Node*>(firstElement(body(d)));
  Node* first = firstChildOf(div);
  Node* last = lastChildOf(div);
  uint32_t index = indexOf(first);
  // Within one parent the order 1, 2, 3 becomes 2, 3, 1, and the moved node becomes the last
  // child.
  moveAfter(first, last);
  EXPECT_EQ(serializeInner(div), "<p>2</p><p>3</p><p>1</p>");
  EXPECT_EQ(lastChildOf(div), first);
  EXPECT_EQ(indexOf(first), index);
  Node* span = nextSiblingOf(div);
  // The second move crosses parents: the paragraph with 2 leaves the div and becomes the last
  // child of the body, after the span.
  moveAfter(firstChildOf(div), span);
  EXPECT_EQ(serializeInner(body(d)), "<div><p>3</p><p>1</p></div><span>x</span><p>2</p>");
  // The paragraph with 3 is now first, so its link back to the moved one must be cleared.
  EXPECT_EQ(previousSiblingOf(firstChildOf(div)), nullptr);
}

TEST(HtmlFragment, ParsesInTheContextElement) {
  struct Case {
    const char* context;
    const char* input;
    const char* html;
  } cases[] = {
      {"body", "a <b>b</b> &amp; c", "a <b>b</b> &amp; c"},
      {"div", "<p>1<p>2", "<p>1</p><p>2</p>"},
      {"ul", "<li>a<li>b", "<li>a</li><li>b</li>"},
      {"tr", "<td>a<td>b", "<td>a</td><td>b</td>"},
      {"title", "<b>&amp;</b>", "&lt;b&gt;&amp;&lt;/b&gt;"},
      {"body", "<html><head><body>x", "x"},
  };
  for (const Case& c : cases) {
    // The context decides how the input is read. Cells are accepted directly in tr, without a
    // table around them; in title the tags are plain text and come out escaped; in body the html,
    // head and body tags add nothing. The children of d.root are the parsed nodes themselves.
    Document d = parseFragment(c.input, c.context);
    EXPECT_EQ(serializeInner(d.root), c.html) << c.context << ": " << c.input;
  }
}

TEST(HtmlReferences, NamedAndNumericValues) {
  // The name is passed without the ampersand, and a semicolon counts as part of it.
  EXPECT_EQ(namedReference("amp;"), "&");
  EXPECT_EQ(namedReference("amp"), "&");
  EXPECT_EQ(namedReference("NotNestedGreaterGreater;"), "\xE2\xAA\xA2\xCC\xB8");
  EXPECT_EQ(namedReference("hellip;"), "\xE2\x80\xA6");
  EXPECT_EQ(namedReference("hellip"), std::nullopt);  // only some names work without ';'
  EXPECT_EQ(namedReference("bogus;"), std::nullopt);
  EXPECT_EQ(namedReference(""), std::nullopt);
  EXPECT_EQ(numericReferenceValue(0), U'\uFFFD');
  EXPECT_EQ(numericReferenceValue(0xD800), U'\uFFFD');
  EXPECT_EQ(numericReferenceValue(0x110000), U'\uFFFD');
  // The largest 64-bit value is out of range like 0x110000, and must give the replacement
  // character and not wrap round to some valid one.
  EXPECT_EQ(numericReferenceValue(UINT64_MAX), U'\uFFFD');
  EXPECT_EQ(numericReferenceValue(0x80), U'\u20AC');
  EXPECT_EQ(numericReferenceValue(0x81), U'\u0081');  // no windows-1252 character there
  EXPECT_EQ(numericReferenceValue(0x9F), U'\u0178');
  EXPECT_EQ(numericReferenceValue(0x41), U'A');
  EXPECT_EQ(numericReferenceValue(0x1F600), U'\U0001F600');
}

TEST(HtmlDeep, MillionNestedElementsKeepTheirTextWithinTheOpenBound) {
  // Past maxOpenElements each new element closes the one before and follows it: every element
  // and the text stay, and the tree grows no deeper.
  constexpr size_t count = 1000000;
  std::string page;
  page.reserve(count * 11 + 8);
  // Even rounds add a span and odd ones a div, so the last of the million elements is a div and
  // the text x ends up in it.
  for (size_t i = 0; i < count; ++i) page += (i % 2 ? "<div>" : "<span>");
  page += "x";
  std::string html;
  {
    Document d = parseDocument(page);
    size_t elements = 0, depth = 0, deepest = 0;
    const Node* text = nullptr;
    // Visits the nodes without recursion, which a tree this deep could not afford. It goes down to
    // the first child where there is one; otherwise it climbs until a node has a next sibling, and
    // stops when the climb reaches the body. Depth counts from 0 at the body.
    for (const Node* n = body(d); n;) {
      if (n->kind == NodeKind::element) {
        ++elements;
        deepest = std::max(deepest, depth);
      }
      if (n->kind == NodeKind::text) text = n;
      if (firstChildOf(n)) {
        n = firstChildOf(n);
        ++depth;
        continue;
      }
      while (n && n != body(d) && !nextSiblingOf(n)) {
        n = parentOf(n);
        --depth;
      }
      n = n == body(d) ? nullptr : nextSiblingOf(n);
    }
    EXPECT_EQ(elements, count + 1);           // with the body
    EXPECT_EQ(deepest, maxOpenElements - 2);  // html and body are open too
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(dataOf(text), "x");
    EXPECT_TRUE(isHtmlElement(parentOf(text), "div"));
    EXPECT_EQ(nextSiblingOf(parentOf(text)), nullptr);
    html = serializeInner(body(d));
  }  // the document and its arena are freed here
  // A span and a div take 6 + 7 and 5 + 6 characters with their end tags, 24 a pair; 500000 pairs
  // and the one x make 12000001.
  EXPECT_EQ(html.size(), count / 2 * (6 + 7 + 5 + 6) + 1);
  EXPECT_EQ(html.substr(0, 11), "<span><div>");
  EXPECT_EQ(html.substr(html.size() - 13), "</div></span>");
  // At the bound new elements stand side by side: the last span is closed empty and the div with
  // the text follows it, still inside an older span.
  EXPECT_NE(html.find("<span></span><div>x</div></span>"), std::string::npos);
}

TEST(HtmlDeep, VoidElementNamesInForeignContentStayWithinTheOpenBound) {
  // In SVG and MathML these names open ordinary elements that stay open; in HTML, or written
  // self-closing, they close at once.
  struct Case {
    const char* start;
    const char* repeated;
    size_t deepest;  // in levels below the document node
  };
  const Case cases[] = {
      {"<svg>", "<input>", maxOpenElements},
      {"<svg>", "<area>", maxOpenElements},
      {"<math>", "<col>", maxOpenElements},
      {"<svg>", "<input/>", 4},  // html, body, svg, input
      {"<svg>", "<br>", 3},      // br leaves the SVG element: html, body, br
  };
  for (const Case& c : cases) {
    std::string page = c.start;
    for (int i = 0; i < 20000; ++i) page += c.repeated;
    const Document d = parseDocument(page);
    size_t depth = 0, deepest = 0;
    // Walks the whole tree from the document node at depth 0, so the html element is at depth 1.
    // The climb runs past the root when no sibling is left; n is then null and the loop ends.
    for (const Node* n = d.root; n;) {
      if (firstChildOf(n)) {
        n = firstChildOf(n);
        deepest = std::max(deepest, ++depth);
        continue;
      }
      while (n && !nextSiblingOf(n)) {
        n = parentOf(n);
        --depth;
      }
      if (n) n = nextSiblingOf(n);
    }
    EXPECT_EQ(deepest, c.deepest) << c.start << c.repeated;
    // Every element stays, beside the document node, html, head, body and the first one.
    EXPECT_EQ(d.nodeCount, 20000u + 5) << c.start << c.repeated;
  }
}

}  // namespace
