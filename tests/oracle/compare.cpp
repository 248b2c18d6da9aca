// The two readings side by side: the differences of each aspect, each in a few lines, with a
// guess at the fault family behind it. After a difference the comparison finds where the two
// read alike again and goes on, so that one page shows each of its faults.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <unordered_map>

#include "allowances.h"
#include "oracle.h"
#include "reading.h"
#include "text/text.h"

namespace quenby::oracle {

namespace {

constexpr size_t lineWidth = 100;        // characters of a text shown in a message
constexpr size_t context = unitContext;  // characters shown on each side of a difference
constexpr size_t perAspect = 50;         // differences kept of one aspect
constexpr size_t textWindow = 4000;   // characters searched ahead for text that reads alike again
constexpr size_t textAgreement = 16;  // characters, white space aside, that must read alike
constexpr size_t listWindow = 12;     // elements of a list searched ahead likewise

// The families of faults found on real pages, in the order they were found.
constexpr std::array<std::string_view, 15> familyTable = {
    "other",
    "blank text between inline elements dropped",
    "block elements without a rule glue their texts",
    "text that looks like markup not escaped",
    "tables without a plain heading row",
    "| inside inline code in a cell",
    "block content inside cells",
    "item continuation loses its indentation",
    "div inside pre",
    "delimiters shown as text (empty code or del, spans over line breaks, a space inside)",
    "an empty row ends its table",
    "a list right inside a list, or text beside items, leaves its list",
    "adjacent lists become one",
    "item numbers not the page's (an empty item dropped)",
    "spanned cells shift the cells after them",
};

// The family of the innermost place of the input, of one of the kinds and with a family, around
// a text offset; 0 when there is none.
int familyAt(const reading& input, size_t at, std::initializer_list<placeKind> kinds) {
  const place* inner = nullptr;
  for (const place& p : input.places) {
    if (at < p.begin || at >= p.end || p.family == 0 ||
        std::find(kinds.begin(), kinds.end(), p.kind) == kinds.end())
      continue;
    if (inner == nullptr || p.begin > inner->begin ||
        (p.begin == inner->begin && p.end < inner->end))
      inner = &p;
  }
  return inner != nullptr ? inner->family : 0;
}

bool isDelimiter(const textUnit* u) {
  return u != nullptr && !u->space && (u->c == '*' || u->c == '_' || u->c == '`' || u->c == '~');
}

bool isMarker(const textUnit* u) {
  return u != nullptr && !u->space &&
         (u->c == '-' || u->c == '*' || u->c == '+' || (u->c >= '0' && u->c <= '9'));
}

bool usedByMarkdown(const textUnit* u) {
  return u != nullptr && !u->space && u->c < 0x80 &&
         std::string_view("\\`*_~#|<>&[]=-+!:").find(static_cast<char>(u->c)) !=
             std::string_view::npos;
}

// A run of two or more of the same delimiter standing as a word of its own ("``", "~~~~").
bool standsAlone(const std::vector<textUnit>& units, size_t at) {
  size_t end = at;
  while (end < units.size() && !units[end].space && units[end].c == units[at].c) ++end;
  const bool before = at == 0 || units[at - 1].space;
  const bool after = end == units.size() || units[end].space;
  return end - at >= 2 && before && after;
}

// Guesses the family of a text difference at in[i], out[j] from what stands there: the first
// characters of each side and the table, code block or item of the input around them.
int textFamily(const reading& input, const std::vector<textUnit>& out, size_t i, size_t j) {
  const std::vector<textUnit>& in = input.text;
  const textUnit* a = i < in.size() ? &in[i] : nullptr;
  const textUnit* b = j < out.size() ? &out[j] : nullptr;
  const textUnit* a2 = a != nullptr && a->space && i + 1 < in.size() ? &in[i + 1] : a;
  const textUnit* b2 = b != nullptr && b->space && j + 1 < out.size() ? &out[j + 1] : b;
  const size_t at = a2 != nullptr ? a2->at : (in.empty() ? 0 : in.back().at);
  const bool atEdge =
      (a != nullptr && a->edge) || (a2 != nullptr && a2->edge) || (i > 0 && in[i - 1].edge);
  if (const int family = familyAt(input, at, {placeKind::table, placeKind::code}); family != 0)
    return family;
  if (a != nullptr && a->space && b != nullptr && !b->space && a2 != nullptr && a2->c == b->c)
    return a->block ? 2 : 1;  // words glued: across a block boundary or a blank text
  if (isDelimiter(b2) && (a2 == nullptr || b2->c != a2->c) &&
      standsAlone(out, static_cast<size_t>(b2 - out.data())))
    return 9;                               // the delimiters of empty code or strikethrough, shown
  if (isDelimiter(b2) && atEdge) return 1;  // a delimiter that no longer closes
  if (familyAt(input, at, {placeKind::item}) != 0 && isMarker(b2) && !isMarker(a2))
    return 7;  // a line of the item taken as a list marker
  if (usedByMarkdown(b2) || usedByMarkdown(a2)) return 3;  // markup shown, or text taken as such
  if (a2 != nullptr && a2->c >= '0' && a2->c <= '9' && !(b2 != nullptr && b2->c == a2->c))
    return 3;  // a number at a line's start taken as a list marker ("1)")
  return 0;
}

// Where two texts read alike again after a difference at in[i], out[j]: the nearest places
// from which the next characters (white space aside) are the same. False when there is none
// within reach.
bool realign(const std::vector<textUnit>& in, const std::vector<textUnit>& out, size_t& i,
             size_t& j) {
  const auto visible = [](const std::vector<textUnit>& units, size_t from) {
    std::vector<size_t> at;
    for (size_t k = from; k < units.size() && at.size() < textWindow + textAgreement; ++k)
      if (!units[k].space) at.push_back(k);
    return at;
  };
  const std::vector<size_t> ahead = visible(in, i), other = visible(out, j);
  if (ahead.size() < textAgreement || other.size() < textAgreement) return false;
  const auto key = [](const std::vector<textUnit>& units, const std::vector<size_t>& at, size_t p) {
    std::u32string k;
    for (size_t n = 0; n < textAgreement; ++n) k += units[at[p + n]].c;
    return k;
  };
  std::unordered_map<std::u32string, size_t> where;
  for (size_t q = 0; q + textAgreement <= other.size(); ++q) where.emplace(key(out, other, q), q);
  size_t best = textWindow * 2, bestP = 0, bestQ = 0;
  for (size_t p = 0; p + textAgreement <= ahead.size() && p < best; ++p) {
    const auto found = where.find(key(in, ahead, p));
    if (found != where.end() && p + found->second < best &&
        (ahead[p] > i || other[found->second] > j)) {
      best = p + found->second;
      bestP = p;
      bestQ = found->second;
    }
  }
  if (best == textWindow * 2) return false;
  i = ahead[bestP];
  j = other[bestQ];
  return true;
}

// Where a text difference was found: the units of the input and of the output, and its family.
struct textFault {
  size_t in = 0;
  size_t out = 0;
  int family = 0;
};

std::vector<textFault> compareText(const reading& input, const reading& output,
                                   std::vector<difference>& differences) {
  const std::vector<textUnit>& in = input.text;
  const std::vector<textUnit>& out = output.text;
  std::vector<textFault> faults;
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
      faults.push_back({i, j, textFamily(input, out, i, j)});
      differences.push_back({"text",
                             "differs at character " + std::to_string(i + 1) +
                                 " of the input\n  input:  " + showUnits(in, i) +
                                 "\n  output: " + showUnits(out, j),
                             faults.back().family});
      if (faults.size() == perAspect || !realign(in, out, i, j)) break;
    }
  }
  return faults;
}

