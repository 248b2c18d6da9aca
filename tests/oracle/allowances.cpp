/*
 * Turns the converter's deliberate departures from a page into rules the test oracle can apply,
 * beside a table that describes them in words. Some rules work on the HTML tree: the role an
 * element takes, the list an item belongs to, the place of a caption. Others work on what has
 * already been read: spans, spaces, table cells and lines of code. Nothing is remembered between
 * calls, but captionsAfterTheirTable changes the document it is given, and spansPerBlock and
 * dropEmptyCells change their argument in place.
 */
#include "allowances.h"

#include <algorithm>
#include <array>
#include <vector>

#include "oracle.h"
#include "text/text.h"

namespace quenby::oracle {

namespace {

// The size is written out, so a further entry without a larger number does not compile, while a
// number too large would leave blank entries at the end of the list. The text is for people only:
// changing a sentence here changes no rule, and a changed rule needs its sentence changed by hand.
constexpr std::array<allowance, 19> allowanceTable = {{
    {"spacing at delimiters",
     "white space at an edge of emphasis, strong, strikethrough or code may be added; the span's "
     "own white space at its edge may be dropped before punctuation or at the end"},
    {"final pass in code",
     "code lines are compared without trailing white space, with runs of empty lines as one "
     "and no empty lines at the end"},
    {"br as paragraph break",
     "a br reads as a paragraph break, but as a space in inline code; the <br> tag of a table "
     "cell is no raw HTML made from text"},
    {"links as text", "an a element reads as its content; the Markdown holds no links at all"},
    {"images dropped", "an img shows nothing"},
    {"captions after their table", "a table's captions read right after it, in their order"},
    {"noscript dropped",
     "noscript shows nothing, like script, style, template, textarea and the head"},
    {"heading in a link as strong", "a heading inside an a element reads as strong text"},
    {"cells hold inline",
     "in a cell of a table, a heading reads as strong text, a code block as one code span per "
     "line and list items as lines of text, each with its marker (- or its number)"},
    {"headings hold inline",
     "in a heading, which is one line, a code block reads as one code span, its lines joined, "
     "and a heading as its text"},
    {"tables in tables as blocks", "a table that holds a table reads as the blocks it holds"},
    {"code is text only", "emphasis, strong and strikethrough inside code are not counted"},
    {"items outside lists",
     "an li with no ul or ol above it (inline elements between aside) reads as a block, not an "
     "item"},
    {"check boxes in items",
     "a check box (type exactly \"checkbox\") right inside a list item reads as [x] or [ ]; "
     "any other input shows nothing"},
    {"empty items and rows",
     "items, rows and formatting without text are not counted, nor empty cells at a row's end; "
     "the items under an item without text read at its level, in its list"},
    {"numbers count on from the start",
     "an ordered list's items are numbered from its start (1 when missing, malformed or "
     "negative) one up each, empty items included: an li's value and reversed are not followed"},
    {"text beside items",
     "text, blocks and lists right inside a list after one of its items read as more of that "
     "item (a list nested in it); before the first item, as text before the list"},
    {"spans as empty cells",
     "a cell spanning columns or rows reads in the first place it covers, the others as empty "
     "cells"},
    {"a delimiter per line",
     "a span reads as one span per block it stands in, and spans of one kind with only white "
     "space between them, in one block, read as one"},
}};

struct keptName {
  std::string_view name;
  role shownAs;
};

// What the converter makes of these names, in place of what a browser shows.
constexpr std::array<keptName, 5> keptNames = {{
    {"a", role::inlineText},     // links as text
    {"img", role::hidden},       // images dropped
    {"noscript", role::hidden},  // noscript dropped
    {"textarea", role::hidden},  // noscript dropped: removed like script and style
    {"br", role::lineBreak},     // br as paragraph break: both are white space to a reader
}};

bool isHtml(const html::Node* node, std::string_view name) {
  return html::isHtmlElement(node, name);
}

}  // namespace

// A view without a copy; it stays valid because the table has static storage.
const std::span<const allowance> allowances = allowanceTable;

// nullopt means that no kept difference names this element, so its role has to come from
// elsewhere.
std::optional<role> keptRole(std::string_view name) {
  for (const keptName& kept : keptNames)
    if (kept.name == name) return kept.shownAs;
  return std::nullopt;
}

// The climb starts at the parent and goes up to the root, so an a at any distance counts, block
// elements between or not.
bool headingInLinkAsStrong(const html::Node* heading) {
  for (const html::Node* up = html::parentOf(heading); up != nullptr; up = html::parentOf(up))
    if (isHtml(up, "a")) return true;
  return false;
}

// Only captions that are direct children are taken, so a nested table keeps its own. The tables
// are all collected before anything moves, since moving nodes during the walk would change the
// order it follows.
void captionsAfterTheirTable(html::Document& document) {
  std::vector<html::Node*> tables;
  for (html::Node* node = document.root; node != nullptr;
       node = html::nextInSubtree(node, document.root))
    if (isHtml(node, "table")) tables.push_back(node);
  for (html::Node* table : tables) {
    // Gathered first for the same reason: a moved caption has new siblings, and the loop would go
    // on from its new place instead of through the table.
    std::vector<html::Node*> captions;
    for (html::Node* child = html::firstChildOf(table); child != nullptr;
         child = html::nextSiblingOf(child))
      if (isHtml(child, "caption")) captions.push_back(child);
    // The place to insert moves along with each caption. With captions A and B the result is
    // table, A, B; putting both right after the table would give table, B, A.
    html::Node* last = table;
    for (html::Node* caption : captions) {
      html::moveAfter(caption, last);
      last = caption;
    }
  }
}

role cellsHoldInline(role inCell) {
  switch (inCell) {
    case role::heading:
      return role::strong;
    case role::codeBlock:
      return role::code;
    // Item and list both become blocks, so each item gets a line of its own in the cell; its
    // marker comes from itemMarkerInCell.
    case role::item:
    case role::list:
      return role::block;
    default:
      return inCell;
  }
}

int64_t listStart(const html::Node* ol) {
  const html::Attribute* start = html::findAttribute(ol, "start");
  const std::optional<int64_t> read = start != nullptr ? htmlInteger(start->value) : std::nullopt;
  // Zero is a valid start and is kept. A start of "-2" gives 1, as does a missing one.
  return read && *read >= 0 ? *read : 1;
}

std::string itemMarkerInCell(const html::Node* li) {
  const html::Node* list = listOf(li);
  if (!isHtml(list, "ol")) return "-";
  // A browser numbers the list's own items only: the li elements before this one, found
  // through inline elements, not every element child (a p between items takes no number).
  int64_t position = 0;
  // For the second item of <ol><p></p><li>a</li><p></p><span><li>b</li></span></ol> the walk
  // passes the p elements, counts a, enters the span and stops at b with position 1, which gives
  // "2." from a start of 1.
  for (const html::Node* node = html::firstChildOf(list); node != nullptr && node != li;) {
    if (isHtml(node, "li") && listOf(node) == list) ++position;
    // Only inline elements with children are entered. An li is stepped over whole, so the items of
    // a list nested in it are not counted.
    const bool inside = node->kind == html::NodeKind::element && !isHtml(node, "li") &&
                        roleOf(node) == role::inlineText && html::firstChildOf(node) != nullptr;
    node = inside ? html::firstChildOf(node) : html::nextOutsideSubtree(node, list);
  }
  return std::to_string(listStart(list) + position) + ".";
}

bool tableAsBlocks(const html::Node* table) {
  // Any table below it, in its own rows or deeper.
  for (const html::Node* node = html::firstChildOf(table); node != nullptr;
       node = html::nextInSubtree(node, table))
    if (isHtml(node, "table")) return true;
  return false;
}

bool formattingCounts(bool insideCode) {
  return !insideCode;
}

// The climb ends at the first ancestor that is not inline, so an li in a div in a ul has no list,
// although a ul stands further up.
const html::Node* listOf(const html::Node* li) {
  const html::Node* up = html::parentOf(li);
  while (up != nullptr && up->kind == html::NodeKind::element && roleOf(up) == role::inlineText)
    up = html::parentOf(up);
  return isHtml(up, "ul") || isHtml(up, "ol") ? up : nullptr;
}

std::optional<std::string_view> checkboxText(const html::Node* input) {
  if (!isHtml(html::parentOf(input), "li")) return std::nullopt;
  const html::Attribute* type = html::findAttribute(input, "type");
  // The comparison is exact, so "Checkbox" shows nothing. For checked, the attribute's presence
  // decides, whatever its value.
  if (type == nullptr || type->value != "checkbox") return std::nullopt;
  return html::findAttribute(input, "checked") != nullptr ? "[x]" : "[ ]";
}

void dropEmptyCells(std::vector<std::string>& row) {
  while (!row.empty() && row.back().empty()) row.pop_back();
}

// Works in three steps: cut each span at block marks, sort the pieces by where they begin, then
// join neighbours of one kind. The begin and end of a span are offsets into unfolded, marks
// included, with end exclusive.
void spansPerBlock(std::vector<spanRead>& spans, const std::u32string& unfolded) {
  std::vector<spanRead> pieces;
  for (const spanRead& span : spans) {
    size_t from = span.begin;
    // The loop runs to span.end itself so that the last piece is closed too; the test below does
    // not read the character there. A span from 0 to 5 with a block mark at 2 gives the pieces 0
    // to 2 and 3 to 5.
    for (size_t at = span.begin; at <= span.end; ++at) {
      if (at < span.end && unfolded[at] != blockMark) continue;
      std::string text = foldText(unfolded, from, at);
      if (!text.empty()) pieces.push_back({span.kind, std::move(text), from, at});
      from = at + 1;
    }
  }
  // In the order they stand, as the rendered Markdown lists them: the piece of a span that
  // spans two blocks comes after the spans inside its first block.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const spanRead& a, const spanRead& b) { return a.begin < b.begin; });
  // A piece joins the latest piece of its kind when only white space stands between them;
  // spans of other kinds inside that one (code in emphasis) do not keep them apart.
  std::vector<spanRead> joined;
  for (spanRead& piece : pieces) {
    auto last = std::find_if(joined.rbegin(), joined.rend(),
                             [&](const spanRead& s) { return s.kind == piece.kind; });
    // A piece that begins before the earlier one ends is nested in it or overlaps it, and stays
    // separate.
    if (last != joined.rend() && last->end <= piece.begin) {
      bool onlySpace = true;
      // isMark also accepts a block mark, so that one is ruled out first; opening and closing
      // marks may stand in the gap.
      for (size_t i = last->end; i < piece.begin && onlySpace; ++i)
        onlySpace =
            unfolded[i] != blockMark && (isMark(unfolded[i]) || text::isWhiteSpace(unfolded[i]));
      if (onlySpace) {
        // One space stands for the whole gap, even an empty one, so both readings get the same
        // text.
        last->text += ' ';
        last->text += piece.text;
        last->end = piece.end;
        continue;
      }
    }
    joined.push_back(std::move(piece));
  }
  spans = std::move(joined);
}

bool spaceMayBeAdded(const textUnit& outputSpace) {
  return outputSpace.space && outputSpace.edge;
}

bool spaceMayBeDropped(const textUnit& inputSpace, const textUnit* nextInput) {
  if (!inputSpace.space || !inputSpace.inside) return false;
  // No next unit means the end of the text, where the space may go as well.
  return nextInput == nullptr || text::isPunctuation(nextInput->c);
}

std::string finalPassInCode(std::string_view code) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // With <=, what follows the last newline is a line too, even when empty. "a  \n\n\n\nb\n" gives
  // a, three empty lines, b and an empty line, and the result is "a\n\nb".
  while (start <= code.size()) {
    size_t end = code.find('\n', start);
    if (end == std::string_view::npos) end = code.size();
    lines.push_back(text::trimWhiteSpaceEnd(code.substr(start, end - start)));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  bool lastEmpty = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool empty = lines[i].empty();
    if (empty && lastEmpty) continue;
    // Testing i and not out keeps an empty first line: "\n\nx" becomes "\nx".
    if (i > 0) out += '\n';
    out += lines[i];
    lastEmpty = empty;
  }
  return out;
}

bool cellLineBreak(std::string_view rawHtml, bool inTableCell) {
  if (!inTableCell) return false;
  const std::string tag = text::toLowerSimple(rawHtml);
  // Only these three spellings count, in either case; a br with attributes is still raw HTML.
  return tag == "<br>" || tag == "<br/>" || tag == "<br />";
}

}  // namespace quenby::oracle
