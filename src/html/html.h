// The HTML document tree, the HTML5 parser that builds it (WHATWG tokenizer and tree
// construction, with the scripting flag as an option) and the serializer of a subtree.
// Knows nothing of Markdown, feeds or sites; never recurses on input depth.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "html/tags.h"

namespace quenby::html {

enum class NodeKind : uint8_t { document, element, text, comment, doctype };
enum class Namespace : uint8_t { html, svg, mathml };
enum class AttributeNamespace : uint8_t { none, xlink, xml, xmlns };

struct Attribute {
  AttributeNamespace ns = AttributeNamespace::none;
  std::string_view name;   // lower-case on HTML elements; adjusted case on SVG and MathML ones
  std::string_view value;  // character references decoded
};

struct Node;

namespace detail {

struct NodeAccess;
struct NodeEdit;

// How a tree is laid out, as far as reading it needs: the readers below are inline, so every
// step from node to node stays a few instructions, and they follow these links themselves. What
// changes a tree (node_edit.h) and the memory behind it (arena.h) are the module's own.
//
// Nodes live in segments of their document, the first of 64 nodes and each next one twice as
// large, so a node never moves and links fit in 32 bits: a link is the index of the node it
// leads to. A link within the segment is a plain offset; one that leaves it goes through the
// document's table of segments, which sits in front of every segment. A node's text, attributes
// or record are found the same way, by a 32-bit offset into the document's bytes: its input
// first, then the segments of its arena, the first of 16 KB and each next one twice as large.
inline constexpr uint32_t noNode = 0xFFFFFFFF;
inline constexpr unsigned firstSegmentShift = 6;
inline constexpr unsigned maxSegments = 27;
inline constexpr unsigned firstByteSegmentShift = 14;
inline constexpr unsigned maxByteSegments = 19;

struct SegmentTable {
  Node* segments[maxSegments] = {};
  char* bytes[maxByteSegments] = {};  // the arena's segments, where they exist
  const char* source = nullptr;       // the document's input
  uint32_t sourceBytes = 0;
};

struct SegmentHeader {
  const SegmentTable* table;
  uint64_t reserved;
};

constexpr unsigned segmentOf(uint32_t index) {
  return static_cast<unsigned>(std::bit_width((index >> firstSegmentShift) + 1u)) - 1;
}
constexpr uint32_t segmentStart(unsigned segment) {
  return ((uint32_t{1} << segment) - 1) << firstSegmentShift;
}
// For offsets past the input, counted from its end.
constexpr unsigned byteSegmentOf(uint32_t offset) {
  return static_cast<unsigned>(std::bit_width((offset >> firstByteSegmentShift) + 1u)) - 1;
}
constexpr uint32_t byteSegmentStart(unsigned segment) {
  return ((uint32_t{1} << segment) - 1) << firstByteSegmentShift;
}

}  // namespace detail

// One node of a document (32 bytes). Nodes live in their document and die with it. Code
// outside this module reads kind, ns and tag, and everything else through the functions
// below, which keep the layout this module's own business.
struct Node {
  NodeKind kind = NodeKind::element;
  Namespace ns = Namespace::html;  // elements only
  uint16_t tag = 0;                // elements: the id of a known tag name (Tag), 0 for others

