/*
 * Builds the site profiles once, during static initialization, and hands out copies by name. The
 * objects here are initialized in the order they are defined, but initializers in other source
 * files must not rely on them being ready.
 */
#include "app/profiles.h"

namespace quenby {

namespace {

std::string feedAddress(std::string_view host) {
  // The host must come without scheme or trailing slash, as both are added here.
  return "https://" + std::string(host) + "/rss.xml";
}

searchDestination mainSite() {
  return {.rss = feedAddress(QUENBY_MAIN_HOST),
          .elemtype = "div",
          .attrib = "itemprop",
          .elemid = "articleBody text",
          .parseTitle = false,
          .extraCol = ""};
}

searchDestination recipeSite() {
  return {.rss = feedAddress(QUENBY_RECIPE_HOST),
          .elemtype = "div",
          .attrib = "class",
          .elemid = "blog-post post-page",
          .parseTitle = false,
          .extraCol = ""};
}

searchDestination snippetsSite() {
  return {.rss = feedAddress(QUENBY_SNIPPETS_HOST),
          .elemtype = "article",
          .attrib = "itemtype",
          .elemid = "http://schema.org/SoftwareSourceCode",
          .parseTitle = true,
          .extraCol = "Language"};
}

}  // namespace

const searchDestination defaultDestination = snippetsSite();

// The transparent comparator std::less<> lets find take a string_view without building a
// std::string. Two keys share the settings of the default profile.
const std::map<std::string, searchDestination, std::less<>> searchDestinations = {
    {"morvane", mainSite()},
    {"pantrel", recipeSite()},
    {"quenby", snippetsSite()},
    {"tessaly", snippetsSite()},
};

searchDestination lookupDestination(std::string_view invocationName) {
  // The match is exact, so "./quenby" finds no key and gets the default.
  const auto found = searchDestinations.find(invocationName);
  return found == searchDestinations.end() ? defaultDestination : found->second;
}

}  // namespace quenby
