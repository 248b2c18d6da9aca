// The result listing: the title, header and rows of the table of two or more hits, laid out by
// the table renderer and written to standard output.
#pragma once

#include <string_view>
#include <vector>

#include "app/feed_search.h"
#include "app/profiles.h"

namespace quenby {

// Writes the table "Search results: TERM" of the hits, with the language column when the
// profile's parseTitle is set.
void printTable(const std::vector<searchResult>& hits, std::string_view term,
                const searchDestination& profile);

}  // namespace quenby