 private:
  friend struct detail::NodeAccess;
  friend struct detail::NodeEdit;
  uint32_t index_ = 0;  // the index, and two flags of the parser's in the highest bits
  uint32_t parent_ = detail::noNode;
  uint32_t firstChild_ = detail::noNode;
  // The children of a node form a ring this way: the first child's previous sibling is the
  // last child, and the last child has no next sibling.
  uint32_t previousSibling_ = detail::noNode;
  uint32_t nextSibling_ = detail::noNode;
  // Text and comments: their characters and their count. Elements: their attributes and
  // their count, behind the element's own name when its tag is unknown. Doctypes: their record.
  uint32_t size_ = 0;
  uint32_t data_ = 0;  // an offset into the document's bytes
};

static_assert(sizeof(Node) == 32, "nodes stay small: the tree's memory is most of a parse");

namespace detail {

// The module's way into a node, for reading it; NodeEdit (node_edit.h) changes it.
struct NodeAccess {
  static constexpr uint32_t indexMask = 0x3FFFFFFF;  // indices stay below 2^30; marks above
  static uint32_t id(const Node* n) { return n->index_ & indexMask; }
  [[gnu::always_inline]] static const Node* at(const Node* from, uint32_t to) {
    if (to == noNode) return nullptr;
    const uint32_t a = (id(from) >> firstSegmentShift) + 1, b = (to >> firstSegmentShift) + 1;
    if ((a ^ b) < (a & b))  // the same highest bit: the same segment
      return from + (static_cast<int64_t>(to) - static_cast<int64_t>(id(from)));
    const unsigned segment = segmentOf(to);
    return table(from)->segments[segment] + (to - segmentStart(segment));
  }
  static const SegmentTable* table(const Node* n) {
    const Node* first = n - (id(n) - segmentStart(segmentOf(id(n))));
    return reinterpret_cast<const SegmentHeader*>(reinterpret_cast<const char*>(first) -
                                                  sizeof(SegmentHeader))
        ->table;
  }
  static const char* bytes(const SegmentTable* t, uint32_t offset) {
    if (offset < t->sourceBytes) return t->source + offset;
    offset -= t->sourceBytes;
    const unsigned segment = byteSegmentOf(offset);
    return t->bytes[segment] + (offset - byteSegmentStart(segment));
  }
  static const char* bytes(const Node* n) { return bytes(table(n), n->data_); }

