// The table renderer on random tables: rows of different lengths, number and text cells with
// tabs, CR, LF, escape sequences and invalid UTF-8, both width modes. Besides not crashing,
// every line between the header rule and the bottom border (the data lines, which are neither
// cut nor upper-cased) is exactly as wide as the rules, unless a cell holds an escape sequence
// (an unterminated one swallows the width of the rest of the line, borders included). The
// language taken from the end of a result title is checked against the listing's expression.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/print_table.h"
#include "table/table.h"

namespace {

namespace table = quenby::table;

table::cell randomCell(FuzzedDataProvider& input, bool& hasEscape) {
  if (input.ConsumeBool()) return table::numberCell(input.ConsumeIntegral<int64_t>());
  std::string text = input.ConsumeRandomLengthString(48);
  if (text.find('\x1b') != std::string::npos) hasEscape = true;
  return table::textCell(std::move(text));
}

std::vector<table::cell> randomRow(FuzzedDataProvider& input, bool& hasEscape) {
  std::vector<table::cell> row(input.ConsumeIntegralInRange<size_t>(0, 5));
  for (table::cell& c : row) c = randomCell(input, hasEscape);
  return row;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The listing's own definition of the language: the group of "\(([^\)]+)\)$".
void checkTitleLanguage(std::string_view title) {
  static const std::regex language(R"(\(([^\)]+)\)$)");
  std::match_results<std::string_view::const_iterator> match;
  const std::string_view expected =
      std::regex_search(title.begin(), title.end(), match, language)
          ? std::string_view(&*match[1].first, static_cast<size_t>(match[1].length()))
          : std::string_view();
  if (quenby::titleLanguage(title) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const table::widthMode mode =
      input.ConsumeBool() ? table::widthMode::eastAsian : table::widthMode::normal;
  table::tableContent content;
  content.title = input.ConsumeRandomLengthString(96);
  bool headerEscape = false, dataEscape = false;
  content.header = randomRow(input, headerEscape);
  const size_t rowCount = input.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < rowCount && input.remaining_bytes() > 0; ++i)
    content.rows.push_back(randomRow(input, dataEscape));

  checkTitleLanguage(content.title);
  for (const std::vector<table::cell>& row : content.rows)
    for (const table::cell& c : row)
      if (!c.isNumber) checkTitleLanguage(c.text);

  const std::string out = table::renderTable(content, mode);
  if (out.empty() || out.back() != '\n') std::abort();
  if (out.size() > 1 && out[out.size() - 2] == '\n') std::abort();  // exactly one final LF
  if (dataEscape) return 0;

  // The last three lines that start with "+" are the top border, the header rule and the
  // bottom border, all the same line; data lines never start with "+".
  const std::vector<std::string_view> lines = splitLines(out);
  std::vector<size_t> rules;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] == '+') rules.push_back(i);
  if (rules.size() < 3) std::abort();
  const size_t top = rules[rules.size() - 3], under = rules[rules.size() - 2],
               bottom = rules.back();
  if (bottom != lines.size() - 1) std::abort();
  if (lines[top] != lines[under] || lines[under] != lines[bottom]) std::abort();
  const size_t width = lines[bottom].size();  // the rule is ASCII
  for (size_t i = under + 1; i < bottom; ++i)
    if (table::displayWidth(lines[i], mode) != width) std::abort();
  return 0;
}
