// The comparator on small HTML / Markdown pairs: what must read alike, and what must not, with
// the aspect that tells them apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oracle.h"

namespace quenby::oracle {
namespace {

// One row of the table below, and one test of its own. The text in what also becomes the test's
// name, so two rows must still differ once everything but letters and digits has been replaced by
// underscores. The same HTML and Markdown may stand in two rows with different aspects, as the
// unclosed strong does under "text" and "delimiters".
struct pair {
  const char* what;
  const char* html;
  const char* markdown;
  const char* aspect;  // an aspect that tells them apart; nullptr when they read alike
};

// clang-format off
const pair pairs[] = {
    // Alike, the kept differences included.
    {"plain paragraphs", "<p>one</p><p>two</p>", "one\n\ntwo", nullptr},
    {"spaces put around strong", "<p>a<b>b</b>c</p>", "a **b** c", nullptr},
    {"space dropped before punctuation", "<p><b>x </b>.</p>", "**x**.", nullptr},
    {"br as a paragraph break", "<p>one<br>two</p>", "one\n\ntwo", nullptr},
    {"links as text, images dropped", "<p>See <a href=\"x\">docs</a>.<img src=\"a.png\" alt=\"A\"></p>",
     "See docs.", nullptr},
    {"noscript dropped", "<p>a<noscript>w</noscript>b</p>", "ab", nullptr},
    {"heading in a link as strong", "<p>x</p><a href=\"y\"><h2>Title</h2></a>", "x\n\n**Title**", nullptr},
    {"caption after its table", "<table><caption>Prices</caption><tr><td>1</td></tr></table>",
     "|     |\n| --- |\n| 1 |\n\nPrices", nullptr},
    {"empty heading row", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
     "|     |     |\n| --- | --- |\n| a | b |\n| c |", nullptr},
    {"br in a cell", "<table><tr><td><p>a</p><p>b</p></td></tr></table>",
     "|     |\n| --- |\n| a<br>b |", nullptr},
    {"final pass in code", "<pre><code>a  \n\n\n\nb\n</code></pre>", "```\na\n\nb\n```", nullptr},
    {"strong on each line", "<p><b>a\nb</b></p>", "**a**\n**b**", nullptr},
    {"nested spans over a br", "<p><b><i>a<br>b</i></b></p>", "**_a_**\n\n**_b_**", nullptr},
    {"a code block in a heading as a code span", "<h2>Use<pre>a\nb</pre></h2>", "## Use `a b`",
     nullptr},
    {"task item and nested list",
     "<ul><li><input type=\"checkbox\" checked> done<ul><li>sub</li></ul></li><li>two</li></ul>",
     "- [x] done\n  - sub\n- two", nullptr},
    {"a cell holds inline", "<table><tr><td><h2>T</h2><ul><li>a</li><li>b</li></ul><pre>x\ny</pre></td></tr></table>",
     "|     |\n| --- |\n| **T**<br>- a<br>- b<br>`x`<br>`y` |", nullptr},
    {"emphasis on each line around code", "<p><em><code>new</code> may\nbecome <code>x</code></em></p>",
     "_`new` may_\n_become `x`_", nullptr},
    {"a table of tables as blocks",
     "<table><tr><td><table><tr><td>x</td></tr></table></td><td>y</td></tr></table>",
     "|     |\n| --- |\n| x |\n\ny", nullptr},
    {"items in a cell numbered among items only",
     "<table><tr><td><ol><p></p><li>a</li><p></p><span><li>b</li></span></ol></td></tr></table>",
     "|     |\n| --- |\n| 1. a<br>2. b |", nullptr},
    {"an item the parser put in a link", "<ul><a id=\"t\"><li>x</li></a><li>y</li></ul>", "- x\n- y",
     nullptr},
    {"escaped markup", "<p>1. a *b* &lt;c&gt; &amp;quot;</p>", "1\\. a \\*b\\* \\<c> \\&quot;", nullptr},
    {"bare address is no link", "<p>see www.example.com now</p>", "see www.example.com now", nullptr},
    {"a list right inside a list nests under the item before it",
     "<ul><li>a</li><ol><li>b</li></ol><li>c</li></ul>", "- a\n  1. b\n- c", nullptr},
    {"text beside items is more of the item before it",
     "<ul>lead<li>a</li></li></li>text<li>b</li></ul>", "lead\n\n- a\n\n  text\n- b", nullptr},
    {"the items under an empty item are of its list",
     "<ul><li>a</li><li><ul><li>b</li></ul></li><li>c</li></ul>", "- a\n- b\n- c", nullptr},
    {"another marker keeps adjacent lists apart",
     "<ol><li>foo</li></ol><ol start=\"0\"><li>baz</li></ol><ul><li>x</li></ul><ul><li>y</li></ul>",
     "1. foo\n\n0) baz\n\n- x\n\n+ y", nullptr},
    {"an empty item keeps its number", "<ol><li>a</li><li></li><li>c</li></ol>", "1. a\n2.\n3. c",
     nullptr},
    {"numbers count on from the start",
     "<ol start=\" 3x\"><li>a</li><li value=\"9\">b</li></ol><ul><li>u</li></ul>"
     "<ol reversed start=\"-2\"><li>c</li><li>d</li></ol>",
     "3. a\n4. b\n\n- u\n\n1. c\n2. d", nullptr},
    {"struck emphasis", "<p>a <del><em>foo</em> bar</del> b</p>", "a ~~_foo_ bar~~ b", nullptr},
    {"delimiter characters in text, over elements", "<p>snake_case, a * b ~ c, T<span>*</span>*</p>",
     "snake\\_case, a \\* b ~ c, T\\*\\*", nullptr},
    {"a delimiter beside a span, set apart at its edge", "<p>no `<b>*</b>' here</p>",
     "no \\` **\\***' here", nullptr},
    {"spanned cells leave empty cells in their places",
     "<table><tr><th colspan=\"2\">Name</th><th>Age</th></tr>"
     "<tr><td rowspan=\"2\">Jill</td><td>Smith</td><td>50</td></tr><tr><td>Jones</td></tr></table>",
     "| Name | | Age |\n| --- | --- | --- |\n| Jill | Smith | 50 |\n| | Jones |", nullptr},
    {"a rowspan of 0 reaches to the end of its row group",
     "<table><tbody><tr><td rowspan=\"0\">a</td><td>b</td></tr><tr><td>c</td></tr></tbody>"
     "<tbody><tr><td>d</td></tr></tbody></table>",
     "|     |     |\n| --- | --- |\n| a | b |\n| | c |\n| d |", nullptr},

    // Different.
    {"words glued", "<p><span>Struct</span> <span>Wrapping</span></p>", "StructWrapping", "text"},
    {"blocks glued", "<dl><dt>--tool</dt><dd>Run it.</dd></dl>", "--toolRun it.", "text"},
    {"strong that fails to close",
     "<p><strong>Source:</strong> <a href=\"x\">lib.js</a></p>", "**Source:**lib.js", "text"},
    {"raw HTML from text", "<p>Returns: &lt;string&gt; the name</p>", "Returns: <string> the name",
     "made from text"},
    {"autolink from text", "<p>&lt;ivo@example.net&gt;</p>", "<ivo@example.net>", "made from text"},
    {"hard break eats a backslash", "<p>a\\\nb</p>", "a\\\nb", "text"},
    {"space between spans lost before punctuation", "<p><code>std</code> <a href=\"x\">#4</a></p>",
     "`std`#4", "text"},
    {"code spans merged", "<p><code>a</code> <code>b</code></p>", "`a``b`", "text"},
    {"emphasis lost", "<p><em>x</em> y</p>", "x y", "inline"},
    {"strikethrough from tildes", "<p>~x~ y</p>", "~x~ y", "text"},
    {"heading level", "<h2>Title</h2>", "### Title", "headings"},
    {"text line made a heading", "<p>a<br>===</p>", "a\n===", "headings"},
    {"item in a link lost", "<ul><a id=\"t\"><li>x</li></a><li>y</li></ul>", "x\n- y", "items"},
    {"item split from its list",
     "<ol><li><p>First.</p><p>Second.</p></li><li><p>next</p></li></ol>",
     "1. First.\n\nSecond.\n\n2. next", "items"},
    {"table as a paragraph of pipes",
     "<table><tr><td>1</td><th>Head</th></tr><tr><td>a</td><td>b</td></tr></table>",
     "| 1 | Head |\n| a | b |", "text"},
    {"pipe in code splits a cell", "<table><tr><td><code>a | b</code></td></tr></table>",
     "|     |\n| --- |\n| `a | b` |", "text"},
    {"cell cut off by a narrow heading",
     "<table><tr><th>A</th></tr><tr><td>x</td><td>y</td></tr></table>", "| A |\n| --- |\n| x | y |",
     "text"},
    {"div in pre", "<pre><code><div>#[repr(C)]</div>pub struct S;</code></pre>",
     "```\n\n#[repr(C)]pub struct S;\n```", "code"},
    {"tilde fence swallows the rest", "<p>~~~~</p><p>after</p>", "~~~~\n\nafter", "text"},
    {"check box state", "<ul><li><input type=\"checkbox\"> x</li></ul>", "- [x] x", "text"},
    {"item depth", "<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n- b", "items"},
    {"a list right inside a list lost its depth", "<ul><li>a</li><ul><li>b</li></ul></ul>",
     "- a\n- b", "items"},
    {"a list right inside a list split its list", "<ul><li>a</li><ol><li>b</li></ol><li>c</li></ul>",
     "- a\n\n1. b\n\n- c", "lists"},
    {"text beside items split their list", "<ul><li>a</li></li></li>text<li>b</li></ul>",
     "- a\n\ntext\n\n- b", "lists"},
    {"adjacent lists made one", "<ul><li>foo</li></ul><ul><li>baz</li></ul>", "- foo\n\n- baz",
     "lists"},
    {"adjacent ordered lists made one", "<ol><li>foo</li></ol><ol><li>baz</li></ol>",
     "1. foo\n\n1. baz", "items"},
    {"an empty item's number lost", "<ol><li>a</li><li></li><li>c</li></ol>", "1. a\n3. c", "items"},
    {"strikethrough that fails to open", "<p>a <del><em>foo</em> bar</del> b</p>",
     "a ~~ _foo_ bar~~ b", "delimiters"},
    {"strong that fails to close, as delimiters",
     "<p><strong>Source:</strong> <a href=\"x\">lib.js</a></p>", "**Source:**lib.js", "delimiters"},
    {"code that fails to open", "<p><code>x</code> y</p>", "`x y", "delimiters"},
    {"a spanning heading over the wrong column",
     "<table><tr><th colspan=\"2\">Name</th><th>Age</th></tr><tr><td>Jill</td><td>Smith</td><td>50</td></tr></table>",
     "| Name | Age | |\n| --- | --- | --- |\n| Jill | Smith | 50 |", "tables"},
    {"a cell after a spanning cell in the wrong column",
     "<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td colspan=\"2\">ab</td><td>c</td></tr></table>",
     "| A | B | C |\n| --- | --- | --- |\n| ab | c |", "tables"},
    {"a cell beside a spanning row in the wrong column",
     "<table><tr><th>A</th><th>B</th></tr><tr><td rowspan=\"2\">x</td><td>y</td></tr><tr><td>z</td></tr></table>",
     "| A | B |\n| --- | --- |\n| x | y |\n| z |", "tables"},
};
// clang-format on

class comparatorPairs : public ::testing::TestWithParam<pair> {};

// The two kinds of row are held to different standards. A pair that reads alike must give no
// difference at all, whatever its aspect. A pair that reads differently must give at least one
// difference of the named aspect, and may give others beside it, since one fault often shows in
// several ways: a strong that fails to close changes both the text and the delimiters.
TEST_P(comparatorPairs, tellApartWhatReadsDifferently) {
  const pair& p = GetParam();
  // The HTML comes first and is the page as it should read; the Markdown is what is held against
  // it.
  const std::vector<difference> differences = compareRendering(p.html, p.markdown);
  if (p.aspect == nullptr) {
    // The message lists the differences found, which is what tells a comparator that is too strict
    // from a pair that is wrong.
    EXPECT_TRUE(differences.empty()) << describe(differences);
  } else {
    const bool found = std::any_of(differences.begin(), differences.end(),
                                   [&](const difference& d) { return d.aspect == p.aspect; });
    // Names the missing aspect and then lists what was found instead, so a difference filed under
    // another aspect can be told from a fault that went unseen.
    EXPECT_TRUE(found) << p.what << ": no " << p.aspect << " difference\n" << describe(differences);
  }
}

// Makes a separate test of each row, so one failing pair does not hide the rest and a single pair
// can be run by its name.
INSTANTIATE_TEST_SUITE_P(pairs, comparatorPairs, ::testing::ValuesIn(pairs),
                         [](const ::testing::TestParamInfo<pair>& info) {
                           // GoogleTest takes only letters, digits and underscores in a test name
                           // and wants each name once in the suite. "br in a cell" becomes
                           // "br_in_a_cell". Rows that differ only in punctuation would get the
                           // same name.
                           std::string name;
                           // The cast to unsigned char matters for a character outside ASCII:
                           // where char is signed it would be negative, and std::isalnum is
                           // undefined for such a value.
                           for (const char* c = info.param.what; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// Unlike the pairs above, each of these must be told apart, and what is checked is the number the
// difference is sorted under, not its aspect. The families 1 to 14 have at least one example each;
// several have two or more because the same kind of fault can come from different HTML, such as a
// colspan and a rowspan in family 14.
struct familyCase {
  const char* html;
  const char* markdown;
  int family;  // the family some difference must be put in
};

// The families' own examples, as the converter wrote them when they were found.
// clang-format off
const familyCase families[] = {
    {"<p><span>Struct</span> <span>Wrapping</span> <button>Copy</button></p>", "StructWrappingCopy", 1},
    {"<p><strong>Source Code:</strong> <a href=\"x\">lib/assert.js</a></p>", "**Source Code:**lib/assert.js", 1},
    {"<dl><dt>--tool=name</dt><dd>Run the tool.</dd></dl>", "--tool=nameRun the tool.", 2},
    {"<p>Returns: <a href=\"#t\">&lt;string&gt;</a> the name</p>", "Returns: <string> the name", 3},
    {"<p>Use &amp;quot; here</p>", "Use &quot; here", 3},
    {"<table><tr><td>1</td><th>Head</th><td>2</td></tr><tr><td>a</td><td>b</td><td>c</td></tr></table>",
     "| 1 | Head | 2 |\n| a | b | c |", 4},
    {"<table><tr><td><code>a | b</code></td></tr></table>", "|     |\n| --- |\n| `a | b` |", 5},
    {"<table><tr><td><h2>Title</h2><pre>a\nb</pre></td></tr></table>",
     "|     |\n| --- |\n| ## Title<br>```<br>a<br>b<br>``` |", 6},
    {"<div><ol><li><p>First para.</p><p>Second para.</p></li><li><p>next</p></li></ol></div>",
     "1. First para.\n\nSecond para.\n\n2. next", 7},
    {"<pre><code><div>#[repr(C)]</div>pub struct S;</code></pre>", "```\n\n#[repr(C)]pub struct S;\n```", 8},
    {"<p>x <code></code> y</p>", "x `` y", 9},
    {"<table><tr><td>a</td></tr><tr></tr><tr><td>b</td></tr></table>", "|     |\n| --- |\n| a |\n\n| b |", 10},
    {"<ul><li>a</li><ul><li>b</li></ul></ul>", "- a\n- b", 11},
    {"<ul><li>a</li><p>more</p><li>b</li></ul>", "- a\n\nmore\n\n- b", 11},
    {"<ul><li>foo</li></ul><ul><li>baz</li></ul>", "- foo\n\n- baz", 12},
    {"<div><ul><li>a</li></ul></div><div><ul><li>b</li></ul></div>", "- a\n\n- b", 12},
    {"<ol><li>a</li><li></li><li>c</li></ol>", "1. a\n3. c", 13},
    {"<table><tr><td colspan=\"2\">ab</td><td>c</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>",
     "|     |     |     |\n| --- | --- | --- |\n| ab | c |\n| 1 | 2 | 3 |", 14},
    {"<table><tr><td rowspan=\"2\"><p>x</p><p>y</p></td><td>b</td></tr><tr><td>c</td></tr></table>",
     "|     |     |\n| --- | --- |\n| x<br>y | b |\n| c |", 14},
    {"<p><del><em>foo</em></del></p>", "~~ _foo_~~", 9},
};
// clang-format on

TEST(comparator, putsTheFamiliesExamplesInTheirFamily) {
  // All cases run in one test, and EXPECT_TRUE lets the loop go on after a failure, so the message
  // has to carry the HTML to show which case it was.
  for (const familyCase& c : families) {
    const std::vector<difference> differences = compareRendering(c.html, c.markdown);
    // One difference in the right family is enough. An example may give differences in other
    // families too, and this test does not object to them.
    const bool found = std::any_of(differences.begin(), differences.end(),
                                   [&](const difference& d) { return d.family == c.family; });
    EXPECT_TRUE(found) << c.html << "\nnot in family " << c.family << ":\n"
                       << describe(differences, true);
  }
}

// A wrong bound shows as a cell in the wrong column: the cell b follows the spanning cell a, so
// its column is the number of columns a was read to cover. The expected Markdown is built with b
// at that column and must then compare without any difference.
TEST(comparator, boundsSpansAsBrowsersDo) {
  // A colspan reads as 1 when it is 0 or no number, and as at most 1000; digits after white space
  // or a plus sign count, and what follows the digits does not.
  const auto row = [](size_t before) {
    // Both lines are built together because a Markdown table needs as many separators as heading
    // cells. The heading is left empty, as the HTML has no heading cells.
    std::string markdown = "|", separator = "|";
    // One column more than before, for b itself: columns 0 to before - 1 belong to a, and b stands
    // at before. For 3 that makes four columns.
    for (size_t k = 0; k <= before; ++k) {
      markdown += "     |";
      separator += " --- |";
    }
    markdown += "\n" + separator + "\n| a |";
    // Starts at 1 because a already fills the first column; the rest of its span reads as empty
    // cells. For 3 the row becomes "| a | | | b |", for 1 it is "| a | b |".
    for (size_t k = 1; k < before; ++k) markdown += " |";
    return markdown + (before > 0 ? " b |" : "");
  };
  struct spanCase {
    const char* colspan;
    // Counted from 0, so it equals the width the colspan should be read as.
    size_t column;  // where b stands
  };
  // The cases take the bounds in turn: 0 and x fall back to 1, " +3x" reads as 3, 2000 is cut to
  // 1000. The last number is too large for 64 bits, so it checks that a value that overflows also
  // ends at 1000 and is not taken for a malformed one, which would give 1.
  for (const spanCase& c : {spanCase{"0", 1}, spanCase{"x", 1}, spanCase{" +3x", 3},
                            spanCase{"2000", 1000}, spanCase{"99999999999999999999", 1000}}) {
    const std::string html =
        std::string("<table><tr><td colspan=\"") + c.colspan + "\">a</td><td>b</td></tr></table>";
    // For the two large values the expected table has 1001 columns, so a limit that is off by one
    // in either direction puts b in another column and fails.
    const std::vector<difference> differences = compareRendering(html, row(c.column));
    // The colspan is printed first, since the five cases share this line.
    EXPECT_TRUE(differences.empty()) << c.colspan << "\n" << describe(differences);
  }
}

// Guards against two opposite mistakes: stopping at the first fault, which would give one
// difference, and losing step after it, which would report the words between the faults as
// different too. The spaces missing after "one" and after "three" are the only faults, with
// matching words between them.
TEST(comparator, goesOnAfterADifference) {
  // Two faults far apart in one paragraph are two differences, each shown where it is.
  const std::vector<difference> differences = compareRendering(
      "<p><span>one</span> <span>two</span> and then some more words <span>three</span> "
      "<span>four</span> to end it</p>",
      "onetwo and then some more words threefour to end it");
  // Has to be an ASSERT: the lines below index the first two elements, which would be out of range
  // if fewer were found.
  ASSERT_EQ(differences.size(), 2u) << describe(differences, true);
  // The ▸ marks the spot where the readings part. Here it stands before the space that the HTML
  // has and the Markdown lacks.
  EXPECT_NE(differences[0].detail.find("one▸ two"), std::string::npos) << differences[0].detail;
  // The second difference must point at its own place, not back at the first one. This shows that
  // the comparison was back in step after "onetwo", although the Markdown is one character behind
  // from there on.
  EXPECT_NE(differences[1].detail.find("three▸ four"), std::string::npos) << differences[1].detail;
}

// Two things are held at once: the place is found although a long stretch before it matches, and
// the message stays short however long the page is.
TEST(comparator, pointsAtTheFirstDifferenceInAFewLines) {
  // A long page that differs once near its end: the message shows that place, and briefly.
  std::string html = "<p>", markdown;
  // Each round adds the same five characters to both sides, so 100000 characters match before the
  // readings part.
  for (int i = 0; i < 20000; ++i) {
    html += "word ";
    markdown += "word ";
  }
  // The only difference is the space between the two spans, which the Markdown leaves out.
  html += "<span>left</span> <span>right</span></p>";
  markdown += "leftright";
  const std::vector<difference> differences = compareRendering(html, markdown);
  // Stops the test unless there is exactly one, as front() below needs an element and the size
  // limit is meant for the message of a single difference.
  ASSERT_EQ(differences.size(), 1u);
  const std::string message = describe(differences);
  // A message that quoted the whole page would run to more than 100000 characters. The limit
  // leaves room for a little text around the difference from each side.
  EXPECT_LT(message.size(), 400u) << message;
  // This and the next check want both readings in the message, each with the mark at the same
  // place: the HTML with its space after the mark, the Markdown with "right" directly after it.
  // The word before "left" shows that some of the matching text is quoted as well.
  EXPECT_NE(message.find("word left▸ right"), std::string::npos) << message;
  EXPECT_NE(message.find("word left▸right"), std::string::npos) << message;
  // The same family as "StructWrappingCopy" in the table of families, where the space between two
  // inline elements is lost too; the length of the page must not change how a fault is sorted.
  EXPECT_EQ(differences.front().family, 1);
}

}  // namespace
}  // namespace quenby::oracle