  static const Node* parent(const Node* n) { return at(n, n->parent_); }
  static const Node* firstChild(const Node* n) { return at(n, n->firstChild_); }
  static const Node* lastChild(const Node* n) {
    const Node* first = firstChild(n);
    return first ? at(first, first->previousSibling_) : nullptr;
  }
  static const Node* previousSibling(const Node* n) {
    const Node* previous = at(n, n->previousSibling_);
    // The first child's link leads round the ring to the last child, the one child without a
    // next sibling.
    return previous && previous->nextSibling_ != noNode ? previous : nullptr;
  }
  static const Node* nextSibling(const Node* n) { return at(n, n->nextSibling_); }
  static std::string_view data(const Node* n) {
    if ((n->kind != NodeKind::text && n->kind != NodeKind::comment) || n->size_ == 0) return {};
    return {bytes(n), n->size_};
  }
  static std::span<const Attribute> attributes(const Node* n) {
    if (n->kind != NodeKind::element || n->size_ == 0) return {};
    return {attributeArray(n), n->size_};
  }
  static std::string_view ownName(const Node* n) {
    return *reinterpret_cast<const std::string_view*>(bytes(n));
  }
  static const Attribute* attributeArray(const Node* n) {
    if (n->tag != 0) return reinterpret_cast<const Attribute*>(bytes(n));
    return reinterpret_cast<const Attribute*>(reinterpret_cast<const std::string_view*>(bytes(n)) +
                                              1);
  }
  static const void* record(const Node* n) { return bytes(n); }
};

// The identifiers of a doctype, which only doctypes have.
struct DoctypeRecord {
  std::string_view name;
  std::string_view publicId;
  std::string_view systemId;
};

inline std::string_view elementName(const Node* n) {
  if (n->kind == NodeKind::element) {
    if (n->tag == 0) return NodeAccess::ownName(n);
    // The one known tag whose SVG element writes its name in mixed case.
    if (n->ns == Namespace::svg && n->tag == static_cast<uint16_t>(Tag::foreignObject))
      return "foreignObject";
    return tagName(static_cast<Tag>(n->tag));
  }
  if (n->kind == NodeKind::doctype)
    return static_cast<const DoctypeRecord*>(NodeAccess::record(n))->name;
  return {};
}

}  // namespace detail

enum class QuirksMode : uint8_t { noQuirks, limitedQuirks, quirks };

struct Arena;

// A parsed document; owns every node. Movable, not copyable: a move leaves the source empty (no
// root, no nodes and no memory), and parseOwnedDocument gives such a document memory again.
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

// The most elements the parser keeps open at once. A start tag that comes when this many are
// open is read as if the end tag of the current node had come first, so the element it opens
// becomes that node's next sibling and the tree grows no deeper (formatting elements that the
// parser reopens for text can pass it by as many as it reopens). Real pages stay far below (the
// Node.js API page is 20 deep, 700 sampled documentation pages at most 31); the bound keeps
// every search of the parser's stack short, so that parsing takes time linear in the input
// whatever the markup.
inline constexpr size_t maxOpenElements = 512;

// Parses bytes as a complete document. Bytes go in without character-set detection; each byte
// that is not part of valid UTF-8 becomes one U+FFFD, and CR LF and lone CR become LF. Never
// fails: malformed input is repaired as the standard prescribes, within maxOpenElements.
Document parseDocument(std::string_view input, bool scripting = true);

// The same as parseDocument, but the document takes over the input's storage instead of
// copying it (when it is valid UTF-8 without CR), which saves the copy's memory.
Document parseOwnedDocument(std::string input, bool scripting = true);

// The same, in the memory of a document that is no longer needed: its nodes and strings are
// gone afterwards, and the pages that held them hold the new document instead of new pages.
Document parseOwnedDocument(std::string input, bool scripting, Document&& recycled);

// The document that parsing serializeOuter(element) as a complete document builds. Where that
// text reads back as the element's nodes (nearly always), the parser takes the nodes' tokens
// from the nodes themselves instead of writing the text and reading it again. page, the
// element's document, if given, is used up: it becomes the new document, into which the
// element's subtrees move as they are wherever their tokens would build nothing else (or its
// memory holds the document parsed from the text).
Document parseOuterHtml(const Node* element, bool scripting, Document&& page = Document());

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

// Reading the tree. Links are nullptr where the node has no such neighbour.
inline const Node* parentOf(const Node* node) {
  return detail::NodeAccess::parent(node);
}
inline const Node* firstChildOf(const Node* node) {
  return detail::NodeAccess::firstChild(node);
}
inline const Node* lastChildOf(const Node* node) {
  return detail::NodeAccess::lastChild(node);
}
inline const Node* previousSiblingOf(const Node* node) {
  return detail::NodeAccess::previousSibling(node);
}
inline const Node* nextSiblingOf(const Node* node) {
  return detail::NodeAccess::nextSibling(node);
}
inline Node* parentOf(Node* node) {
  return const_cast<Node*>(detail::NodeAccess::parent(node));
}
inline Node* firstChildOf(Node* node) {
  return const_cast<Node*>(detail::NodeAccess::firstChild(node));
}
inline Node* lastChildOf(Node* node) {
  return const_cast<Node*>(detail::NodeAccess::lastChild(node));
}
inline Node* previousSiblingOf(Node* node) {
  return const_cast<Node*>(detail::NodeAccess::previousSibling(node));
}
inline Node* nextSiblingOf(Node* node) {
  return const_cast<Node*>(detail::NodeAccess::nextSibling(node));
}
// A template element's content fragment (a document node, not one of its children, whose
// parent is the template); nullptr for other nodes.
inline const Node* templateContentOf(const Node* node) {
  if (node->kind != NodeKind::element || node->ns != Namespace::html ||
      node->tag != static_cast<uint16_t>(Tag::template_))
    return nullptr;
  return detail::NodeAccess::at(node, detail::NodeAccess::id(node) + 1);
}
// The tag id of an element (Tag::unknown for names not in the list and for other nodes).
inline Tag tagOf(const Node* node) {
  return node->kind == NodeKind::element ? static_cast<Tag>(node->tag) : Tag::unknown;
}
// Elements: the tag name (lower-case for HTML, adjusted case for SVG and MathML); doctypes:
// their name; "" for other nodes.
inline std::string_view nameOf(const Node* node) {
  return detail::elementName(node);
}
// Text and comment nodes: their characters; "" for other nodes.
inline std::string_view dataOf(const Node* node) {
  return detail::NodeAccess::data(node);
}
// Elements: their attributes in source order; empty for other nodes.
inline std::span<const Attribute> attributesOf(const Node* node) {
  return detail::NodeAccess::attributes(node);
}
// Unique and dense in the node's document: below Document::nodeCount.
inline uint32_t indexOf(const Node* node) {
  return detail::NodeAccess::id(node);
}

// Walking a subtree in document order, without recursion: the tree's links lead the way, so a
// walk costs no stack however deep the tree. Template contents are not children and are not
// visited, as in the DOM's tree order, unless a walk asks for them.

// The next node in pre-order within root's subtree (root, then its descendants in document
// order) that is not below node, or nullptr after the last. node must be root or one of its
// descendants.
inline const Node* nextOutsideSubtree(const Node* node, const Node* root) {
  for (; node != root; node = parentOf(node))
    if (const Node* next = nextSiblingOf(node)) return next;
  return nullptr;
}
// The same, descendants of node included: the node after node in pre-order within root.
inline const Node* nextInSubtree(const Node* node, const Node* root) {
  if (const Node* child = firstChildOf(node)) return child;
  return nextOutsideSubtree(node, root);
}
inline Node* nextInSubtree(Node* node, const Node* root) {
  return const_cast<Node*>(nextInSubtree(static_cast<const Node*>(node), root));
}
inline Node* nextOutsideSubtree(Node* node, const Node* root) {
  return const_cast<Node*>(nextOutsideSubtree(static_cast<const Node*>(node), root));
}

// Which nodes walkTree treats as a node's children.
enum class WalkChildren : uint8_t {
  linked,           // the child list only, as the DOM's tree order has it
  templateContents  // a template's children are those of its content fragment (the fragment
                    // node itself is passed by), as the serializer writes them
};

// A place in a walk of root's subtree in document order, moved a step at a time, for a walk
// that stops between nodes (the parser reads an element's tokens from its nodes one at a time);
// walkTree takes the same steps. N is Node or const Node.
template <WalkChildren children = WalkChildren::linked, class N = const Node>
struct TreeWalk {
  N* root;
  N* node;  // where the walk stands

