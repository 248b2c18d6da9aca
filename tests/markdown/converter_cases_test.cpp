// Runs the HTML -> Markdown cases of tests/markdown/cases/*.txt, one CTest per case.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/snippet.h"
#include "markdown/markdown.h"

namespace quenby::markdown {
namespace {

// One case read from a case file. line is the 1-based number of the title line, so a failing case
// can be found in its file.
struct converterCase {
  std::string file;
  int line = 0;
  std::string title;
  std::string html;
  std::string markdown;
};

// Drops the empty lines at the end, so that blank lines set between cases do not become part of a
// text, and keeps those inside it. For example, {"a", "", "b", ""} gives "a\n\nb".
std::string joinLines(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Reads a case file line by line. A line starting with "%%%% " opens a case and holds its title,
// the lines up to "...." are the HTML, and those after it the expected Markdown. An unreadable
// file throws, so it cannot pass for a file with no cases.
std::vector<converterCase> loadCases(const std::string& file) {
  std::ifstream in(std::string(QUENBY_TEST_DIR) + "/cases/" + file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<converterCase> cases;
  std::vector<std::string> html, markdown;
  bool inMarkdown = false;
  // Stores the collected lines in the newest case and resets the state for the next. Before the
  // first title there is no case to fill, so it does nothing.
  auto finish = [&] {
    if (cases.empty()) return;
    cases.back().html = joinLines(html);
    cases.back().markdown = joinLines(markdown);
    html.clear();
    markdown.clear();
    inMarkdown = false;
  };
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("%%%% ", 0) == 0) {
      finish();
      cases.push_back({file, number, line.substr(5), {}, {}});
    } else if (cases.empty()) {
      continue;
    } else if (!inMarkdown && line == "....") {
      // Only the first "...." of a case separates; a later one is kept as a line of the expected
      // Markdown.
      inMarkdown = true;
    } else {
      (inMarkdown ? markdown : html).push_back(line);
    }
  }
  // No title follows the last case, so it is completed here.
  finish();
  return cases;
}

// Names the case in the framework's messages instead of dumping its bytes.
void PrintTo(const converterCase& c, std::ostream* out) {
  *out << c.file << ":" << c.line << ": " << c.title;
}

class converterCases : public ::testing::TestWithParam<converterCase> {};

TEST_P(converterCases, convertsAsWritten) {
  const converterCase& c = GetParam();
  // Built at the first case and shared by the others that run in the same process.
  static const Converter converter = snippetConverter();
  const convertResult result = convert(converter, c.html);
  EXPECT_FALSE(result.failed);
  const std::string& markdown = result.markdown;
  EXPECT_EQ(markdown, c.markdown) << c.file << ":" << c.line << ": " << c.title
                                  << "\nHTML: " << c.html;
}

// GoogleTest takes only letters, digits and underscores in a name, and each name once per
// instantiation. Titles in one file must therefore differ in more than punctuation: "a-b" and "a
// b" both become "a_b".
std::string caseName(const ::testing::TestParamInfo<converterCase>& info) {
  std::string name;
  for (const char c : info.param.title)
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The prefix of each instantiation (core here) is part of the full test name, so equal titles in
// two files do not clash.
INSTANTIATE_TEST_SUITE_P(core, converterCases, ::testing::ValuesIn(loadCases("core.txt")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(inlines, converterCases, ::testing::ValuesIn(loadCases("inline.txt")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(code, converterCases, ::testing::ValuesIn(loadCases("code.txt")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(lists, converterCases, ::testing::ValuesIn(loadCases("lists.txt")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(blocks, converterCases, ::testing::ValuesIn(loadCases("blocks.txt")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(tables, converterCases, ::testing::ValuesIn(loadCases("tables.txt")),
                         caseName);
INSTANTIATE_TEST_SUITE_P(strikethrough, converterCases,
                         ::testing::ValuesIn(loadCases("strikethrough.txt")), caseName);
INSTANTIATE_TEST_SUITE_P(tasks, converterCases, ::testing::ValuesIn(loadCases("tasks.txt")),
                         caseName);

}  // namespace
}  // namespace quenby::markdown
