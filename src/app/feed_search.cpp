#include "app/feed_search.h"

#include <limits>

#include "text/ascii.h"
#include "text/text.h"

namespace quenby {

std::optional<int64_t> parseItemNumber(std::string_view term) {
  bool negative = false;
  size_t pos = 0;
  if (!term.empty() && (term[0] == '+' || term[0] == '-')) {
    negative = term[0] == '-';
    pos = 1;
  }
  if (pos == term.size()) return std::nullopt;
  // Accumulate towards the negative side, which holds one value more than the positive one.
  int64_t value = 0;
  constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
  for (; pos < term.size(); ++pos) {
    const char c = term[pos];
    if (!text::isAsciiDigit(c)) return std::nullopt;
    const int digit = c - '0';
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  return value;
}

namespace {

bool contains(std::string_view text, std::string_view lowerTerm) {
  if (lowerTerm.empty()) return true;
  return text::toLowerSimple(text).find(lowerTerm) != std::string::npos;
}

// The item numbered id, which feed holds: the first item of N is number N, the last 1.
searchResult numbered(const feed::itemList& feed, int64_t id) {
  const feed::feedItem& item = feed[feed.size() - static_cast<size_t>(id)];
  return searchResult{id, item.link, item.title};
}

}  // namespace

searchResult hitList::operator[](size_t i) const {
  return numbered(*feed, ids[i]);
}

searchOutcome searchFeed(const feed::itemList& feed, std::string_view term) {
  searchOutcome outcome;
  outcome.hits.feed = &feed;
  const std::string lowerTerm = text::toLowerSimple(term);
  const int64_t count = static_cast<int64_t>(feed.size());

  if (const std::optional<int64_t> number = parseItemNumber(lowerTerm)) {
    if (*number >= 1 && *number <= count) outcome.selected = numbered(feed, *number);
    return outcome;
  }

  // The hits are marked first and then placed once: a list of millions of hits grown by
  // doubling would be held twice over while it grows.
  std::vector<bool> hit(feed.size());
  size_t hits = 0;
  for (size_t i = 0; i < feed.size(); ++i) {
    const feed::feedItem& item = feed[i];
    bool found = contains(item.title, lowerTerm);
    for (size_t c = 0; !found && c < item.categories.size(); ++c)
      found = contains(item.categories[c], lowerTerm);
    hit[i] = found;
    hits += found ? 1 : 0;
  }
  outcome.hits.ids.reserve(hits);
  for (size_t i = 0; i < feed.size(); ++i)
    if (hit[i]) outcome.hits.ids.push_back(count - static_cast<int64_t>(i));
  if (outcome.hits.size() == 1) {
    outcome.selected = outcome.hits[0];
    outcome.hits.ids.clear();
  }
  return outcome;
}

}  // namespace quenby
