#include "net/http.h"

namespace quenby::net {

// Placeholder until the client lands.
httpResult httpGet(std::string_view url, std::string_view) {
  return {false, "Get \"" + std::string(url) + "\": HTTP client is not built yet", {}};
}

std::string_view standardReason(long) { return ""; }

}  // namespace quenby::net
