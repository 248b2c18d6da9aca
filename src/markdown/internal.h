// Declarations shared by the converter's own source files; not part of the module's interface.
#pragma once

#include <string>
#include <string_view>

#include "markdown/markdown.h"

namespace quenby::markdown::detail {

// True for an element with that tag name, in any namespace: rules go by name only.
inline bool hasName(const html::Node* node, std::string_view name) {
  return node != nullptr && node->kind == html::NodeKind::element && node->name == name;
}

// The parent element, or nullptr at the top (the document node is no element).
inline const html::Node* parentElement(const html::Node& node) {
  const html::Node* parent = node.parent;
  return parent != nullptr && parent->kind == html::NodeKind::element ? parent : nullptr;
}

// Calls enter(node) in pre-order and leave(node) in post-order for root and every node below
// it, over the sibling links and without recursion. enter returns false to skip the children
// (leave is still called for that node).
template <class Enter, class Leave>
void walkTree(const html::Node* root, Enter&& enter, Leave&& leave) {
  const html::Node* node = root;
  while (node != nullptr) {
    if (enter(*node) && node->firstChild != nullptr) {
      node = node->firstChild;
      continue;
    }
    leave(*node);
    while (node != root && node->nextSibling == nullptr) {
      node = node->parent;
      leave(*node);
    }
    if (node == root) return;
    node = node->nextSibling;
  }
}

// The eight escaping steps of the text rule over the text of one text node.
std::string escapeText(std::string_view text);

// The base rules of the converter and the item-prefix pass.
void registerBaseRules(Converter& converter);
void itemPrefixPass(html::Document& document, annotations& notes);

// Replaces every run of two or more newlines by `replacement`.
std::string collapseNewlines(std::string_view s, std::string_view replacement);

}  // namespace quenby::markdown::detail
