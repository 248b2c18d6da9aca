// The result listing: the title, header and rows of the table of two or more hits, laid out by
// the table renderer and written to standard output through the output module.
#pragma once

#include <string_view>
#include <vector>

#include "app/feed_search.h"
#include "app/profiles.h"
#include "table/table.h"

namespace quenby {

// The language named at the end of a title "... (Language)": the text after the first "(" that
// follows the last ")" before the final one, up to the final ")". Empty when the title does not
// end in ")", has no "(" in that stretch, or ends in "()".
std::string_view titleLanguage(std::string_view title);

// The listing of the hits: title "Search results: TERM" (the term as typed), header "#",
// "Title" and, when parseTitle is set, extraCol; one row per hit in order: the id as a number,
// the whole title, and the title's language (titleLanguage) when parseTitle is set and it has
// one. With terminal set, titles and languages show their control characters as a terminal is
// shown them (output::keptOnTerminal), before the widths are measured, so the table stays
// aligned. The rows are made as the renderer asks for them.
struct listing {
  std::string title;
  std::vector<table::cell> header;
  table::rowSource rows;  // reads the hits, which must outlive it
};
listing resultListing(const hitList& hits, std::string_view term, const searchDestination& profile,
                      bool terminal);

// The listing as one table content, rows made at once.
table::tableContent resultTable(const hitList& hits, std::string_view term,
                                const searchDestination& profile, bool terminal = false);

// Writes the listing to standard output in the process's width mode, piece by piece, shown for
// a terminal when standard output is one (each cell line that sets a colour or style ends with a
// reset). A reader that has gone ends the writing; any other
// failed write ends the run with the fatal report.
void printTable(const hitList& hits, std::string_view term, const searchDestination& profile);

}  // namespace quenby
