// markdown_oracle: the rendering oracle from the command line, for the end-to-end tests and the
// fidelity run over real pages.
//
//   markdown_oracle [--all] HTML MARKDOWN  compares the Markdown with the HTML it was made of,
//                                          showing the first difference of each aspect, or all
//   markdown_oracle [--all] --page NAME PAGE MARKDOWN
//                                          the same for the content element that the program,
//                                          invoked as NAME, finds in the page PAGE
//   markdown_oracle --convert HTML         prints the Markdown the snippet view's converter makes
//                                          of the HTML, to be compared as above
//   markdown_oracle --main PAGE            prints the inner HTML of the page's main content
//   markdown_oracle --allowances           lists the kept differences
//   markdown_oracle --families             lists the fault families, "N NAME" a line
//
// A file named "-" is standard input. Exit status: 0 when the Markdown reads like the HTML,
// 1 with the differences on standard output when not, 2 for a usage or read error.
#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "app/profiles.h"
#include "app/snippet.h"
#include "html/html.h"
#include "markdown/markdown.h"
#include "oracle.h"
#include "reading.h"

namespace {

using namespace quenby;

int usage() {
  std::cerr << "usage: markdown_oracle [--all] HTML MARKDOWN\n"
               "       markdown_oracle [--all] --page NAME PAGE MARKDOWN\n"
               "       markdown_oracle --convert HTML\n"
               "       markdown_oracle --main PAGE\n"
               "       markdown_oracle --allowances\n"
               "       markdown_oracle --families\n";
  return 2;
}

bool readFile(const std::string& path, std::string& out) {
  if (path == "-") {
    out.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "markdown_oracle: cannot read " << path << "\n";
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

bool showAll = false;

int compare(const std::string& htmlText, const std::string& markdownPath) {
  std::string markdown;
  if (!readFile(markdownPath, markdown)) return 2;
  const std::vector<oracle::difference> differences = oracle::compareRendering(htmlText, markdown);
  if (differences.empty()) return 0;
  std::cout << oracle::describe(differences, showAll);
  return 1;
}

struct mainMark {
  std::string_view tag;        // "" for any element
  std::string_view attribute;  // "" for none
  std::string_view value;      // one of the space-separated words of the attribute
};

// Where documentation generators put a page's main content, most telling first; a page with
// none of them gives its whole body.
constexpr std::array<mainMark, 8> mainMarks = {{
    {"", "role", "main"},        // Sphinx
    {"", "id", "main-content"},  // rustdoc
    {"", "id", "apicontent"},    // Node's API pages
    {"main", "", ""},            // mdBook and others
    {"div", "id", "content"},    // AsciiDoc
    {"div", "class", "body"},    // older Sphinx
    {"article", "", ""},
    {"body", "", ""},
}};

bool hasWord(std::string_view words, std::string_view word) {
  size_t start = 0;
  while (start <= words.size()) {
    size_t end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    if (words.substr(start, end - start) == word) return true;
    start = end + 1;
  }
  return false;
}

bool matches(const html::Node* node, const mainMark& mark) {
  if (node->kind != html::NodeKind::element || node->ns != html::Namespace::html) return false;
  if (!mark.tag.empty() && html::nameOf(node) != mark.tag) return false;
  if (mark.attribute.empty()) return true;
  const html::Attribute* attribute = html::findAttribute(node, mark.attribute);
  return attribute != nullptr && hasWord(attribute->value, mark.value);
}

const html::Node* firstMatch(const html::Node* root, const mainMark& mark) {
  for (const html::Node* node = root; node != nullptr; node = html::nextInSubtree(node, root))
    if (matches(node, mark)) return node;
  return nullptr;
}

int printMain(const std::string& pagePath) {
  std::string page;
  if (!readFile(pagePath, page)) return 2;
  const html::Document document = html::parseDocument(page);
  for (const mainMark& mark : mainMarks) {
    if (const html::Node* found = firstMatch(document.root, mark)) {
      std::cout << html::serializeInner(found);
      return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--all") {
    showAll = true;
    args.erase(args.begin());
  }
  if (args.size() == 1 && args[0] == "--allowances") {
    for (const oracle::allowance& a : oracle::allowances)
      std::cout << a.name << ": " << a.rule << "\n";
    return 0;
  }
  if (args.size() == 1 && args[0] == "--families") {
    for (size_t n = 0; n < oracle::familyNames.size(); ++n)
      std::cout << n << " " << oracle::familyNames[n] << "\n";
    return 0;
  }
  if (args.size() == 2 && args[0] == "--main") return printMain(args[1]);
  if (args.size() == 2 && args[0] == "--convert") {
    std::string htmlText;
    if (!readFile(args[1], htmlText)) return 2;
    std::cout << markdown::convert(snippetConverter(), htmlText).markdown;
    return 0;
  }
  if (args.size() == 4 && args[0] == "--page") {
    std::string page;
    if (!readFile(args[2], page)) return 2;
    const html::Document document = html::parseDocument(page, /*scripting=*/true);
    const html::Node* element = findContentElement(document.root, lookupDestination(args[1]));
    if (element == nullptr) {
      std::cerr << "markdown_oracle: no content element for " << args[1] << " in " << args[2]
                << "\n";
      return 2;
    }
    return compare(html::serializeOuter(element), args[3]);
  }
  if (args.size() == 2 && args[0].rfind("--", 0) != 0) {
    std::string htmlText;
    if (!readFile(args[0], htmlText)) return 2;
    return compare(htmlText, args[1]);
  }
  return usage();
}
