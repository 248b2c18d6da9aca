// Recognition of the kind of document and the RSS, Atom and JSON Feed readers on arbitrary
// bytes. A result is either a failure with a one-line text or a list of items, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const quenby::feed::feedResult result =
      quenby::feed::parseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.ok) return 0;
  // The failure text becomes the fatal report, which is one line: a line break may only end it.
  const std::string_view error = result.error;
  if (error.empty() || !result.items.empty()) std::abort();
  if (error.substr(0, error.size() - 1).find_first_of("\r\n") != std::string_view::npos)
    std::abort();
  return 0;
}
