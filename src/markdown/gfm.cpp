// The GitHub Flavored extension's preparation pass: captions move out of their tables, since
// a pipe table has no place for them. Its rules (strikethrough, tables, task items) are rows
// of the converter's tag table, written by the walk like the base rules.
#include <vector>

#include "markdown/internal.h"

namespace quenby::markdown::detail {

void captionPass(html::Document& document) {
  if (!html::mayHoldElement(document, Tag::caption)) return;
  std::vector<html::Node*> captions;
  for (html::Node* node = document.root; node != nullptr;
       node = html::nextInSubtree(node, document.root))
    if (isTag(node, Tag::caption) && isTag(html::parentOf(node), Tag::table))
      captions.push_back(node);
  // Last first: each lands right after its table, so a table's captions keep their order.
  for (auto caption = captions.rbegin(); caption != captions.rend(); ++caption)
    html::moveAfter(*caption, html::parentOf(*caption));
}

}  // namespace quenby::markdown::detail
