// The feed: download of a site's feed document, recognition of its kind and the RSS, Atom and
// JSON Feed readers that turn it into the ordered list of items. Reports failures as values
// with their text; never prints and never ends the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenby::feed {

// One item of the parsed feed; each field may be empty.
struct feedItem {
  std::string title;                    // UTF-8 text
  std::string link;                     // the address of the item's page
  std::vector<std::string> categories;  // in document order
};

// The whole list of items in document order, or a failure with its text.
struct feedResult {
  bool ok = true;
  std::string error;  // the failure's text when !ok
  std::vector<feedItem> items;
};

// Recognises the kind of document in body (RSS, Atom or JSON Feed) and reads its items.
// Failures: "Failed to detect feed type", the XML reader's, the JSON reader's and the URL
// parser's messages.
feedResult parseFeed(std::string_view body);

// Downloads the feed at address with the User-Agent "quenby_agent", accepts a 2xx answer and
// reads it with parseFeed. Failures: `parse "ADDRESS": reason`, `Get "ADDRESS": cause`,
// "http error: CODE REASON" and those of parseFeed.
feedResult fetchFeed(std::string_view address);

}  // namespace quenby::feed
