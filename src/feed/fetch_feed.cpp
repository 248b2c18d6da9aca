#include "feed/feed.h"

namespace quenby::feed {

// Placeholder until the download lands.
feedResult fetchFeed(std::string_view) { return {false, "feed download is not built yet", {}}; }

}  // namespace quenby::feed
