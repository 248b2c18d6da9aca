#include "app/snippet.h"

#include "app/fatal.h"

namespace quenby {

// Placeholder until the page download, the HTML parser and the converter land.
void printSnippet(int64_t, std::string_view, std::string_view, const searchDestination&) {
  fatal("snippet view is not built yet");
}

void renderSnippet(const html::Node*, int64_t, std::string_view, std::string_view) {}

}  // namespace quenby
