// Numbering of the feed's items and what the term means: an item number, or a text searched for
// without regard to case in titles and categories. It finds the items; showing them is the run's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed.h"

namespace quenby {

// One hit of the search. Its texts are views of the feed's, which outlives the hits.
struct searchResult {
  int64_t id = 0;  // the item's number: N for the first item of N, 1 for the last
  std::string_view link;
  std::string_view title;
};

// The value of term when it is a number: an optional "+" or "-", then one or more ASCII
// digits, within the signed 64-bit range. Otherwise nothing.
std::optional<int64_t> parseItemNumber(std::string_view term);

// The hits of a search in feed order, held as item numbers until they are read: a record for
// every hit of a feed of millions of items would take more memory than the items themselves.
// hits[i] reads as the searchResult of the i-th hit. The feed must outlive the list.
struct hitList {
  const feed::itemList* feed = nullptr;  // the items the numbers count
  std::vector<int64_t> ids;              // the hits' numbers, in feed order (descending)
  size_t size() const { return ids.size(); }
  bool empty() const { return ids.empty(); }
  searchResult operator[](size_t i) const;
};

// What a term selects in the feed: at most one item to show (selected), or the hits to list.
// Both are empty when nothing matched, when a number names no item, or when the feed is empty.
struct searchOutcome {
  std::optional<searchResult> selected;  // the item named by number, or the only hit
  hitList hits;                          // two or more hits in feed order; else empty
};

// Numbers the items from N (the first) down to 1 and finds what term means: in number mode the
// item with that number, otherwise every item whose title or one of whose categories contains
// the term without regard to case; a single hit becomes the selected item.
searchOutcome searchFeed(const feed::itemList& feed, std::string_view term);

}  // namespace quenby
