// What a reader sees of a parsed document: its visible text, white space folded, and its
// structure (headings, lists and their items, table cells by column, code blocks, emphasis and
// code spans, delimiter characters in text), with the converter's kept differences applied
// (allowances.cpp). Also the cmark-gfm rendering of Markdown, with the nodes that no Markdown
// of the converter should make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"

namespace quenby::oracle {

// One character of the folded visible text, or one white-space unit standing for a run.
struct textUnit {
  char32_t c = ' ';
  bool space = false;   // a run of white space (c is ' ')
  bool block = false;   // space: the run holds a block boundary (paragraph, cell, item, br)
  bool edge = false;    // space: the run touches an edge of emphasis, strong, strikethrough or
                        // code; character: such an edge lies right before it
  bool inside = false;  // space: some of the run is the span's own (after it opens or before it
                        // closes)
  uint32_t at = 0;      // its offset in the unfolded text, where places are found
};

// A stretch of the unfolded text that a table, code block or list item covers, with the fault
// family that its shape makes likely (0 for none): for telling where a difference comes from.
enum class placeKind : uint8_t { table, code, item };
struct place {
  placeKind kind = placeKind::table;
  size_t begin = 0;
  size_t end = 0;
  int family = 0;
};

enum class spanKind : uint8_t { emphasis, strong, strikethrough, code };

struct spanRead {
  spanKind kind = spanKind::emphasis;
  std::string text;  // folded
  size_t begin = 0;  // its stretch of the unfolded text, for telling neighbours apart
  size_t end = 0;
};

struct headingRead {
  int level = 0;
  std::string text;
  size_t begin = 0;  // where its text starts in the unfolded text
};

struct itemRead {
  int depth = 1;  // 1 for an item of an outermost list
  bool ordered = false;
  int64_t number = 0;  // in an ordered list, the number shown in front of it
  std::string text;    // the item's own text, without that of the items inside it
  size_t begin = 0;    // where its text starts in the unfolded text
  int family = 0;      // the fault its list's shape makes likely (listRead::family)
};

struct listRead {
  bool ordered = false;
  int depth = 1;          // that of its items
  size_t items = 0;       // its items that have text
  std::string firstItem;  // the text of the first of them, for messages
  size_t begin = 0;       // where it starts in the unfolded text
  // The fault its shape makes likely: 11 when it stands right inside a list or holds more than
  // items, 12 beside a list of its kind, 13 when ordered with an item without text; else 0.
  int family = 0;
};

struct tableRead {
  std::vector<std::vector<std::string>> rows;  // folded cell texts by the column a browser lays
                                               // each cell out in, the places a spanning cell
                                               // covers empty; no empty rows, no empty cells at
                                               // a row's end
  size_t begin = 0;                            // where its text starts in the unfolded text
  int family = 0;                              // the fault its shape makes likely (place::family)
  // Shapes that the known faults hurt, for guessing a difference's family.
  bool headOutsideFirstRow = false;  // a th cell in a row that is no heading row
  bool rowWiderThanFirst = false;
  bool pipeInCode = false;     // a code element in a cell holds "|"
  bool emptyRow = false;       // a row without cells
  bool spannedCells = false;   // a cell spans columns or rows
  bool blocksInCells = false;  // a cell holds a paragraph, heading, list, code block, or code
                               // over several lines
};

struct codeRead {
  std::string text;  // the lines a browser shows, after the final pass's rules (allowances)
  int family = 0;    // 8 when the pre holds a div or another block, 7 inside an item
};

// A run of the characters that delimit emphasis, strong, strikethrough and code ("*", "_", "~",
// "`") in text outside code: in the output, one that failed to open or close.
struct delimiterRun {
  std::string run;
  size_t unit = 0;     // the index of its first character in reading::text
  std::string around;  // its neighbourhood, for messages
};

struct reading {
  std::vector<textUnit> text;
  std::vector<delimiterRun> delimiters;
  std::vector<headingRead> headings;
  std::vector<listRead> lists;
  std::vector<itemRead> items;
  std::vector<tableRead> tables;
  std::vector<codeRead> code;
  std::vector<spanRead> spans;
  std::vector<place> places;  // in no particular order
};

// Reads the document as a reader sees it; the head shows nothing. Changes the tree (captions
// move after their table).
reading readDocument(html::Document& document);

// Markdown rendered by cmark-gfm with the table, strikethrough and tasklist extensions.
struct renderedMarkdown {
  std::string html;  // raw HTML of the Markdown passed through, as a browser would get it
  // Nodes made from text: raw HTML (but the <br> of a table cell) and links or images, which
  // the converter never writes, each as "raw HTML `<x>` on line 3".
  std::vector<std::string> madeFromText;
};
renderedMarkdown renderMarkdown(std::string_view markdown);

// A stretch of the unfolded text as a structure's text: runs of white space to one space, none
// at the ends; an edge of a span counts as white space, since the spacing at delimiters may add
// one there or take it away (the visible text holds that rule to account).
std::string foldText(const std::u32string& unfolded, size_t begin, size_t end);

// The units around units[at], at marked with "▸", for messages.
inline constexpr size_t unitContext = 40;  // units shown on each side
std::string showUnits(const std::vector<textUnit>& units, size_t at);

// An attribute's value read as a browser reads an integer: white space skipped, a sign, then
// digits up to the first other character; nullopt when no digit follows. Saturates at the
// int64 bounds.
std::optional<int64_t> htmlInteger(std::string_view value);

// Short forms of texts for messages: at most width characters, with "…" where cut.
std::string clip(std::string_view text, size_t width);

}  // namespace quenby::oracle
