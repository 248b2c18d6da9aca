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
#include <type_traits>
#include <utility>
#include <vector>

#include "html/html.h"

namespace quenby::markdown {

// A caller's rule: the node's output made from its content (the outputs of its children,
// converted and joined), or std::nullopt to decline and let the next older rule of the name
// try. It may move from content.
using RuleFunction =
    std::function<std::optional<std::string>(std::string& content, const html::Node& node)>;

// One rule: a caller's function, or one of the converter's own rules (the base and GFM rules,
// keepContent, yieldNothing), which the converter writes straight into its output.
struct Rule {
  RuleFunction function;  // empty for the converter's own rules
  uint8_t own = 0;        // which of the converter's own rules, when function is empty

  Rule(RuleFunction f) : function(std::move(f)) {}
  template <class F>
  requires std::is_invocable_r_v<std::optional<std::string>, F&, std::string&, const html::Node&>
  Rule(F f) : function(std::move(f)) {}
  explicit Rule(uint8_t ownRule) : own(ownRule) {}
};

// Yields the node's content unchanged (a link's text, say).
extern const Rule keepContent;
// Yields the empty text, a result and not a decline (an image, say).
extern const Rule yieldNothing;

// A preparation pass may change the parsed tree before the walk; passes run in the order added.
using Pass = std::function<void(html::Document& document)>;

// Rules by node name ("p", "#text", "#comment", ...), each name's list oldest first, and the
// passes in their order. Changed only through the operations below.
struct Converter {
  std::vector<std::pair<std::string, std::vector<Rule>>> rules;
  std::vector<Pass> passes;
};

// A converter with the base rules; script, style and textarea yield nothing unless a rule of
// their own is registered.
Converter createConverter();

// Appends a pass; it runs after the passes added before it.
void addPreparationPass(Converter& converter, Pass pass);

// Appends the rule to the list of each name; the newest rule of a name is tried first.
void registerRule(Converter& converter, std::initializer_list<std::string_view> names, Rule rule);

// Adds the caption pass and the rules for del, s, strike, table, tr, th, td and input.
void addGfm(Converter& converter);

struct convertResult {
  std::string markdown;
  // The input could not be read: a document without a tree (default-constructed or moved
  // from). Text always parses to a tree, so a conversion of text never fails. markdown is empty
  // when set.
  bool failed = false;
};

// Parses htmlText as a complete document with scripting on and converts it; never fails.
convertResult convert(const Converter& converter, std::string_view htmlText);

// The same as convert, but the parsed document takes over the text's storage.
convertResult convertOwned(const Converter& converter, std::string htmlText);

// Converts an already parsed document; the passes change it in place. Fails for a document
// without a tree.
convertResult convertDocument(const Converter& converter, html::Document& document);

}  // namespace quenby::markdown
