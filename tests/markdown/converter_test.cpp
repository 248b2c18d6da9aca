// The converter's machinery: rule order and declining, removed names, passes, inputs deep
// enough to overflow any walk that recursed on depth, and the block rules' in-place forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "markdown/markdown.h"

namespace quenby::markdown {
namespace {

using yield = std::optional<std::string>;

std::string run(const Converter& converter, std::string_view markup) {
  return convert(converter, markup).markdown;
}

Rule yields(std::string text) {
  return [text](std::string&, const html::Node&, const ruleContext&) -> yield { return text; };
}
Rule declines() {
  return [](std::string&, const html::Node&, const ruleContext&) -> yield { return std::nullopt; };
}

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
    Converter converter = createConverter();
    for (const Rule& rule : s.rules) registerRule(converter, {"span"}, rule);
    EXPECT_EQ(run(converter, "<p>a<span>content</span>b</p>"), s.markdown) << s.title;
  }
}

TEST(converterRules, aRuleGetsTheConvertedContentAndOneRuleServesSeveralNames) {
  Converter converter = createConverter();
  registerRule(converter, {"span", "mark"},
               [](std::string& content, const html::Node& node, const ruleContext&) -> yield {
                 std::string out = "<";
                 out += nameOf(&node);
                 out += ":" + content + ">";
                 return out;
               });
  EXPECT_EQ(run(converter, "<p><span>x<b>y</b></span><mark>z</mark></p>"),
            "<span:x **y**><mark:z>");
}

TEST(converterRules, aNewerRuleOverridesABaseRuleAndDecliningFallsBackToIt) {
  Converter converter = createConverter();
  registerRule(converter, {"#text"}, yields("T"));
  registerRule(converter, {"hr"}, declines());
  EXPECT_EQ(run(converter, "<p>a*b</p><hr><p>c</p>"), "T\n\n* * *\n\nT");
}

TEST(converterRules, aRemovedNameWithARuleHasItsChildrenConverted) {
  Converter converter = createConverter();
  EXPECT_EQ(run(converter, "<p>a<textarea>inner</textarea>b</p>"), "ab");
  registerRule(converter, {"textarea"},
               [](std::string& content, const html::Node&, const ruleContext&) -> yield {
                 return "[" + content + "]";
               });
  EXPECT_EQ(run(converter, "<p>a<textarea>inner</textarea>b</p>"), "a[inner]b");
}

TEST(converterPasses, passesRunInOrderBeforeTheWalkAndAfterTheItemPrefixes) {
  Converter converter = createConverter();
  std::vector<std::string> seen;
  addPreparationPass(converter, [&](html::Document&, annotations& notes) {
    // The item-prefix pass has already run.
    std::vector<std::string> prefixes;
    for (const auto& [index, prefix] : notes.itemPrefix) prefixes.push_back(prefix);
    std::sort(prefixes.begin(), prefixes.end());
    seen.push_back("first " + prefixes.at(0) + prefixes.at(1));
  });
  addPreparationPass(converter, [&](html::Document&, annotations& notes) {
    seen.push_back("second");
    for (auto& [index, prefix] : notes.itemPrefix) prefix = "* ";
  });
  EXPECT_EQ(run(converter, "<ol><li>a</li><li>b</li></ol>"), "* a\n* b");
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1. 2. ", "second"}));
}

TEST(converterConvert, textInMemoryNeverFails) {
  const convertResult result = convert(createConverter(), "");
  EXPECT_FALSE(result.failed);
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
  std::string numbered;
  for (int i = 1; i <= 100000; ++i) {
    std::string number = std::to_string(i);
    numbered += std::string(6 - number.size(), '0') + number + ". x\n";
  }
  numbered.pop_back();
  const sizeCase cases[] = {
      {"100,000 nested spans", repeat("<span>", 100000) + "x" + repeat("</span>", 100000), "x"},
      {"100,000 nested b yield one strong text",
       repeat("<b>", 100000) + "x" + repeat("</b>", 100000), "**x**"},
      {"3,000 nested divs", repeat("<div>", 3000) + "x" + repeat("</div>", 3000), "x"},
      {"2,000 nested quotations",
       repeat("<blockquote>", 2000) + "x" + repeat("</blockquote>", 2000),
       repeat("> ", 2000) + "x"},
      {"100,000 items numbered with six digits", "<ol>" + repeat("<li>x</li>", 100000) + "</ol>",
       numbered},
      {"50,000 strong siblings spaced apart", "<p>" + repeat("<b>x</b>", 50000) + "</p>",
       repeat("**x** ", 49999) + "**x**"},
      {"50,000 blank siblings before a strong text",
       "<p>a" + repeat("<i> </i><!-- -->", 50000) + "<b>y</b></p>", "a **y**"},
  };
  const Converter converter = createConverter();
  for (const sizeCase& c : cases) EXPECT_TRUE(run(converter, c.html) == c.markdown) << c.title;
}

// The converter's own rules with each one hidden behind a wrapper: the walk then calls them
// as it calls a caller's rules, on whole strings, without the in-place shortcuts.
Converter wrapped(Converter converter) {
  for (auto& [name, rules] : converter.rules)
    for (Rule& rule : rules)
      rule = [inner = rule](std::string& content, const html::Node& node,
                            const ruleContext& context) { return inner(content, node, context); };
  return converter;
}

