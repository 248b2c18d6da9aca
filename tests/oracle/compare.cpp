// The two readings side by side: the first difference of each aspect, in a few lines, with a
// guess at the fault family behind it.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "allowances.h"
#include "oracle.h"
#include "reading.h"
#include "text/text.h"

namespace quenby::oracle {

namespace {

constexpr size_t lineWidth = 100;  // characters of a text shown in a message
constexpr size_t context = 40;     // characters shown on each side of a text difference

// The families of faults found on real pages, in the order they were found.
constexpr std::array<std::string_view, 10> familyTable = {
    "other",
    "blank text between inline elements dropped",
    "block elements without a rule glue their texts",
    "text that looks like markup not escaped",
    "tables without a plain heading row",
    "| inside inline code in a cell",
    "block content inside cells",
    "item continuation loses its indentation",
    "div inside pre",
    "code or strikethrough delimiters shown as text",
};

// Guesses, from the tables of the input, which table fault a difference in or near them shows.
int tableFamily(const reading& input) {
  for (const tableRead& table : input.tables)
    if (table.pipeInCode) return 5;
  for (const tableRead& table : input.tables)
    if (table.blocksInCells) return 6;
  for (const tableRead& table : input.tables)
    if (table.headOutsideFirstRow || table.rowWiderThanFirst) return 4;
  return 0;
}

bool usedByMarkdown(char32_t c) {
  return c < 0x80 && std::string_view("\\`*_~#|<>&[]=-+!:").find(static_cast<char>(c)) !=
                         std::string_view::npos;
}

std::string showUnits(const std::vector<textUnit>& units, size_t at) {
  const size_t from = at > context ? at - context : 0;
  const size_t to = std::min(units.size(), at + context);
  std::string out = from > 0 ? "…" : "";
  for (size_t k = from; k < to; ++k) {
    if (k == at) out += "▸";
    text::appendUtf8(out, units[k].space ? U' ' : units[k].c);
  }
  if (at >= to) out += "▸";
  if (to < units.size()) out += "…";
  return clip(out, 2 * context + 4);
}

std::optional<difference> compareText(const reading& input, const reading& output) {
  const std::vector<textUnit>& in = input.text;
  const std::vector<textUnit>& out = output.text;
  size_t i = 0, j = 0;
  while (i < in.size() || j < out.size()) {
    const textUnit* a = i < in.size() ? &in[i] : nullptr;
    const textUnit* b = j < out.size() ? &out[j] : nullptr;
    if (a != nullptr && b != nullptr && a->space == b->space && (a->space || a->c == b->c)) {
      ++i, ++j;
    } else if (b != nullptr && spaceMayBeAdded(*b) && (a == nullptr || !a->space)) {
      ++j;
    } else if (a != nullptr && (b == nullptr || !b->space) &&
               spaceMayBeDropped(*a, i + 1 < in.size() ? &in[i + 1] : nullptr)) {
      ++i;
    } else {
      break;
    }
  }
  if (i == in.size() && j == out.size()) return std::nullopt;

  difference d{"text", {}, 0};
  d.detail = "differs at character " + std::to_string(i + 1) +
             " of the input\n  input:  " + showUnits(in, i) + "\n  output: " + showUnits(out, j);
  const textUnit* a = i < in.size() ? &in[i] : nullptr;
  const textUnit* b = j < out.size() ? &out[j] : nullptr;
  if (b != nullptr && b->c == '|' && !b->space) {
    d.family = tableFamily(input);
  } else if (a != nullptr && a->space && b != nullptr && !b->space) {
    d.family = a->block ? 2 : 1;  // words glued: across a block boundary or a blank text
  } else if ((b != nullptr && !b->space && usedByMarkdown(b->c)) ||
             (a != nullptr && !a->space && usedByMarkdown(a->c))) {
    d.family = 3;  // markup shown, or text taken as markup
  }
  return d;
}

// The first place where two lists differ, as "#N" lines, or nullopt when they are the same.
template <typename T>
std::optional<std::string> firstDifference(const char* noun, const std::vector<T>& in,
                                           const std::vector<T>& out,
                                           const std::function<bool(const T&, const T&)>& same,
                                           const std::function<std::string(const T&)>& show,
                                           size_t* where = nullptr) {
  size_t k = 0;
  while (k < in.size() && k < out.size() && same(in[k], out[k])) ++k;
  if (k == in.size() && k == out.size()) return std::nullopt;
  if (where != nullptr) *where = k;
  std::string detail;
  if (in.size() != out.size())
    detail = std::to_string(in.size()) + " " + noun + " in the input, " +
             std::to_string(out.size()) + " in the output; ";
  detail += "the first that differs is #" + std::to_string(k + 1) +
            "\n  input:  " + (k < in.size() ? clip(show(in[k]), lineWidth) : "(none)") +
            "\n  output: " + (k < out.size() ? clip(show(out[k]), lineWidth) : "(none)");
  return detail;
}

std::optional<difference> compareHeadings(const reading& input, const reading& output) {
  const auto detail = firstDifference<headingRead>(
      "headings", input.headings, output.headings,
      [](const headingRead& a, const headingRead& b) {
        return a.level == b.level && a.text == b.text;
      },
      [](const headingRead& h) { return std::string(h.level, '#') + " " + h.text; });
  if (!detail) return std::nullopt;
  int family = 0;
  if (output.headings.size() > input.headings.size()) family = 3;  // a text line made a heading
  if (output.headings.size() < input.headings.size() && tableFamily(input) == 6) family = 6;
  return difference{"headings", *detail, family};
}

std::optional<difference> compareItems(const reading& input, const reading& output) {
  const auto detail = firstDifference<itemRead>(
      "items", input.items, output.items,
      [](const itemRead& a, const itemRead& b) {
        return a.depth == b.depth && a.ordered == b.ordered && a.text == b.text;
      },
      [](const itemRead& item) {
        return std::string(2 * (item.depth - 1), ' ') + (item.ordered ? "1. " : "- ") + item.text;
      });
  if (!detail) return std::nullopt;
  return difference{"items", *detail, 7};
}

std::string showRow(const std::vector<std::string>& row) {
  std::string out = "|";
  for (const std::string& cell : row) out += " " + cell + " |";
  return out;
}

std::optional<difference> compareTables(const reading& input, const reading& output) {
  size_t table = 0;
  std::optional<std::string> detail = firstDifference<tableRead>(
      "tables", input.tables, output.tables,
      [](const tableRead& a, const tableRead& b) { return a.rows == b.rows; },
      [](const tableRead& t) {
        return std::to_string(t.rows.size()) + " rows, first " + showRow(t.rows.front());
      },
      &table);
  if (!detail) return std::nullopt;
  if (table < input.tables.size() && table < output.tables.size()) {
    using row = std::vector<std::string>;
    const auto rows = firstDifference<row>(
        "rows", input.tables[table].rows, output.tables[table].rows,
        [](const row& a, const row& b) { return a == b; }, showRow);
    detail = "table #" + std::to_string(table + 1) + ": " + *rows;
  }
  reading only;
  if (table < input.tables.size()) only.tables.push_back(input.tables[table]);
  const int family = tableFamily(only) != 0 ? tableFamily(only) : tableFamily(input);
  return difference{"tables", *detail, family};
}

std::optional<difference> compareCode(const reading& input, const reading& output) {
  size_t block = 0;
  std::optional<std::string> detail = firstDifference<codeRead>(
      "code blocks", input.code, output.code,
      [](const codeRead& a, const codeRead& b) { return a.text == b.text; },
      [](const codeRead& c) { return c.text; }, &block);
  if (!detail) return std::nullopt;
  int family = 0;
  if (block < input.code.size() && block < output.code.size()) {
    const std::string& a = input.code[block].text;
    const std::string& b = output.code[block].text;
    size_t line = 1, k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) line += a[k++] == '\n';
    const auto lineAt = [&](const std::string& s) {
      size_t start = s.rfind('\n', k == 0 ? 0 : k - 1);
      start = (start == std::string::npos || k == 0) ? 0 : start + 1;
      return clip(std::string_view(s).substr(start, s.find('\n', k) - start), lineWidth);
    };
    detail = "code block #" + std::to_string(block + 1) + " differs on line " +
             std::to_string(line) + "\n  input:  " + lineAt(a) + "\n  output: " + lineAt(b);
  }
  if (block < input.code.size()) {
    if (input.code[block].blocksInside)
      family = 8;
    else if (input.code[block].inItem)
      family = 7;
  }
  return difference{"code", *detail, family};
}

std::optional<difference> compareSpans(const reading& input, const reading& output) {
  const auto detail = firstDifference<spanRead>(
      "spans", input.spans, output.spans,
      [](const spanRead& a, const spanRead& b) { return a.kind == b.kind && a.text == b.text; },
      [](const spanRead& s) {
        static constexpr std::array<std::string_view, 4> marks = {"_", "**", "~~", "`"};
        const std::string_view mark = marks[static_cast<int>(s.kind)];
        return std::string(mark) + s.text + std::string(mark);
      });
  if (!detail) return std::nullopt;
  // Fewer spans: neighbours merged or delimiters that no longer close; more: text taken as
  // markup.
  const int family = output.spans.size() > input.spans.size() ? 3 : 1;
  return difference{"inline", *detail, family};
}

}  // namespace

