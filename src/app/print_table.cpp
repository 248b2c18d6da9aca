/*
 * Turns the hits of a search into a table with a number, a title and, for some profiles, a
 * language column. resultListing prepares the title, the header and a callback that makes one row
 * from one hit. printTable hands that callback to the renderer and writes the pieces as they come,
 * while resultTable runs it over every hit and keeps the cells.
 */
#include "app/print_table.h"

#include <string>

#include "app/fatal.h"
#include "output/output.h"
#include "text/text.h"

namespace quenby {

std::string_view titleLanguage(std::string_view title) {
  if (title.empty() || title.back() != ')') return {};
  // Scanned by hand: "(" and ")" are ASCII, so bytes can be compared even in invalid UTF-8.
  const std::string_view before = title.substr(0, title.size() - 1);
  // For "Foo (a) (Go)" the last earlier ")" is at 6, so the search starts at 7, finds "(" at 8 and
  // gives "Go". With no earlier ")", as in "A (b(c)", the first "(" counts and the result is
  // "b(c".
  const size_t lastClose = before.rfind(')');
  const size_t from = lastClose == std::string_view::npos ? 0 : lastClose + 1;
  const size_t open = before.find('(', from);
  if (open == std::string_view::npos) return {};
  return before.substr(open + 1);  // empty for "()"
}

listing resultListing(const hitList& hits, std::string_view term, const searchDestination& profile,
                      bool terminal) {
  listing result;
  result.title = "Search results: ";
  result.title += term;
  result.header.push_back(table::textCell("#"));
  result.header.push_back(table::textCell("Title"));
  if (profile.parseTitle) result.header.push_back(table::textCell(profile.extraCol));
  const bool parseTitle = profile.parseTitle;
  // The shown forms of the row handed out last live in the function's own copies of these.
  auto row = [&hits, parseTitle, terminal, title = std::string(), language = std::string()](
                 size_t r, std::vector<table::cellView>& cells) mutable {
    const searchResult hit = hits[r];
    auto shown = [terminal](std::string_view text, std::string& storage) {
      return terminal ? text::showControls(text, output::keptOnTerminal(true), storage) : text;
    };
    cells.push_back({true, hit.id, {}});
    cells.push_back({false, 0, shown(hit.title, title)});
    // Taken from the feed's own title, not its shown form. Without a language the row stays one
    // cell shorter than the header.
    const std::string_view found = titleLanguage(hit.title);
    if (parseTitle && !found.empty()) cells.push_back({false, 0, shown(found, language)});
  };
  // The callback refers to hits but holds parseTitle by value, so profile need not outlive this
  // call.
  result.rows = {hits.size(), row};
  return result;
}

table::tableContent resultTable(const hitList& hits, std::string_view term,
                                const searchDestination& profile, bool terminal) {
  listing parts = resultListing(hits, term, profile, terminal);
  table::tableContent content{std::move(parts.title), std::move(parts.header), {}};
  content.rows.reserve(hits.size());
  std::vector<table::cellView> cells;
  for (size_t r = 0; r < hits.size(); ++r) {
    // The callback only appends, so the previous row's cells must go first.
    cells.clear();
    parts.rows.row(r, cells);
    std::vector<table::cell>& row = content.rows.emplace_back();
    // Texts are copied because the next call may overwrite the storage these views point to.
    for (const table::cellView& c : cells)
      row.push_back(c.isNumber ? table::numberCell(c.number)
                               : table::textCell(std::string(c.text)));
  }
  return content;
}

void printTable(const hitList& hits, std::string_view term, const searchDestination& profile) {
  const bool terminal = output::standardOutputIsTerminal();
  const listing parts = resultListing(hits, term, profile, terminal);
  // On a terminal a colour that a title sets ends with its cell's line.
  table::renderTable(
      parts.title, parts.header, parts.rows, table::processWidthMode(),
      [](std::string_view piece) {
        const output::writeOutcome written = output::writeStandardOutput(piece);
        // fatal does not return, so only a successful write or a departed reader gets past here.
        if (!written.ok) fatal(written.error);
        return !written.readerGone;
      },
      terminal ? table::cellEnd::styleReset : table::cellEnd::asGiven);
}

}  // namespace quenby
