// The snippet view: download of one item's page, location of its content element and its
// printing as Markdown between a header line and the page's link.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/profiles.h"
#include "html/html.h"

namespace quenby {

// Downloads link, finds the last element matching the profile and renders it; every failure
// ends the run with the fatal report before anything is printed.
void printSnippet(int64_t id, std::string_view title, std::string_view link,
                  const searchDestination& profile);

// Prints "ID: TITLE", the element converted to Markdown, "### HTML Link" and the link.
void renderSnippet(const html::Node* element, int64_t id, std::string_view title,
                   std::string_view link);

}  // namespace quenby
