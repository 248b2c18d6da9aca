// The converter's machinery: rule order and declining, removed names, passes, inputs deep
// enough to overflow any walk that recursed on depth, and the text of any markup reaching the
// output in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/snippet.h"
#include "markdown/markdown.h"
#include "visible_text.h"

namespace quenby::markdown {
namespace {

using yield = std::optional<std::string>;

// Returns the Markdown alone; a test that cares about the failed flag calls convert itself.
std::string run(const Converter& converter, std::string_view markup) {
  return convert(converter, markup).markdown;
}

// A rule that ignores the content and the node and gives a fixed text. The lambda holds its own
// copy of text, so the rule can outlive the argument.
Rule yields(std::string text) {
  return [text](std::string&, const html::Node&) -> yield { return text; };
}
// A rule that gives nullopt, which hands the element on to the next older rule.
Rule declines() {
  return [](std::string&, const html::Node&) -> yield { return std::nullopt; };
}

// Each step registers its rules for span in the listed order and converts the same paragraph, so
// what stands between a and b shows which rule answered. When all of them decline, the element's
// content is dropped too, and "ab" is left.
TEST(converterRules, newestRuleWinsAndDecliningPassesToTheOlder) {
  struct step {
    const char* title;
    std::vector<Rule> rules;  // registered in this order for span
    const char* markdown;
  };
  const step steps[] = {
      {"newest of two yields", {yields("old"), yields("new")}, "anewb"},
      {"newest declines, older yields", {yields("old"), declines()}, "aoldb"},
      {"all decline: nothing, not the content", {declines(), declines()}, "ab"},
  };
  for (const step& s : steps) {
    // A new converter for each step, since registered rules stay in a converter and would carry
    // over into the next step.
    Converter converter = createConverter();
    for (const Rule& rule : s.rules) registerRule(converter, {"span"}, rule);
    EXPECT_EQ(run(converter, "<p>a<span>content</span>b</p>"), s.markdown) << s.title;
  }
}

// The content handed to a rule is already Markdown: the inner b arrives as **y**. The rule writes
// the node's name into its result, which shows that one registration serves both span and mark and
// can tell them apart.
TEST(converterRules, aRuleGetsTheConvertedContentAndOneRuleServesSeveralNames) {
  Converter converter = createConverter();
  registerRule(converter, {"span", "mark"},
               [](std::string& content, const html::Node& node) -> yield {
                 std::string out = "<";
                 out += html::nameOf(&node);
                 out += ":" + content + ">";
                 return out;
               });
  EXPECT_EQ(run(converter, "<p><span>x<b>y</b></span><mark>z</mark></p>"),
            "<span:x **y**><mark:z>");
}

// Text nodes go by the name "#text", so a rule can replace them as it can an element. Every text
// becomes T, while the declining rules for hr and blockquote leave the output of the base rules in
// place.
TEST(converterRules, aNewerRuleOverridesABaseRuleAndDecliningFallsBackToIt) {
  Converter converter = createConverter();
  registerRule(converter, {"#text"}, yields("T"));
  registerRule(converter, {"hr", "blockquote"}, declines());
  EXPECT_EQ(run(converter, "<p>a*b</p><hr><blockquote>c<br>d</blockquote>"),
            "T\n\n* * *\n\n> T\n>\n> T");
}

// The same markup is converted twice with one converter. Without a rule, textarea vanishes
// together with its text; once a rule is registered for the name, its children are converted and
// reach the rule as content.
TEST(converterRules, aRemovedNameWithARuleHasItsChildrenConverted) {
  Converter converter = createConverter();
  EXPECT_EQ(run(converter, "<p>a<textarea>inner</textarea>b</p>"), "ab");
  registerRule(converter, {"textarea"}, [](std::string& content, const html::Node&) -> yield {
    return "[" + content + "]";
  });
  EXPECT_EQ(run(converter, "<p>a<textarea>inner</textarea>b</p>"), "a[inner]b");
}

// A caller may give an element of another name one of the converter's own rules, taken from
// the converter's lists: a table rule on a span holding a real table, say.
TEST(converterRules, theConvertersOwnRulesServeOtherNames) {
  Converter converter = snippetConverter();
  const auto own = [&](std::string_view name) {
    // Looks the name up in the converter's own lists and returns a copy of the last rule there. An
    // unknown name throws, so a renamed entry fails the test clearly.
    for (const auto& [known, rules] : converter.rules)
      if (known == name) return rules.back();
    throw std::logic_error("no rule");
  };
  // Both rules are copied out before anything is registered, so the changes to the converter's
  // lists below do not touch them.
  const Rule table = own("table"), quotation = own("blockquote");
  registerRule(converter, {"span"}, table);
  registerRule(converter, {"mark"}, quotation);
  EXPECT_EQ(run(converter, "<span>a<table><tr><td>b</td></tr></table></span><mark>c</mark>"),
            "a\n\n|     |\n| --- |\n| b |\n\n> c");
}

// Takes html as the document's first child and body as the last child of html. That holds for the
// markup of the pass test, which has no doctype or comment before or after its content.
html::Node* firstBodyChild(html::Document& document) {
  html::Node* html = html::firstChildOf(document.root);
  return html::firstChildOf(html::lastChildOf(html));
}

// Follows one attribute through both passes: start is 1 in the markup, the first pass makes it 5,
// and the second reads 5 and makes it 7. The output begins at 7, so the walk saw the tree as the
// last pass left it.
TEST(converterPasses, passesRunInOrderBeforeTheWalk) {
  Converter converter = createConverter();
  std::vector<std::string> seen;
  // The first pass numbers the list from 5; the second sees that and makes it 7.
  addPreparationPass(converter, [&](html::Document& document) {
    seen.push_back("first");
    // Index 0 is the start attribute, the only one the list has.
    html::setAttributeValue(document, firstBodyChild(document), 0, "5");
  });
  addPreparationPass(converter, [&](html::Document& document) {
    seen.push_back("second " + std::string(html::attributesOf(firstBodyChild(document))[0].value));
    html::setAttributeValue(document, firstBodyChild(document), 0, "7");
  });
  EXPECT_EQ(run(converter, "<ol start=1><li>a</li><li>b</li></ol>"), "7. a\n8. b");
  // "second 5" proves that the second pass ran after the first and saw its change.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second 5"}));
}

TEST(converterConvert, onlyADocumentWithoutATreeFails) {
  const Converter converter = createConverter();
  EXPECT_FALSE(convert(converter, "").failed);
  EXPECT_FALSE(convertOwned(converter, "<p>x</p>").failed);
  html::Document none;
  const convertResult result = convertDocument(converter, none);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.markdown, "");
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Deep and wide inputs: the walk, the facts and the rules keep their stacks on the heap, and
// no rule rescans siblings, so these convert whole.
TEST(converterSize, deepAndWideInputsConvertWhole) {
  struct sizeCase {
    const char* title;
    std::string html;
    std::string markdown;
  };
  // The expected text of the 100,000-item list. The last number has six digits, so each shorter
  // one is filled with zeros to that width: item 1 is "000001. x" and the last "100000. x".
  std::string numbered;
  for (int i = 1; i <= 100000; ++i) {
    std::string number = std::to_string(i);
    numbered += std::string(6 - number.size(), '0') + number + ". x\n";
  }
  // Removes the newline after the last item, because the converted text ends without one.
  numbered.pop_back();
  const sizeCase cases[] = {
      {"100,000 nested spans", repeat("<span>", 100000) + "x" + repeat("</span>", 100000), "x"},
      {"100,000 nested b yield one strong text",
       repeat("<b>", 100000) + "x" + repeat("</b>", 100000), "**x**"},
      {"3,000 nested divs", repeat("<div>", 3000) + "x" + repeat("</div>", 3000), "x"},
      // The parser nests no deeper than its bound on open elements (html and body count).
      {"2,000 nested quotations",
       repeat("<blockquote>", 2000) + "x" + repeat("</blockquote>", 2000),
       repeat("> ", html::maxOpenElements - 2) + "x"},
      {"100,000 items numbered with six digits", "<ol>" + repeat("<li>x</li>", 100000) + "</ol>",
       numbered},
      {"50,000 strong siblings spaced apart", "<p>" + repeat("<b>x</b>", 50000) + "</p>",
       repeat("**x** ", 49999) + "**x**"},
      {"50,000 blank siblings before a strong text",
       "<p>a" + repeat("<i> </i><!-- -->", 50000) + "<b>y</b></p>", "a **y**"},
  };
  const Converter converter = createConverter();
  // Compares with == inside EXPECT_TRUE, because EXPECT_EQ would print both texts on a failure,
  // and these run to hundreds of thousands of characters. The title is enough to find the case.
  for (const sizeCase& c : cases) EXPECT_TRUE(run(converter, c.html) == c.markdown) << c.title;
}

// Builds up to three parts, each a piece of text or an element with random content one level
// deeper. The result may be empty, and it is often not well-formed, so the parser's repairs are
// exercised as well.
std::string randomMarkup(std::mt19937& random, int depth) {
  // A name listed twice is drawn twice as often, which favours nested quotations and list items.
  static const char* const tags[] = {"blockquote", "blockquote", "ul",  "ol",  "li",  "li",
                                     "div",        "p",          "pre", "h2",  "a",   "em",
                                     "code",       "table",      "td",  "del", "span"};
  // Mostly pieces that Markdown could read as markup, such as fences, list markers and headings,
  // some behind white space. A few are HTML tags themselves, which break lines between the texts.
  static const char* const texts[] = {"a",         "b c",  "  d",  "\n",       "\n\n", " ",
                                      "- x",       "1. y", "```",  "````",     "`",    "  ```",
                                      "\u00a0```", "e\nf", "<br>", "<br><br>", "<hr>", "\n- z\n",
                                      "\u3000- q", "x  ",  "\t",   "# h",      "> q",  "10. q"};
  std::string out;
  const int parts = std::uniform_int_distribution<int>(0, 3)(random);
  for (int i = 0; i < parts; ++i) {
    // About 35 of 100 parts are text. From depth 16 on all of them are, which ends the recursion.
    if (random() % 100 < 35 || depth >= 16) {
      out += texts[random() % std::size(texts)];
      continue;
    }
    const std::string tag = tags[random() % std::size(tags)];
    out += "<" + tag + ">" + randomMarkup(random, depth + 1);
    // About 8 of 100 elements get no end tag, so the parser has to decide where they close.
    if (random() % 100 < 92) out += "</" + tag + ">";
  }
  return out;
}

// Markup that reaches the converter's edges: fences and backticks, line starts that read as
// blocks, quotations and lists around each other, tables in emphasis, headings in headings,
// blank and non-breaking white space between elements.
TEST(converterText, everyVisibleCharacterReachesTheOutputInOrder) {
  const Converter converter = snippetConverter();
  // Parses the markup itself instead of calling run, because the check needs the tree as well as
  // the Markdown: it takes the visible characters from the tree and looks for them in the output
  // in the same order.
  auto check = [&](const std::string& markup) {
    html::Document document = html::parseDocument(markup, /*scripting=*/true);
    const std::string markdown = convertDocument(converter, document).markdown;
    return checks::visibleTextInOrder(document.root, markdown);
  };
  const char* const cases[] = {
      "<div>```\n<div>x</div>\n  y</div>",
      "<div>\u00a0```\n<div> a</div></div>",
      "<blockquote>a<br><blockquote>b<br><blockquote>c</blockquote>d</blockquote></blockquote>",
      "<ul><li><blockquote>x<br>y</blockquote> tail<ul><li>n</li></ul></li></ul>",
      "<ol><li>1<ul><li><blockquote>q<br>r<ul><li><blockquote>s<br>t</blockquote></li></ul>"
      "</blockquote></li></ul></li></ol>",
      "<ul><li>- a<blockquote>b<br>c</blockquote>\n- d</li></ul>",
      "<blockquote><table><tr><td><blockquote>a<br>b</blockquote></td></tr></table></blockquote>",
      "<h1># a<div><h2>#b</h2></div>c #</h1>",
      "<h1><code>`</code><div><h2>#b<code>`</code></h2></div>#</h1>",
      "<a><h1>x<div><h2>#y</h2></div></h1></a>z",
      "<em><strong><table><tr><td>a<em>b</em></td><td><pre>c\nd|e</pre></td></tr></table>"
      "</strong></em>f",
      "<p>a\\ <b>b\\</b>\\<i> </i>c&amp;amp;d &lt;e&gt; ~f~</p>",
      "<dl><dt>t</dt><dd>d</dd></dl><figure><figcaption>c</figcaption></figure>",
  };
  for (const char* markup : cases) EXPECT_TRUE(check(markup)) << markup;
  // The seed is fixed, so with the same standard library each run tests the same markups and a
  // failure can be repeated.
  std::mt19937 random(20261222);
  for (int i = 0; i < 3000; ++i) {
    const std::string markup = randomMarkup(random, 0);
    // Stops at the first failing markup and prints it, while the listed cases above are all tried
    // even if one fails.
    ASSERT_TRUE(check(markup)) << markup;
  }
}

// Text is read sixteen bytes a step: each character the text rule escapes or breaks at is found
// wherever it stands, before and after a step's edge and in the bytes the steps leave over.
TEST(converterText, escapesAndBreaksAreFoundAtEveryOffsetOfALongText) {
  struct piece {
    const char* html;
    const char* markdown;
  };
  const piece pieces[] = {
      {"*", "\\*"},         {"_", "\\_"},
      {"`", "\\`"},         {"|", "\\|"},
      {"[", "\\["},         {"]", "\\]"},
      {"~", "\\~"},         {"&lt;x", "\\<x"},
      {"#", "#"},           {"  ", " "},
      {"\t", " "},          {" \n", "\n> "},
      {"\u3000\n", "\n> "}, {" \u00e9", " \u00e9"},
      {"\u30c7", "\u30c7"},
  };
  const Converter converter = snippetConverter();
  for (const piece& p : pieces) {
    for (size_t at = 1; at < 40; ++at) {
      const std::string before(at, 'a'), after(40 - at, 'b');
      EXPECT_EQ(run(converter, "<blockquote>" + before + p.html + after + "</blockquote>"),
                "> " + before + p.markdown + after)
          << p.html << " at " << at;
    }
  }
}

}  // namespace
}  // namespace quenby::markdown