// Shows two texts from shortly before their first difference.
std::pair<std::string, std::string> fromDifference(std::string a, std::string b) {
  size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  if (same > context) {
    size_t from = same - context;
    while (from > 0 && (static_cast<unsigned char>(a[from]) & 0xC0) == 0x80) --from;
    a = "…" + a.substr(from);
    b = "…" + b.substr(from);
  }
  return {clip(a, lineWidth), clip(b, lineWidth)};
}

// The places where two lists differ: each a pair of positions (the size of a list where it
// has run out), after which the lists are followed from where they agree again.
template <typename T>
std::vector<std::pair<size_t, size_t>> listDifferences(
    const std::vector<T>& in, const std::vector<T>& out,
    const std::function<bool(const T&, const T&)>& same) {
  std::vector<std::pair<size_t, size_t>> found;
  size_t p = 0, q = 0;
  while ((p < in.size() || q < out.size()) && found.size() < perAspect) {
    if (p < in.size() && q < out.size() && same(in[p], out[q])) {
      ++p, ++q;
      continue;
    }
    found.emplace_back(p, q);
    if (p == in.size() || q == out.size()) break;  // the rest of one list is missing
    // The nearest pair that agrees again; or else both elements differ and the next follow.
    bool again = false;
    for (size_t d = 1; d <= 2 * listWindow && !again; ++d)
      for (size_t x = 0; x <= d && !again; ++x) {
        const size_t y = d - x;
        if (x <= listWindow && y <= listWindow && p + x < in.size() && q + y < out.size() &&
            same(in[p + x], out[q + y])) {
          p += x, q += y;
          again = true;
        }
      }
    if (!again) ++p, ++q;
  }
  return found;
}