  explicit TreeWalk(N* from) : root(from), node(from) {}

  // The first of node's children (in this walk's sense), or nullptr.
  [[gnu::always_inline]] N* firstChild() const {
    if constexpr (children == WalkChildren::templateContents)
      if (const Node* content = templateContentOf(node))
        return const_cast<N*>(firstChildOf(content));
    return firstChildOf(node);
  }
  // Each step returns whether it was taken; one that is not leaves the walk where it was.
  [[gnu::always_inline]] bool toFirstChild() {
    N* child = firstChild();
    if (child != nullptr) node = child;
    return child != nullptr;
  }
  // node is not root: the walk stays within its subtree.
  [[gnu::always_inline]] bool toNextSibling() {
    N* next = nextSiblingOf(node);
    if (next != nullptr) node = next;
    return next != nullptr;
  }
  // node is not root.
  [[gnu::always_inline]] void toParent() {
    N* p = parentOf(node);
    if constexpr (children == WalkChildren::templateContents)
      // A template's content fragment hangs from the template through its parent link.
      if (p->kind == NodeKind::document && p != root && parentOf(p) != nullptr) p = parentOf(p);
    node = p;
  }
};

// Calls enter(node) in pre-order and leave(node) in post-order for root and every node below
// it. enter returns false to pass by the node's children (leave is still called for the node).
// N is Node or const Node, and the callbacks take an N*; they may change the nodes they are
// given but not the tree's links.
template <WalkChildren children = WalkChildren::linked, class N, class Enter, class Leave>
void walkTree(N* root, Enter&& enter, Leave&& leave) {
  TreeWalk<children, N> walk(root);
  while (true) {
    if (enter(walk.node) && walk.toFirstChild()) continue;
    while (true) {
      leave(walk.node);
      if (walk.node == root) return;
      if (walk.toNextSibling()) break;
      walk.toParent();
    }
  }
}

// False when the document never made an element of the tag, so that none stands in its tree;
// true when it did (the element may have left the tree since). A pass that looks for one kind
// of element can stop here instead of walking the tree.
bool mayHoldElement(const Document& document, Tag tag);

// The first attribute of an element with that name (any namespace), or nullptr.
const Attribute* findAttribute(const Node* element, std::string_view name);

// True for an HTML-namespace element with that tag name.
inline bool isHtmlElement(const Node* node, std::string_view tag) {
  return node && node->kind == NodeKind::element && node->ns == Namespace::html &&
         nameOf(node) == tag;
}

// The two edits other modules make to a parsed tree (the feed rules resolve URLs in attribute
// values; the converter moves a table's caption); everything else that changes a tree is the
// parser's own.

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
