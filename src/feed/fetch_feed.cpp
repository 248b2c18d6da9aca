#include <string>

#include "feed/feed.h"
#include "net/http.h"

namespace quenby::feed {

feedResult fetchFeed(std::string_view address) {
  // The client holds the whole body once the request returns; there is no open response left
  // to close, so a failure to close arises only as a failed transfer, reported by httpGet.
  net::httpResult got = net::httpGet(address, "quenby_agent");
  if (!got.ok) return {false, std::move(got.error), {}, {}};
  const net::httpResponse& response = got.response;
  if (response.status < 200 || response.status > 299) {
    std::string error = "http error: " + std::to_string(response.status);
    if (!response.reason.empty()) error += " " + response.reason;
    return {false, std::move(error), {}, {}};
  }
  return parseFeed(response.body);
}

}  // namespace quenby::feed
