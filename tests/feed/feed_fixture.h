// Helpers that read a feed from a literal and show its items in one line each.
#pragma once

#include <string>
#include <vector>

#include "feed/feed.h"

namespace quenby::feed {

// "title <link> [category][category]" for each item, or the failure's text.
inline std::vector<std::string> shown(const feedResult& r) {
  if (!r.ok) return {"FAILED: " + r.error};
  std::vector<std::string> out;
  for (const feedItem& item : r.items) {
    std::string s = std::string(item.title) + " <" + std::string(item.link) + ">";
    for (std::string_view c : item.categories) s += " [" + std::string(c) + "]";
    out.push_back(s);
  }
  return out;
}

inline std::vector<std::string> readFeed(std::string_view body) {
  return shown(parseFeed(body));
}

}  // namespace quenby::feed
