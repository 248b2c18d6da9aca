// The HTML document tree, the HTML5 parser that builds it (WHATWG tokenizer and tree
// construction, with the scripting flag as an option) and the serializer of a subtree.
// Knows nothing of Markdown, feeds or sites; never recurses on input depth.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenby::html {

enum class NodeKind : uint8_t { document, element, text, comment, doctype };
enum class Namespace : uint8_t { html, svg, mathml };
enum class AttributeNamespace : uint8_t { none, xlink, xml, xmlns };

struct Attribute {
  AttributeNamespace ns = AttributeNamespace::none;
  std::string_view name;   // lower-case on HTML elements; adjusted case on SVG and MathML ones
  std::string_view value;  // character references decoded
};

// One node of a document. Nodes live in their document's arena and die with it; consumers read
// the fields and change the tree only through the functions below.
struct Node {
  NodeKind kind = NodeKind::element;
  Namespace ns = Namespace::html;   // elements only
  uint16_t tag = 0;                 // elements: the parser's id of a known tag name, 0 for others
  uint32_t index = 0;               // unique and dense in its document: < Document::nodeCount
  std::string_view name;            // element: tag name (lower-case for HTML); doctype: its name
  std::string_view data;            // text and comment nodes: their characters
  std::span<Attribute> attributes;  // elements only, in source order
  Node* parent = nullptr;
  Node* firstChild = nullptr;
  Node* lastChild = nullptr;
  Node* previousSibling = nullptr;
  Node* nextSibling = nullptr;
  Node* templateContent = nullptr;  // template elements: the fragment (a document node, not
                                    // one of the children) that holds their content; its
                                    // parent is the template
};

enum class QuirksMode : uint8_t { noQuirks, limitedQuirks, quirks };

struct Arena;

// A parsed document; owns every node. Movable, not copyable.
struct Document {
  Node* root = nullptr;  // the document node (for a fragment: a document node whose children
                         // are the fragment's top-level nodes)
  QuirksMode quirks = QuirksMode::noQuirks;
  uint32_t nodeCount = 0;  // every node's index is below this
  std::unique_ptr<Arena> arena;

  Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();
};

// Parses bytes as a complete document. Bytes go in without character-set detection; each byte
// that is not part of valid UTF-8 becomes one U+FFFD, and CR LF and lone CR become LF. Never
// fails: malformed input is repaired as the standard prescribes.
Document parseDocument(std::string_view input, bool scripting = true);

// The same as parseDocument, but the document takes over the input's storage instead of
// copying it (when it is valid UTF-8 without CR), which saves the copy's memory.
Document parseOwnedDocument(std::string input, bool scripting = true);

// Parses bytes as a fragment in the context of an HTML element with the given tag name
// ("body", "div", ...). The fragment's nodes are the children of the returned root.
Document parseFragment(std::string_view input, std::string_view contextTag = "body",
                       bool scripting = true);

// The node with its start tag, subtree and end tag (outer HTML), or only its children (inner
// HTML), by the HTML serialization algorithm: text escaped as &amp; &lt; &gt; &#34; &#39; &#13;,
// attribute values in double quotes, void elements closed by "/>", raw-text elements unescaped.
std::string serializeOuter(const Node* node);
std::string serializeInner(const Node* node);

// The public and the system identifier of a doctype node; empty for every other node. They
// are kept beside the node rather than in it, so that the other nodes do not carry them.
std::string_view doctypePublicId(const Node* node);
std::string_view doctypeSystemId(const Node* node);

// Reading the tree. Code outside this module reads nodes only through these functions and the
// kind, ns and tag fields, so that the node's layout stays this module's own business. Links
// are nullptr where the node has no such neighbour.
inline const Node* parentOf(const Node* node) { return node->parent; }
inline const Node* firstChildOf(const Node* node) { return node->firstChild; }
inline const Node* lastChildOf(const Node* node) { return node->lastChild; }
inline const Node* previousSiblingOf(const Node* node) { return node->previousSibling; }
inline const Node* nextSiblingOf(const Node* node) { return node->nextSibling; }
inline Node* parentOf(Node* node) { return node->parent; }
inline Node* firstChildOf(Node* node) { return node->firstChild; }
inline Node* lastChildOf(Node* node) { return node->lastChild; }
inline Node* previousSiblingOf(Node* node) { return node->previousSibling; }
inline Node* nextSiblingOf(Node* node) { return node->nextSibling; }
// A template element's content fragment (not one of its children), nullptr for other nodes.
inline const Node* templateContentOf(const Node* node) { return node->templateContent; }
// Elements: the tag name (lower-case for HTML); doctypes: their name; "" for other nodes.
inline std::string_view nameOf(const Node* node) { return node->name; }
// Text and comment nodes: their characters; "" for other nodes.
inline std::string_view dataOf(const Node* node) { return node->data; }
// Elements: their attributes in source order; empty for other nodes.
inline std::span<const Attribute> attributesOf(const Node* node) { return node->attributes; }
// Unique and dense in the node's document: below Document::nodeCount.
inline uint32_t indexOf(const Node* node) { return node->index; }

// The first attribute of an element with that name (any namespace), or nullptr.
const Attribute* findAttribute(const Node* element, std::string_view name);

// True for an HTML-namespace element with that tag name.
inline bool isHtmlElement(const Node* node, std::string_view tag) {
  return node && node->kind == NodeKind::element && node->ns == Namespace::html &&
         node->name == tag;
}

// Replaces the value of the element's attribute at that position in attributesOf(element); the
// document keeps its own copy of the value.
void setAttributeValue(Document& document, Node* element, size_t position, std::string_view value);

// Detaches node from where it stands and inserts it as reference's next sibling.
void moveAfter(Node* node, Node* reference);

// The characters a named character reference stands for ("amp;" -> "&", "not" -> U+00AC),
// or nullopt when the name (with its ';', if it has one) is not in the HTML table.
std::optional<std::string_view> namedReference(std::string_view nameWithSemicolon);

// The character a numeric character reference with that value stands for, by the HTML rules:
// 0, surrogates and values above U+10FFFF give U+FFFD; 0x80-0x9F are remapped as windows-1252
// where that code page has a character; every other value stands for itself.
char32_t numericReferenceValue(uint64_t value);

}  // namespace quenby::html