// One difference per place where the lists differ, the first also giving their lengths; family
// guesses the family at a place (p, q), where either may be the size of its list. explain may
// tell more of a place where both lists have an element, or give nullopt.
using explainer = std::function<std::optional<std::string>(size_t, size_t)>;
template <typename T>
void compareLists(const char* aspect, const char* noun, const std::vector<T>& in,
                  const std::vector<T>& out, const std::function<bool(const T&, const T&)>& same,
                  const std::function<std::string(const T&)>& show,
                  const std::function<int(size_t, size_t)>& family,
                  std::vector<difference>& differences, const explainer& explain = nullptr) {
  bool first = true;
  for (const auto& [p, q] : listDifferences(in, out, same)) {
    std::string detail;
    if (first && in.size() != out.size())
      detail = std::to_string(in.size()) + " " + noun + " in the input, " +
               std::to_string(out.size()) + " in the output; ";
    first = false;
    std::optional<std::string> told;
    if (explain && p < in.size() && q < out.size()) told = explain(p, q);
    if (!told) {
      const auto [a, b] = fromDifference(p < in.size() ? show(in[p]) : "(none)",
                                         q < out.size() ? show(out[q]) : "(none)");
      told = "#" + std::to_string(p + 1) + " of the input differs\n  input:  " + a +
             "\n  output: " + b;
    }
    differences.push_back({aspect, detail + *told, family(p, q)});
  }
}

// The family of the table or code block of the input around its element p, if any.
template <typename T>
int tableOrCode(const reading& input, const std::vector<T>& elements, size_t p) {
  if (p >= elements.size()) return 0;
  return familyAt(input, elements[p].begin, {placeKind::table, placeKind::code});
}

void compareHeadings(const reading& input, const reading& output,
                     std::vector<difference>& differences) {
  // More headings than the input has: a text line made one.
  const int family = output.headings.size() > input.headings.size() ? 3 : 0;
  compareLists<headingRead>(
      "headings", "headings", input.headings, output.headings,
      [](const headingRead& a, const headingRead& b) {
        return a.level == b.level && a.text == b.text;
      },
      [](const headingRead& h) { return std::string(h.level, '#') + " " + h.text; },
      [&](size_t p, size_t) {
        return family != 0 ? family : tableOrCode(input, input.headings, p);
      },
      differences);
}

// The family of a list or item difference: more items than the input has are text lines
// taken as list markers; else the family the shape of the input's list there makes likely
// (past the input's last list or item, that of the last).
template <typename T>
int listDifferenceFamily(const reading& input, const reading& output,
                         const std::vector<T>& elements, size_t p) {
  if (output.items.size() > input.items.size()) return 3;
  if (!elements.empty() && elements[std::min(p, elements.size() - 1)].family != 0)
    return elements[std::min(p, elements.size() - 1)].family;
  return tableOrCode(input, elements, p);
}

// Lists counted both ways: one split in two and two made one both change the lists' sizes.
void compareListCount(const reading& input, const reading& output,
                      std::vector<difference>& differences) {
  compareLists<listRead>(
      "lists", "lists", input.lists, output.lists,
      [](const listRead& a, const listRead& b) {
        return a.ordered == b.ordered && a.depth == b.depth && a.items == b.items;
      },
      [](const listRead& list) {
        return std::to_string(list.items) + (list.ordered ? " ordered" : "") + " items at depth " +
               std::to_string(list.depth) + ", first: " + list.firstItem;
      },
      [&](size_t p, size_t q) {
        if (const int family = listDifferenceFamily(input, output, input.lists, p); family != 0)
          return family;
        // Fewer lists in the output, or one with more items than the input's: lists made one.
        const bool merged = output.lists.size() < input.lists.size() ||
                            (p < input.lists.size() && q < output.lists.size() &&
                             output.lists[q].items > input.lists[p].items);
        return merged ? 12 : 0;
      },
      differences);
}

