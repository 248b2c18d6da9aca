// The converter's operations: creating it with the base rules, adding passes and rules, and
// converting a text or a parsed document.
#include "markdown/markdown.h"

#include <utility>

#include "markdown/internal.h"

namespace quenby::markdown {

// Setup calls only fill the converter's rule lists and passes, and converting reads them without
// changing them. Both text entry points parse first, then share convertDocument. There the passes
// finish before the walk starts, so rules see the tree as the passes left it.
const Rule keepContent(detail::keepRule);
const Rule yieldNothing(detail::nothingRule);

Converter createConverter() {
  Converter converter;
  // Text nodes without a rule yield nothing, so this registration is what lets text reach the
  // output.
  registerRule(converter, {"#text"}, Rule(detail::textRule));
  for (const detail::tagRow& row : detail::tagRows)
    if (row.base != detail::noRule)
      registerRule(converter, {html::tagName(row.tag)}, Rule(row.base));
  return converter;
}

void addPreparationPass(Converter& converter, Pass pass) {
  converter.passes.push_back(std::move(pass));
}

void registerRule(Converter& converter, std::initializer_list<std::string_view> names, Rule rule) {
  for (const std::string_view name : names) {
    auto it = converter.rules.begin();
    while (it != converter.rules.end() && it->first != name) ++it;
    // A new name gets an empty list at the end; emplace can move the storage, so the iterator is
    // taken anew.
    if (it == converter.rules.end())
      it = converter.rules.emplace(converter.rules.end(), std::string(name), std::vector<Rule>{});
    it->second.push_back(rule);
  }
}

void addGfm(Converter& converter) {
  addPreparationPass(converter, detail::captionPass);
  // These land after rules already registered for the same names, so they are tried first, ahead
  // of a caller's earlier ones too.
  for (const detail::tagRow& row : detail::tagRows)
    if (row.gfm != detail::noRule) registerRule(converter, {html::tagName(row.tag)}, Rule(row.gfm));
}

convertResult convert(const Converter& converter, std::string_view htmlText) {
  html::Document document = html::parseDocument(htmlText, /*scripting=*/true);
  return convertDocument(converter, document);
}

convertResult convertOwned(const Converter& converter, std::string htmlText) {
  html::Document document = html::parseOwnedDocument(std::move(htmlText), /*scripting=*/true);
  return convertDocument(converter, document);
}

convertResult convertDocument(const Converter& converter, html::Document& document) {
  convertResult result;
  // Checked before the passes, so none is handed a document without a tree.
  if (document.root == nullptr) {
    result.failed = true;
    return result;
  }
  for (const Pass& pass : converter.passes) pass(document);
  // The walk gathers facts about the nodes up front, so the tree must be final by now.
  result.markdown = detail::convertTree(converter, document);
  return result;
}

}  // namespace quenby::markdown
