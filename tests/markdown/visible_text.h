// The check that the converter loses no text: every character that a reader of the page sees
// (the text nodes outside the elements a browser does not show, white space aside) stands in
// the Markdown in its order, whatever markup and escapes come between. Shared by the converter
// tests and the fuzz target.
#pragma once

#include <string_view>

#include "html/html.h"
#include "text/text.h"

namespace quenby::markdown::checks {

// Walks the tree under root once and the Markdown once.
inline bool visibleTextInOrder(const html::Node* root, std::string_view markdown) {
  size_t at = 0;
  auto find = [&](std::string_view piece) {
    for (size_t i = 0; i < piece.size();) {
      const size_t from = i;
      if (text::isWhiteSpace(text::decodeUtf8(piece, i))) continue;
      at = markdown.find(piece.substr(from, i - from), at);
      if (at == std::string_view::npos) return false;
      at += i - from;
    }
    return true;
  };
  const html::Node* node = root;
  while (node != nullptr) {
    bool descend = true;
    if (node->kind == html::NodeKind::text) {
      if (!find(html::dataOf(node))) return false;
    } else if (node->kind == html::NodeKind::element) {
      const std::string_view name = html::nameOf(node);
      for (const std::string_view hidden : {"script", "style", "textarea", "noscript", "iframe",
                                            "noembed", "noframes", "title", "datalist"})
        descend = descend && name != hidden;
    }
    node = descend ? html::nextInSubtree(node, root) : html::nextOutsideSubtree(node, root);
  }
  return true;
}

}  // namespace quenby::markdown::checks
