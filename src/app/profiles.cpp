#include "app/profiles.h"

namespace quenby {

namespace {

std::string feedAddress(std::string_view host) {
  return "https://" + std::string(host) + "/rss.xml";
}

searchDestination mainSite() {
  return {feedAddress(QUENBY_MAIN_HOST), "div", "itemprop", "articleBody text", false, ""};
}

searchDestination recipeSite() {
  return {feedAddress(QUENBY_RECIPE_HOST), "div", "class", "blog-post post-page", false, ""};
}

searchDestination snippetsSite() {
  return {feedAddress(QUENBY_SNIPPETS_HOST),      "article", "itemtype",
          "http://schema.org/SoftwareSourceCode", true,      "Language"};
}

}  // namespace

const searchDestination defaultDestination = snippetsSite();

const std::map<std::string, searchDestination, std::less<>> searchDestinations = {
    {"morvane", mainSite()},
    {"pantrel", recipeSite()},
    {"quenby", snippetsSite()},
    {"tessaly", snippetsSite()},
};

searchDestination lookupDestination(std::string_view invocationName) {
  const auto found = searchDestinations.find(invocationName);
  return found == searchDestinations.end() ? defaultDestination : found->second;
}

}  // namespace quenby
