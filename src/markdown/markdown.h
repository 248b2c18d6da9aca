// The HTML-to-Markdown converter: rules by node name, preparation passes over the parsed tree,
// the base rule set with its fixed settings (ATX headings, "-" bullets, fenced code, "_" and
// "**") and the GitHub Flavored extension (strikethrough, tables, task items). Parsing belongs
// to the html module; what happens to the Markdown afterwards belongs to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/html.h"

namespace quenby::markdown {

struct Converter;

// Data that preparation passes attach to nodes, by Node::index.
struct annotations {
  // li elements by Node::index with their prefix ("- ", "03. "), one entry per item that has
  // one, in no particular order; absent: "". A list and not a map: the walk indexes it once.
  std::vector<std::pair<uint32_t, std::string>> itemPrefix;
};

// The item prefix of a node, "" when it has none; searches the list, so rules use the overload
// that takes their context.
std::string_view itemPrefixOf(const annotations& notes, const html::Node& node);

// Facts about the tree gathered once, after the passes and before the walk, so that no rule
// has to rescan siblings or subtrees. "Text" of a node is the concatenation of all text nodes
// in its subtree (its own data for a text node). One record per node keeps a node's facts on
// one cache line.
struct nodeFacts {
  const html::Node* nextElement = nullptr;     // next element sibling
  const html::Node* previousStop = nullptr;    // nearest earlier sibling that is a br or has
  const html::Node* nextStop = nullptr;        // non-blank text; nearest later one likewise
  const html::Node* firstCode = nullptr;       // first code element below the node
  size_t codeBegin = static_cast<size_t>(-1);  // the node's code text in codeStream; -1 below
  size_t codeEnd = static_cast<size_t>(-1);    // a style, script or textarea element
  char32_t firstChar = 0;                      // first character of the text (0 when empty)
  char32_t lastChar = 0;                       // last character of the text (0 when empty)
  uint32_t widestRow = 0;           // most element children of a tr below the node (or the node)
  uint8_t blankText = 1;            // the text is empty or white space
  uint8_t textBeforeInElement = 0;  // an earlier element sibling has non-blank text
  uint8_t ancestorFlags = 0;        // ancestorHeading | ancestorLink
  uint8_t inside = 0;               // insideTable | insideTheadOrTh: kinds of descendants
};

// Where a list or an item sits among the lists around it, so that an item finds the room of its
// list and of the lists outside it without climbing the tree.
struct listPlace {
  const html::Node* owner = nullptr;  // li: the nearest ancestor that is no li element
  size_t firstRoom = 0;               // ul, ol: the prefix length of the first item
  size_t room = 0;                    // ul, ol: firstRoom plus the room of the list around it
};

struct treeFacts {
  std::vector<nodeFacts> nodes;                // by Node::index
  std::string codeStream;                      // code text of the whole document, in order
  std::vector<uint32_t> itemPrefixSlot;        // by Node::index: 1 + place in itemPrefixes, 0: none
  std::vector<std::string_view> itemPrefixes;  // views of the annotations' item prefixes
  std::vector<listPlace> lists;                // by Node::index; empty when no item has a prefix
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

// The item prefix of a node as the walk sees it (the passes are done), "" when it has none;
// the same as itemPrefixOf(context.notes, node) without the hashing.
std::string_view itemPrefixOf(const ruleContext& context, const html::Node& node);

// A rule yields the node's output, or std::nullopt to decline and let the next older rule of
// the name try. content holds the outputs of the node's children, already joined; a rule may
// move from it (returning it unchanged costs nothing) but must leave it intact when declining.
using Rule = std::function<std::optional<std::string>(std::string& content, const html::Node& node,
                                                      const ruleContext& context)>;
// A preparation pass may change the tree and annotate its nodes; passes run in the order added.
using Pass = std::function<void(html::Document& document, annotations& notes)>;

// Hashes names as views, so that rules are found without building a string per node.
struct nameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct Converter {
  std::unordered_map<std::string, std::vector<Rule>, nameHash, std::equal_to<>>
      rules;                              // by node name, oldest first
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

// The same as convert, but the parsed document takes over the text's storage.
convertResult convertOwned(const Converter& converter, std::string htmlText);

// Converts an already parsed document; the passes change it in place.
convertResult convertDocument(const Converter& converter, html::Document& document);

// The rule that yields its content unchanged (a link's text, say). The walk knows it and passes
// the output on without copying it.
std::optional<std::string> keepContent(std::string& content, const html::Node& node,
                                       const ruleContext& context);

// The spacing rule: t with a space put in front when the nearest non-blank previous sibling
// (a br counting as a newline) does not end in white space, and one put after when the next
// does not start with white space or punctuation (a formatting element counting as a space).
std::string applySpacing(std::string t, const html::Node& node, const ruleContext& context);

// The code text of an element: its text nodes raw, a newline where every br and div begins,
// the subtrees of style, script and textarea left out.
std::string codeText(const html::Node& element, const ruleContext& context);

}  // namespace quenby::markdown
