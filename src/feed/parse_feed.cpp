#include "feed/feed.h"

namespace quenby::feed {

// Placeholder until recognition and the readers land.
feedResult parseFeed(std::string_view) { return {false, "feed reader is not built yet", {}}; }

}  // namespace quenby::feed
