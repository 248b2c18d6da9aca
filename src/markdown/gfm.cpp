// The GitHub Flavored extension's preparation pass: captions move out of their tables, since
// a pipe table has no place for them. Its rules (strikethrough, tables, task items) are rows
// of the converter's tag table, written by the walk like the base rules.
#include <vector>

#include "markdown/internal.h"

namespace quenby::markdown::detail {

void captionPass(html::Document& document) {
  std::vector<html::Node*> captions;
  walkTree(
      document.root,
      [&](const Node* node) {
        if (isTag(node, Tag::caption) && isTag(html::parentOf(node), Tag::table))
          captions.push_back(const_cast<html::Node*>(node));
        return true;
      },
      [](const Node*) {});
  // Last first: each lands right after its table, so a table's captions keep their order.
  for (auto caption = captions.rbegin(); caption != captions.rend(); ++caption)
    html::moveAfter(*caption, html::parentOf(*caption));
}

}  // namespace quenby::markdown::detail
