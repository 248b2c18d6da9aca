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
  const size_t lastClose = before.rfind(')');
  const size_t from = lastClose == std::string_view::npos ? 0 : lastClose + 1;
  const size_t open = before.find('(', from);
  if (open == std::string_view::npos) return {};
  return before.substr(open + 1);  // empty for "()"
}

table::tableContent resultTable(const std::vector<searchResult>& hits, std::string_view term,
                                const searchDestination& profile, bool terminal) {
  auto shown = [terminal](std::string_view text) {
    return terminal ? text::showControls(text, output::keptOnTerminal(true)) : std::string(text);
  };
  table::tableContent content;
  content.title = "Search results: ";
  content.title += term;
  content.header.push_back(table::textCell("#"));
  content.header.push_back(table::textCell("Title"));
  if (profile.parseTitle) content.header.push_back(table::textCell(profile.extraCol));
  content.rows.reserve(hits.size());
  for (const searchResult& hit : hits) {
    const std::string_view language = titleLanguage(hit.title);
    std::vector<table::cell>& row = content.rows.emplace_back();
    row.push_back(table::numberCell(hit.id));
    row.push_back(table::textCell(shown(hit.title)));
    if (profile.parseTitle && !language.empty()) row.push_back(table::textCell(shown(language)));
  }
  return content;
}

void printTable(const std::vector<searchResult>& hits, std::string_view term,
                const searchDestination& profile) {
  const output::writeOutcome written = output::writeStandardOutput(
      table::renderTable(resultTable(hits, term, profile, output::standardOutputIsTerminal())));
  if (!written.ok) fatal(written.error);
}

}  // namespace quenby
