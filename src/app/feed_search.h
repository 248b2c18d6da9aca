// Numbering of the feed's items and what the term means: an item number, or a text searched for
// without regard to case in titles and categories. A single meant item goes to the snippet view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/profiles.h"
#include "feed/feed.h"

namespace quenby {

// One hit of the search.
struct searchResult {
  int64_t id = 0;        // the item's number: N for the first item of N, 1 for the last
  std::string language;  // empty as made here; the listing fills its own copy
  std::string link;
  std::string title;
};

// The value of term when it is a number: an optional "+" or "-", then one or more ASCII
// digits, within the signed 64-bit range. Otherwise nothing.
std::optional<int64_t> parseItemNumber(std::string_view term);

// What a term selects in the feed: at most one item to show (selected), or the hits to list.
struct searchOutcome {
  std::optional<searchResult> selected;  // the item named by number, or the only hit
  std::vector<searchResult> hits;        // two or more hits in feed order; else empty
};
searchOutcome findItems(const std::vector<feed::feedItem>& feed, std::string_view term);

// Shows the selected item through printSnippet and returns an empty list, or returns the hits.
std::vector<searchResult> searchFeed(const std::vector<feed::feedItem>& feed, std::string_view term,
                                     const searchDestination& profile);

}  // namespace quenby
