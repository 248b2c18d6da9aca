// The text-table renderer: lays out a title, a header row and data rows as one ASCII box, with
// display widths after the Unicode East Asian Width data (13.0), and returns it as one text or
// hands it on in pieces.
// It owns the width rules and the normal / East Asian mode decision; what goes into the cells
// belongs to its callers, and writing the text out belongs to the output module.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby::table {

// A cell is a number or a text; a column is right-aligned when no data row has a text in it.
struct cell {
  bool isNumber = false;
  int64_t number = 0;  // when isNumber
  std::string text;    // when !isNumber; may hold tabs, CR and LF
};
cell numberCell(int64_t number);
cell textCell(std::string text);

// One table. Rows may differ in length: the longest row, header included, sets the columns.
struct tableContent {
  std::string title;  // no title box when empty
  std::vector<cell> header;
  std::vector<std::vector<cell>> rows;
};

// A cell as a row source hands it out: a number, or a view of a text that stays valid until the
// source is asked for another row.
struct cellView {
  bool isNumber = false;
  int64_t number = 0;
  std::string_view text;
};
cellView viewOf(const cell& c);

// The data rows of a table, handed out one at a time, so that a table of millions of rows is
// never built whole: row(r, cells) appends the cells of row r (r < count) to cells, which the
// renderer has emptied. Each row is asked for twice, once to measure and once to draw.
struct rowSource {
  size_t count = 0;
  std::function<void(size_t r, std::vector<cellView>& cells)> row;
};

// Receives a table's text in order, in pieces of about 64 KiB; returns false to stop the drawing
// (the text has nowhere to go any more).
using textSink = std::function<bool(std::string_view piece)>;

// What follows a cell line that holds an escape sequence: nothing, or, for a terminal, a reset
// (text::styleReset), so that a colour or style set in a cell ends with the cell's line and the
// borders, the cells after it and the rows below keep their look. The reset takes no columns.
enum class cellEnd { asGiven, styleReset };

// Normal mode counts East Asian ambiguous characters one column; East Asian mode counts two.
enum class widthMode { normal, eastAsian };

// East Asian mode for these environment values (empty = unset): a non-empty override decides
// alone ("1" = on); otherwise the first non-empty of LC_ALL, LC_CTYPE and LANG is the locale, and
// a multi-byte character set turns the mode on (a UTF-8 one only for ja, ko and zh locales).
bool eastAsianModeFor(std::string_view override, std::string_view lcAll, std::string_view lcCtype,
                      std::string_view lang);
// The mode for the current environment (QUENBY_EAST_ASIAN_WIDTH, LC_ALL, LC_CTYPE, LANG), read now.
widthMode widthModeFromEnvironment();
// Fixes the process's mode from the environment on the first call; later calls change nothing.
// The run calls it at start; renderTable(content) calls it too if nobody did.
void decideWidthMode();
// The process's mode (decided on first use).
widthMode processWidthMode();

// Columns the character takes: 0 for controls, non-printing characters and the combining marks
// of the renderer's list, 2 for East Asian wide and full-width ones (and ambiguous ones in East
// Asian mode), else 1.
int characterWidth(char32_t c, widthMode mode);
// Columns a line of text takes. Escape sequences (ESC ... "[" ... "m", ESC ... "]" ... "\")
// count 0, an unterminated one makes the rest count 0; an invalid UTF-8 byte counts as U+FFFD.
size_t displayWidth(std::string_view line, widthMode mode);

// The cell's text as shown: tabs become four blanks, CR LF becomes LF, and a bare CR moves the
// writing position back to the start of its line so that what follows overwrites it.
std::string cellText(const cell& c);

// The whole table: title box, top border, header (upper-cased), rule, data rows, bottom border,
// lines joined by LF and one LF after the last. Linear in the size of the content.
//
// The title is cut into pieces as wide as the table's inside (the line width less 4): a piece
// takes characters while its display width stays within that, so titles of one-column
// characters are cut every L - 4 characters, a double-width character that would overflow starts
// the next piece, and zero-width characters and escape sequences stay with the piece before them.
// Every piece takes at least one character. LF, CR LF and a bare CR end a piece and are dropped;
// a tab counts as four blanks. Each piece is trimmed of white space and padded with blanks.
std::string renderTable(const tableContent& content, widthMode mode,
                        cellEnd end = cellEnd::asGiven);
std::string renderTable(const tableContent& content);  // in processWidthMode()
// The same table of title, header and the rows of a row source, handed to sink piece by piece,
// so that only the items the rows come from are held whole. Returns false when sink stopped it.
bool renderTable(std::string_view title, const std::vector<cell>& header, const rowSource& rows,
                 widthMode mode, const textSink& sink, cellEnd end = cellEnd::asGiven);

}  // namespace quenby::table
