// The converter's kept differences, each one named rule here: where it writes, on purpose,
// something other than what a reader of the page sees. reading.cpp and compare.cpp apply them
// to both readings alike; oracle::allowances lists them for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "html/html.h"
#include "reading.h"

namespace quenby::oracle {

// Marks in the unfolded visible text, beside the characters: a block boundary (white space
// that no inline edge may take away), and where emphasis, strong, strikethrough or code opens
// and closes.
inline constexpr char32_t blockMark = 0x110000;
inline constexpr char32_t openMark = 0x110001;
inline constexpr char32_t closeMark = 0x110002;
inline bool isMark(char32_t c) {
  return c == blockMark || c == openMark || c == closeMark;
}

// How an element shows to a reader.
enum class role : uint8_t {
  inlineText,     // its content in the flow of text (span, a, label, unknown names)
  hidden,         // nothing, not even its content (script, head)
  block,          // its content on lines of its own (p, div, dt, dd, section)
  lineBreak,      // a line break (br)
  heading,        // h1 to h6
  list,           // ul, ol
  item,           // li
  table,          // table
  row,            // tr
  cell,           // td, th
  emphasis,       // em, i
  strong,         // strong, b
  strikethrough,  // del, s, strike
  code,           // code, kbd, samp, tt
  codeBlock,      // pre
  checkbox,       // input
};

// How a browser shows an element, the kept differences below applied (reading.cpp).
role roleOf(const html::Node* element);

// links as text, images dropped, noscript dropped, br as paragraph break: the role these
// names take in place of the one a browser gives them; nullopt for the other names.
std::optional<role> keptRole(std::string_view name);

// heading in a link as strong: a heading inside an a reads as strong text.
bool headingInLinkAsStrong(const html::Node* heading);

// captions after their table: every caption of a table moves right after it, in its order.
void captionsAfterTheirTable(html::Document& document);

// cells hold inline: in a cell of a table that is read as a table, a heading reads as strong
// text, a code block as one code span per line, and list items as lines of text with their
// markers.
role cellsHoldInline(role inCell);
// An item read as a line of a cell starts with its marker: "-" in a ul, its number and "." in
// an ol (the start attribute counted in, no padding).
std::string itemMarkerInCell(const html::Node* li);

// tables in tables as blocks: a table that holds a table is read as the blocks it holds.
bool tableAsBlocks(const html::Node* table);

// code is text only: emphasis, strong and strikethrough inside code are not counted.
bool formattingCounts(bool insideCode);

// items outside lists: an li that has no ul or ol above it, with only inline elements between
// (the a elements that the parser puts around items), is a block, not a list item.
// The list of an item, or nullptr for an li that reads as a block.
const html::Node* listOf(const html::Node* li);

// check boxes in items: only a check box (type exactly "checkbox") right inside a list item shows
// ("[x]" or "[ ]"), as the task-item text; any other input shows nothing. nullopt: nothing shows.
std::optional<std::string_view> checkboxText(const html::Node* input);

// empty items and rows: items, rows and formatting without text are not counted, nor the
// empty cells at the end of a row; the items under an item without text read at its level, in
// its list.
void dropEmptyCells(std::vector<std::string>& row);

// numbers count on from the start: an ordered list's items are numbered from its start attribute
// (read as a browser reads it; 1 when it is missing, malformed or negative) one up each, empty
// items included, as Markdown numbers them: an li's value and the reversed attribute are not
// followed.
int64_t listStart(const html::Node* ol);

// text beside items: text or blocks right inside a list, after one of its items, read as more
// of that item (a browser shows them indented under it, without a marker), and so does a list
// right inside a list: nested in that item. Before the list's first item they read as text
// before the list.

// spans as empty cells: a cell reads in the first place of the grid it covers, and the other
// places it covers read as empty cells.

// a delimiter per line: a span reads as one span per block it stands in, and neighbouring
// spans of one kind with only white space between them (no block boundary) read as one.
void spansPerBlock(std::vector<spanRead>& spans, const std::u32string& unfolded);

// spacing at delimiters: white space at an edge of emphasis, strong, strikethrough or code
// may be added; the span's own white space at its edge may be dropped before punctuation or
// at the end.
bool spaceMayBeAdded(const textUnit& outputSpace);
bool spaceMayBeDropped(const textUnit& inputSpace, const textUnit* nextInput);

// final pass in code: code lines without trailing white space, runs of empty lines as one,
// and no empty lines at the end.
std::string finalPassInCode(std::string_view code);

// br as paragraph break: in a table cell the <br> tag that stands for a line break is no raw
// HTML made from text.
bool cellLineBreak(std::string_view rawHtml, bool inTableCell);

}  // namespace quenby::oracle
