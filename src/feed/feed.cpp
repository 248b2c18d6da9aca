#include "feed/feed.h"

namespace quenby::feed {

// Placeholders until the download and the readers land.
feedResult parseFeed(std::string_view) { return {false, "feed reader is not built yet", {}}; }
feedResult fetchFeed(std::string_view) { return {false, "feed download is not built yet", {}}; }

}  // namespace quenby::feed
