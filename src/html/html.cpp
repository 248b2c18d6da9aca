#include "html/html.h"

namespace quenby::html {

// Placeholder: the parser and serializer are not built yet.
struct Arena {};

Document::Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document parseDocument(std::string_view, bool) { return {}; }
Document parseFragment(std::string_view, std::string_view, bool) { return {}; }
std::string serializeOuter(const Node*) { return {}; }
std::string serializeInner(const Node*) { return {}; }

const Attribute* findAttribute(const Node* element, std::string_view name) {
  for (const Attribute& attribute : element->attributes)
    if (attribute.name == name) return &attribute;
  return nullptr;
}

void moveAfter(Node*, Node*) {}

}  // namespace quenby::html