Converter programConverter() {
  Converter converter = createConverter();
  addGfm(converter);
  registerRule(converter, {"a"}, keepContent);
  return converter;
}

// Markup built from pieces that reach the in-place paths' edges: fences that run on past a
// settled block, white space other than spaces before backticks, lines that read as list
// lines, text right against quotations, quotations inside items inside quotations.
std::string randomMarkup(std::mt19937& random, int depth) {
  static const char* const tags[] = {"blockquote", "blockquote", "ul",  "ol",  "li",  "li",
                                     "div",        "p",          "pre", "h2",  "a",   "em",
                                     "code",       "table",      "td",  "del", "span"};
  static const char* const texts[] = {"a",         "b c",  "  d",  "\n",       "\n\n", " ",
                                      "- x",       "1. y", "```",  "````",     "`",    "  ```",
                                      "\u00a0```", "e\nf", "<br>", "<br><br>", "<hr>", "\n- z\n",
                                      "\u3000- q", "x  ",  "\t",   "# h",      "> q",  "10. q"};
  std::string out;
  const int parts = std::uniform_int_distribution<int>(0, 3)(random);
  for (int i = 0; i < parts; ++i) {
    if (random() % 100 < 35 || depth >= 16) {
      out += texts[random() % std::size(texts)];
      continue;
    }
    const std::string tag = tags[random() % std::size(tags)];
    out += "<" + tag + ">" + randomMarkup(random, depth + 1);
    if (random() % 100 < 92) out += "</" + tag + ">";
  }
  return out;
}

TEST(converterInPlace, blockRulesWorkingInPlaceGiveWhatTheirStringFormsGive) {
  const Converter converter = programConverter();
  const Converter reference = wrapped(programConverter());
  const char* const cases[] = {
      "<div>```\n<div>x</div>\n  y</div>",
      "<div>\u00a0```\n<div> a</div></div>",
      "<div>z<div><code>a`\n\u00a0```x\n```\n  y\n```\nb</code></div></div>",
      "<div> x<div> y<div> z</div></div></div>",
      "<blockquote>a<br><blockquote>b<br><blockquote>c</blockquote>d</blockquote></blockquote>",
      "<blockquote>a<blockquote>b<br>c</blockquote></blockquote>",
      "<ul><li><blockquote>x<br>y</blockquote> tail<ul><li>n</li></ul></li></ul>",
      "<ol><li>1<ul><li><blockquote>q<br>r<ul><li><blockquote>s<br>t</blockquote></li></ul>"
      "</blockquote></li></ul></li></ol>",
      "<blockquote><ul><li><blockquote>a<br>b</blockquote></li></ul></blockquote>",
      "<li><blockquote>a<br>b</blockquote><blockquote>c<br>d</blockquote></li>",
      "<div><a><blockquote>a<br>b</blockquote></a>x<a><blockquote>c<br>d</blockquote></a></div>",
      "<ul><li>- a<blockquote>b<br>c</blockquote>\n- d</li></ul>",
      "<ul><li><pre>```\n- x</pre><blockquote>a<br>b</blockquote></li></ul>",
      "<blockquote><ul><ol><blockquote>m<blockquote>- x</ol>y</ul></blockquote>",
      "<blockquote><table><tr><td><blockquote>a<br>b</blockquote></td></tr></table></blockquote>",
      "<h1># a<div><h2>#b</h2></div>c #</h1>",
      "<h1><code>`</code><div><h2>#b<code>`</code></h2></div>#</h1>",
      "<h1><code>x</code><div><h2>#b</h2></div></h1>",
      "<h1>\\<div><h2>#b</h2></div></h1>",
      "<h1> \r\n <div><h2> b\r</h2></div> \u00a0</h1>",
      "<a><h1>x<div><h2>#y</h2></div></h1></a>z",
      "<h3><div><h1>a</h1></div><div><h2>b</h2></div></h3>",
  };
  for (const char* markup : cases) {
    SCOPED_TRACE(markup);
    EXPECT_EQ(run(converter, markup), run(reference, markup));
  }
  // A caller's rule may leave a backslash or a backtick of its own in front of heading text.
  for (const char* raw : {"\\", "`", "``"}) {
    SCOPED_TRACE(raw);
    Converter withRaw = programConverter();
    registerRule(withRaw, {"span"}, yields(raw));
    const Converter rawReference = wrapped(withRaw);
    for (const char* markup : {"<h1>x<span></span><div><h2>#b\\</h2></div>#</h1>",
                               "<h1><span></span><div><h2>a`#b</h2></div>`#</h1>"}) {
      SCOPED_TRACE(markup);
      EXPECT_EQ(run(withRaw, markup), run(rawReference, markup));
    }
  }
  std::mt19937 random(20261222);
  for (int i = 0; i < 3000; ++i) {
    const std::string markup = randomMarkup(random, 0);
    ASSERT_EQ(run(converter, markup), run(reference, markup)) << markup;
  }
}

}  // namespace
}  // namespace quenby::markdown
