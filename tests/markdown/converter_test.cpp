// The converter's machinery: rule order and declining, removed names, passes, and inputs deep
// enough to overflow any walk that recursed on depth.
#include <gtest/gtest.h>

#include <algorithm>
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
                 out += node.name;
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

}  // namespace
}  // namespace quenby::markdown
