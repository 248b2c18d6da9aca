// Every converter case (tests/markdown/cases/*.txt) and every demo page, converted as the
// snippet view converts them, must read like its HTML once rendered. Those that do not yet are
// listed in pending.txt with the family of their fault; the list is kept honest both ways: a
// listed entry that reads right fails too, until its line is deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/profiles.h"
#include "app/snippet.h"
#include "html/html.h"
#include "markdown/markdown.h"
#include "oracle.h"

namespace quenby::oracle {
namespace {

namespace fs = std::filesystem;

const fs::path testDir = QUENBY_TEST_DIR;
const fs::path repository = testDir.parent_path().parent_path();

// Listed when the tests are registered, which every test's process does; converted only by
// its own test.
struct oracleCase {
  std::string key;   // "core.txt: title" or "demo HOST/PATH", as pending.txt names it
  std::string name;  // for the test's name
  std::string html;  // a case file's HTML, what the converter is given
  fs::path page;     // or a demo page, of which the snippet view converts the content element
  std::string site;  // the name the program is invoked under for the page
};

std::string testName(std::string_view key) {
  std::string name;
  for (const char c : key) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::string clipped(const std::string& text) {
  return text.size() > 600 ? text.substr(0, 600) + "..." : text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string joinLines(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + lines[i];
  return out;
}

// The snippet view's converter on an HTML text, as the case files are run.
std::string toMarkdown(const std::string& htmlText) {
  static const markdown::Converter converter = snippetConverter();
  return markdown::convert(converter, htmlText).markdown;
}

// The cases of one file: a "%%%% title" line, the HTML, a "...." line, the expected Markdown.
void addCaseFile(const fs::path& file, std::vector<oracleCase>& cases) {
  std::istringstream in(readFile(file));
  const std::string stem = file.filename().string();
  std::string line, title;
  std::vector<std::string> htmlLines;
  bool inHtml = false;
  const auto finish = [&] {
    if (title.empty()) return;
    const std::string html = joinLines(htmlLines);
    const std::string key = stem + ": " + title;
    cases.push_back({key, testName(key), html, {}, {}});
    title.clear();
    htmlLines.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("%%%% ", 0) == 0) {
      finish();
      title = line.substr(5);
      inHtml = true;
    } else if (inHtml && line == "....") {
      inHtml = false;
    } else if (inHtml) {
      htmlLines.push_back(line);
    }
  }
  finish();
}

// The demo sites' folders and the names the program is invoked under for them.
const std::map<std::string, std::string> demoSites = {
    {"morvane.com", "morvane"}, {"pantrel.com", "pantrel"}, {"quenby.com", "quenby"}};

void addDemoPages(std::vector<oracleCase>& cases) {
  const fs::path sites = repository / "demo" / "sites";
  std::vector<fs::path> pages;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sites))
    if (entry.is_regular_file() && entry.path().extension() == ".html")
      pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  for (const fs::path& page : pages) {
    const std::string relative = fs::relative(page, sites).generic_string();
    const std::string host = relative.substr(0, relative.find('/'));
    const std::string key = "demo " + relative;
    cases.push_back({key, testName(key), {}, page, demoSites.at(host)});
  }
}

// The HTML the converter is given and the Markdown it makes of it.
struct converted {
  std::string html;
  std::string markdown;
};

converted convertCase(const oracleCase& c) {
  if (c.page.empty()) return {c.html, toMarkdown(c.html)};
  const html::Document document = html::parseDocument(readFile(c.page));
  const html::Node* element = findContentElement(document.root, lookupDestination(c.site));
  if (element == nullptr) throw std::runtime_error("no content element in " + c.key);
  return {html::serializeOuter(element), snippetMarkdown(element)};
}

std::vector<oracleCase> allCases() {
  std::vector<oracleCase> cases;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(repository / "tests" / "markdown" / "cases"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) addCaseFile(file, cases);
  addDemoPages(cases);
  std::map<std::string, int> seen;  // names must be unique; titles may fold to the same one
  for (oracleCase& c : cases)
    if (const int n = seen[c.name]++; n > 0) c.name += "_" + std::to_string(n + 1);
  return cases;
}

// pending.txt: "FAMILY KEY" lines; "#" starts a comment line.
std::map<std::string, int> pendingList() {
  std::map<std::string, int> pending;
  std::istringstream in(readFile(testDir / "pending.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    pending[line.substr(space + 1)] = std::stoi(line.substr(0, space));
  }
  return pending;
}

const std::vector<oracleCase>& cases() {
  static const std::vector<oracleCase> all = allCases();
  return all;
}

class oracleCases : public ::testing::TestWithParam<size_t> {};

TEST_P(oracleCases, readsLikeItsHtml) {
  const oracleCase& c = cases()[GetParam()];
  const converted shown = convertCase(c);
  const std::vector<difference> differences = compareRendering(shown.html, shown.markdown);
  if (pendingList().count(c.key) != 0) {
    EXPECT_FALSE(differences.empty())
        << c.key << " reads like its HTML now: delete its line from tests/oracle/pending.txt";
    return;
  }
  EXPECT_TRUE(differences.empty()) << c.key << "\n"
                                   << describe(differences) << "HTML: " << clipped(shown.html)
                                   << "\nMarkdown: " << clipped(shown.markdown);
}

INSTANTIATE_TEST_SUITE_P(all, oracleCases, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return cases()[info.param].name;
                         });

TEST(pendingList, namesKnownEntriesWithTheirFamily) {
  for (const auto& [key, family] : pendingList()) {
    EXPECT_TRUE(family >= 0 && family < static_cast<int>(familyNames.size())) << key;
    if (key.rfind("e2e ", 0) == 0) continue;  // the end-to-end harness checks these
    const bool known = std::any_of(cases().begin(), cases().end(),
                                   [&](const oracleCase& c) { return c.key == key; });
    EXPECT_TRUE(known) << "pending.txt names no case: " << key;
  }
}

}  // namespace
}  // namespace quenby::oracle