void compareItems(const reading& input, const reading& output,
                  std::vector<difference>& differences) {
  compareLists<itemRead>(
      "items", "items", input.items, output.items,
      [](const itemRead& a, const itemRead& b) {
        return a.depth == b.depth && a.ordered == b.ordered && a.number == b.number &&
               a.text == b.text;
      },
      [](const itemRead& item) {
        return std::string(2 * (item.depth - 1), ' ') +
               (item.ordered ? std::to_string(item.number) + ". " : "- ") + item.text;
      },
      [&](size_t p, size_t q) {
        const int family = listDifferenceFamily(input, output, input.items, p);
        // Only the number differs: numbers counted on from a list before it, when the shape of
        // its list tells nothing else.
        if (p < input.items.size() && q < output.items.size() &&
            input.items[p].number != output.items[q].number &&
            input.items[p].text == output.items[q].text &&
            input.items[p].depth == output.items[q].depth && family == 0)
          return 12;
        return family;
      },
      differences);
}

std::string showRow(const std::vector<std::string>& row) {
  std::string out = "|";
  for (const std::string& cell : row) out += " " + cell + " |";
  return out;
}

// Whether two tables hold the same rows but for where their empty cells lie.
bool shiftedOnly(const std::vector<std::vector<std::string>>& a,
                 const std::vector<std::vector<std::string>>& b) {
  const auto filled = [](const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<std::string>> kept;
    for (std::vector<std::string> row : rows) {
      row.erase(std::remove(row.begin(), row.end(), std::string()), row.end());
      if (!row.empty()) kept.push_back(std::move(row));
    }
    return kept;
  };
  return filled(a) == filled(b);
}

void compareTables(const reading& input, const reading& output,
                   std::vector<difference>& differences) {
  using row = std::vector<std::string>;
  compareLists<tableRead>(
      "tables", "tables", input.tables, output.tables,
      [](const tableRead& a, const tableRead& b) { return a.rows == b.rows; },
      [](const tableRead& t) {
        return std::to_string(t.rows.size()) + " rows, first " + showRow(t.rows.front());
      },
      [&](size_t p, size_t q) {
        // Rows that hold the same texts, their empty cells in other places: cells shifted by
        // the spans of the input.
        if (q < output.tables.size() && input.tables[p].spannedCells &&
            shiftedOnly(input.tables[p].rows, output.tables[q].rows))
          return 14;
        return tableOrCode(input, input.tables, p);
      },
      differences,
      [&](size_t p, size_t q) -> std::optional<std::string> {
        // The first row that differs tells more than the table.
        const std::vector<row>& a = input.tables[p].rows;
        const std::vector<row>& b = output.tables[q].rows;
        const auto rows =
            listDifferences<row>(a, b, [](const row& x, const row& y) { return x == y; });
        const auto [r, s] = rows.front();
        const auto [shownA, shownB] = fromDifference(r < a.size() ? showRow(a[r]) : "(none)",
                                                     s < b.size() ? showRow(b[s]) : "(none)");
        return "table #" + std::to_string(p + 1) + ", row #" + std::to_string(r + 1) +
               " of the input differs\n  input:  " + shownA + "\n  output: " + shownB;
      });
}

void compareCode(const reading& input, const reading& output,
                 std::vector<difference>& differences) {
  compareLists<codeRead>(
      "code", "code blocks", input.code, output.code,
      [](const codeRead& a, const codeRead& b) { return a.text == b.text; },
      [](const codeRead& c) { return c.text; },
      [&](size_t p, size_t) { return p < input.code.size() ? input.code[p].family : 0; },
      differences,
      [&](size_t p, size_t q) -> std::optional<std::string> {
        // A code block is told by the line that differs.
        const std::string& a = input.code[p].text;
        const std::string& b = output.code[q].text;
        size_t line = 1, k = 0;
        while (k < a.size() && k < b.size() && a[k] == b[k]) line += a[k++] == '\n';
        const auto lineAt = [&](const std::string& s) {
          const size_t start = k == 0 ? 0 : s.rfind('\n', k - 1) + 1;  // npos + 1 is 0
          return clip(std::string_view(s).substr(start, s.find('\n', k) - start), lineWidth);
        };
        return "code block #" + std::to_string(p + 1) + " of the input differs on line " +
               std::to_string(line) + "\n  input:  " + lineAt(a) + "\n  output: " + lineAt(b);
      });
}

