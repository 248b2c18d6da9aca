// The HTML-to-Markdown converter: rules by node name, preparation passes over the parsed tree,
// the base rule set with its fixed settings (ATX headings, "-" bullets, fenced code, "_" and
// "**") and the GitHub Flavored extension (strikethrough, tables, task items). Parsing belongs
// to the html module; what happens to the Markdown afterwards belongs to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"

namespace quenby::markdown {

struct Converter;

// Data that preparation passes attach to nodes, indexed by Node::index.
struct annotations {
  std::vector<std::string> itemPrefix;  // li elements: "- ", "03. " or ""; others ""
};

// Facts about the tree gathered once, after the passes and before the walk, so that no rule
// has to rescan siblings or subtrees. Indexed by Node::index; "text" of a node is the
// concatenation of all text nodes in its subtree (its own data for a text node).
struct treeFacts {
  std::vector<uint8_t> blankText;              // 1 when the node's text is empty or white space
  std::vector<char32_t> firstChar;             // first character of the text (0 when empty)
  std::vector<char32_t> lastChar;              // last character of the text (0 when empty)
  std::vector<const html::Node*> nextElement;  // next element sibling, or nullptr
  std::vector<uint8_t> textBeforeInElement;  // 1 when an earlier element sibling has non-blank text
  std::vector<uint8_t> ancestorFlags;        // ancestorHeading | ancestorLink
  std::vector<const html::Node*> firstCode;  // first code element below the node, or nullptr
  std::vector<uint8_t> inside;               // insideTable | insideTheadOrTh: kinds of descendants
  std::vector<uint32_t> widestRow;           // most element children of a tr below the node
  std::vector<size_t> codeBegin, codeEnd;    // the node's code text in codeStream
  std::string codeStream;                    // code text of the whole document, in order
  std::vector<const html::Node*> previousStop, nextStop;  // nearest sibling that is a br or
                                                          // has non-blank text, or nullptr
};
inline constexpr uint8_t ancestorHeading = 1;  // an h1 to h6 above the node
inline constexpr uint8_t ancestorLink = 2;     // an a above the node
inline constexpr uint8_t insideTable = 1;      // a table element below the node
inline constexpr uint8_t insideTheadOrTh = 2;  // a thead or th element below the node

// What a rule may read besides its content and node.
struct ruleContext {
  const Converter& converter;
  const annotations& notes;
  const treeFacts& facts;
};

// A rule yields the node's output, or std::nullopt to decline and let the next older rule of
// the name try. content holds the outputs of the node's children, already joined; a rule may
// move from it (returning it unchanged costs nothing) but must leave it intact when declining.
using Rule = std::function<std::optional<std::string>(std::string& content, const html::Node& node,
                                                      const ruleContext& context)>;
// A preparation pass may change the tree and annotate its nodes; passes run in the order added.
using Pass = std::function<void(html::Document& document, annotations& notes)>;

struct Converter {
  std::map<std::string, std::vector<Rule>, std::less<>> rules;  // by node name, oldest first
  std::vector<std::string> removedNames;  // yield nothing, children unconverted, without a rule
  std::vector<Pass> passes;
};

// A converter with the base rules, the removed names "script", "style" and "textarea" and the
// item-prefix pass.
Converter createConverter();

// Appends a pass; it runs after the passes added before it.
void addPreparationPass(Converter& converter, Pass pass);

// Appends the rule to the list of each name ("p", "#text", "#comment", ...); the newest rule of
// a name is tried first.
void registerRule(Converter& converter, std::initializer_list<std::string_view> names, Rule rule);

// Adds the caption pass and the rules for del, s, strike, table, tr, th, td and input.
void addGfm(Converter& converter);

struct convertResult {
  std::string markdown;
  bool failed = false;  // never set for text held in memory; markdown is empty when set
};

// Parses htmlText as a complete document with scripting on and converts it.
convertResult convert(const Converter& converter, std::string_view htmlText);

// Converts an already parsed document; the passes change it in place.
convertResult convertDocument(const Converter& converter, html::Document& document);

// The spacing rule: t with a space put in front when the nearest non-blank previous sibling
// (a br counting as a newline) does not end in white space, and one put after when the next
// does not start with white space or punctuation (a formatting element counting as a space).
std::string applySpacing(std::string t, const html::Node& node, const ruleContext& context);

// The code text of an element: its text nodes raw, a newline where every br and div begins,
// the subtrees of style, script and textarea left out.
std::string codeText(const html::Node& element, const ruleContext& context);

}  // namespace quenby::markdown
