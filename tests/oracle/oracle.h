// The rendering oracle: reads an HTML text as a browser shows it and the Markdown made of it as
// cmark-gfm renders it (tables, strikethrough and task items), and names, for each kind of
// difference a reader would notice, the first one. A test instrument: the program never links it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenby::oracle {

// One kind of difference and where it first shows.
struct difference {
  std::string aspect;  // "made from text", "text", "delimiters", "headings", "lists", "items",
                       // "tables", "code", "inline"
  std::string detail;  // the first occurrence, in at most three short lines
  int family = 0;      // the fault family it most likely shows (familyNames), 0 for none known
};

// The differences between the two readings, by aspect in the order above and within an aspect
// in document order (at most 50 of each); empty when the Markdown reads like the HTML.
// htmlText is parsed as a complete document, as the converter parses it; only its body counts.
std::vector<difference> compareRendering(std::string_view htmlText, std::string_view markdown);

// The differences as a few lines each: "ASPECT (family N): DETAIL"; the first of each aspect
// with a count of the others, or all of them.
std::string describe(const std::vector<difference>& differences, bool all = false);

// A difference the converter makes on purpose: where it writes something other than what a
// reader of the page sees, and both readings are taken with the rule applied.
struct allowance {
  std::string_view name;
  std::string_view rule;
};
extern const std::span<const allowance> allowances;

// The known fault families, by number from 1; familyNames[0] is "other".
extern const std::span<const std::string_view> familyNames;

}  // namespace quenby::oracle