void compareSpans(const reading& input, const reading& output,
                  std::vector<difference>& differences) {
  compareLists<spanRead>(
      "inline", "spans", input.spans, output.spans,
      [](const spanRead& a, const spanRead& b) { return a.kind == b.kind && a.text == b.text; },
      [](const spanRead& s) {
        static constexpr std::array<std::string_view, 4> marks = {"_", "**", "~~", "`"};
        const std::string_view mark = marks[static_cast<int>(s.kind)];
        return std::string(mark) + s.text + std::string(mark);
      },
      [&](size_t p, size_t) { return tableOrCode(input, input.spans, p); }, differences);
}

// Delimiters shown as text, or text taken as delimiters: the runs of "*", "_", "~" and "`"
// outside code on each side. A run differs where its text does, so it takes the family of the
// text difference nearest before it, which tells why it failed to open or close.
void compareDelimiters(const reading& input, const reading& output,
                       const std::vector<textFault>& faults, std::vector<difference>& differences) {
  compareLists<delimiterRun>(
      "delimiters", "delimiter runs", input.delimiters, output.delimiters,
      [](const delimiterRun& a, const delimiterRun& b) { return a.run == b.run; },
      [](const delimiterRun& d) { return "\"" + d.run + "\" in " + d.around; },
      [&](size_t p, size_t q) {
        const bool inOutput = q < output.delimiters.size();
        if (!inOutput && p >= input.delimiters.size()) return 9;
        const size_t at = inOutput ? output.delimiters[q].unit : input.delimiters[p].unit;
        int family = 9;
        for (const textFault& fault : faults) {
          const size_t where = inOutput ? fault.out : fault.in;
          if (where <= at && at - where <= context && fault.family != 0) family = fault.family;
        }
        return family;
      },
      differences);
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
  for (size_t k = 0; k < rendered.madeFromText.size() && k < perAspect; ++k) {
    const std::string& made = rendered.madeFromText[k];
    // The <br> of a cell outside any table: a table that did not render as one.
    int family = 3;
    if (made.rfind("raw HTML `<br>`", 0) == 0) {
      family = 6;
      for (const tableRead& table : input.tables)
        if (table.family != 0) {
          family = table.family;
          break;
        }
    }
    differences.push_back({"made from text", made, family});
  }
  compareDelimiters(input, output, compareText(input, output, differences), differences);
  for (const auto& compare :
       {compareHeadings, compareListCount, compareItems, compareTables, compareCode, compareSpans})
    compare(input, output, differences);
  // Differences without a guess of their own: raw HTML swallows what follows it; else lost
  // list structure is the indentation of items, and lost spans are delimiters that no longer
  // close, their neighbours glued.
  for (difference& d : differences) {
    if (d.family != 0) continue;
    if (!rendered.madeFromText.empty())
      d.family = 3;
    else if (d.aspect == "items" || d.aspect == "lists")
      d.family = 7;
    else if (d.aspect == "inline")
      d.family = 1;
  }
  return differences;
}

std::string describe(const std::vector<difference>& differences, bool all) {
  std::string out;
  for (size_t k = 0; k < differences.size(); ++k) {
    const difference& d = differences[k];
    if (!all && k > 0 && differences[k - 1].aspect == d.aspect) continue;
    out += d.aspect;
    if (d.family != 0) out += " (family " + std::to_string(d.family) + ")";
    out += ": " + d.detail + "\n";
    if (all) continue;
    size_t more = 0;
    while (k + 1 + more < differences.size() && differences[k + 1 + more].aspect == d.aspect)
      ++more;
    if (more > 0) out += "  (and " + std::to_string(more) + " more " + d.aspect + " differences)\n";
  }
  return out;
}

}  // namespace quenby::oracle