const std::span<const std::string_view> familyNames = familyTable;

std::vector<difference> compareRendering(std::string_view htmlText, std::string_view markdown) {
  html::Document inputDocument = html::parseDocument(htmlText, /*scripting=*/true);
  const reading input = readDocument(inputDocument);
  const renderedMarkdown rendered = renderMarkdown(markdown);
  html::Document outputDocument = html::parseDocument(rendered.html, /*scripting=*/true);
  const reading output = readDocument(outputDocument);

  std::vector<difference> differences;
  if (!rendered.madeFromText.empty()) {
    std::string detail = rendered.madeFromText.front();
    if (rendered.madeFromText.size() > 1)
      detail += " (and " + std::to_string(rendered.madeFromText.size() - 1) + " more)";
    differences.push_back({"made from text", detail, 3});
  }
  for (const auto& compare :
       {compareText, compareHeadings, compareItems, compareTables, compareCode, compareSpans})
    if (std::optional<difference> d = compare(input, output)) differences.push_back(*d);
  return differences;
}

std::string describe(const std::vector<difference>& differences) {
  std::string out;
  for (const difference& d : differences) {
    out += d.aspect;
    if (d.family != 0) out += " (family " + std::to_string(d.family) + ")";
    out += ": " + d.detail + "\n";
  }
  return out;
}

}  // namespace quenby::oracle
