/*
 * Document's moves and the small lookups and edits on a finished tree. Reads go through NodeAccess
 * and changes through NodeEdit; a new attribute value is stored in the document's arena, which
 * must therefore still be there.
 */
#include "html/html.h"

#include <utility>

#include "html/arena.h"
#include "html/node_edit.h"

namespace quenby::html {

using detail::NodeAccess;

Document::Document() : arena(std::make_unique<Arena>()) {}
Document::Document(Document&& other) noexcept
    : root(std::exchange(other.root, nullptr)),
      quirks(std::exchange(other.quirks, QuirksMode::noQuirks)),
      nodeCount(std::exchange(other.nodeCount, 0)),
      arena(std::move(other.arena)) {}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    root = std::exchange(other.root, nullptr);
    quirks = std::exchange(other.quirks, QuirksMode::noQuirks);
    nodeCount = std::exchange(other.nodeCount, 0);
    // Drops the arena held until now, so pointers into this document's former tree end here.
    arena = std::move(other.arena);
  }
  return *this;
}
Document::~Document() = default;

bool mayHoldElement(const Document& document, Tag tag) {
  // A moved-from document has no arena and answers false.
  return document.arena != nullptr && document.arena->tagsMade[static_cast<size_t>(tag)];
}

// The kind is checked first because data_ leads to a DoctypeRecord only in doctypes.
std::string_view doctypePublicId(const Node* node) {
  return node->kind == NodeKind::doctype
             ? static_cast<const detail::DoctypeRecord*>(NodeAccess::record(node))->publicId
             : std::string_view();
}

std::string_view doctypeSystemId(const Node* node) {
  return node->kind == NodeKind::doctype
             ? static_cast<const detail::DoctypeRecord*>(NodeAccess::record(node))->systemId
             : std::string_view();
}

// Names compare exactly, case included; non-elements have an empty span and give nullptr.
const Attribute* findAttribute(const Node* element, std::string_view name) {
  for (const Attribute& attribute : attributesOf(element))
    if (attribute.name == name) return &attribute;
  return nullptr;
}

// position is not checked against the attribute count.
void setAttributeValue(Document& document, Node* element, size_t position, std::string_view value) {
  detail::NodeEdit::mutableAttributes(element)[position].value = document.arena->copy(value);
}

void moveAfter(Node* node, Node* reference) {
  if (node == reference || !parentOf(reference)) return;
  detail::NodeEdit::detach(node);
  // The sibling is read after detaching: with reference, node, x it is x, not node itself.
  detail::NodeEdit::insertBefore(parentOf(reference), node, nextSiblingOf(reference));
}

}  // namespace quenby::html
