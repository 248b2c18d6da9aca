// The built-in site profiles and their lookup by invocation name. The host names come from the
// build (see CMakeLists.txt); nothing is read at run time.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace quenby {

// One site profile: where its feed is, how the content element of an item's page is found and
// whether result titles carry a language for an extra column.
struct searchDestination {
  std::string rss;       // absolute address of the site's feed
  std::string elemtype;  // tag name of the content element, lower case, compared exactly
  std::string attrib;    // name of the attribute that marks it, lower case, compared exactly
  std::string elemid;    // the whole value that attribute must have
  bool parseTitle = false;
  std::string extraCol;  // header of the extra column; empty unless parseTitle
};

// The profile table, keyed by the exact invocation name.
extern const std::map<std::string, searchDestination, std::less<>> searchDestinations;
// The profile for names that are not keys: the snippets site.
extern const searchDestination defaultDestination;

// A copy of the profile for the whole invocation name (no path or case folding), or of
// defaultDestination when the name is not a key.
searchDestination lookupDestination(std::string_view invocationName);

}  // namespace quenby
