#include "html/html.h"

#include "html/arena.h"

namespace quenby::html {

Document::Document() : arena(std::make_unique<Arena>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string_view doctypePublicId(const Node* node) {
  return node->kind == NodeKind::doctype ? static_cast<const DoctypeNode*>(node)->publicId
                                         : std::string_view();
}

std::string_view doctypeSystemId(const Node* node) {
  return node->kind == NodeKind::doctype ? static_cast<const DoctypeNode*>(node)->systemId
                                         : std::string_view();
}

const Attribute* findAttribute(const Node* element, std::string_view name) {
  for (const Attribute& attribute : element->attributes)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

void setAttributeValue(Document& document, Node* element, size_t position, std::string_view value) {
  element->attributes[position].value = document.arena->copy(value);
}

void moveAfter(Node* node, Node* reference) {
  if (node == reference || !reference->parent) return;
  if (Node* parent = node->parent) {
    if (node->previousSibling)
      node->previousSibling->nextSibling = node->nextSibling;
    else
      parent->firstChild = node->nextSibling;
    if (node->nextSibling)
      node->nextSibling->previousSibling = node->previousSibling;
    else
      parent->lastChild = node->previousSibling;
  }
  Node* parent = reference->parent;
  node->parent = parent;
  node->previousSibling = reference;
  node->nextSibling = reference->nextSibling;
  if (reference->nextSibling)
    reference->nextSibling->previousSibling = node;
  else
    parent->lastChild = node;
  reference->nextSibling = node;
}

}  // namespace quenby::html
