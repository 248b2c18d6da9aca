#include <string>

#include "html/html.h"
#include "html/tags.h"

namespace quenby::html {

namespace {

using detail::Tag;

bool isVoid(const Node* n) {
  if (n->ns != Namespace::html) return false;
  switch (static_cast<Tag>(n->tag)) {
    case Tag::area:
    case Tag::base:
    case Tag::basefont:
    case Tag::bgsound:
    case Tag::br:
    case Tag::col:
    case Tag::embed:
    case Tag::frame:
    case Tag::hr:
    case Tag::img:
    case Tag::input:
    case Tag::keygen:
    case Tag::link:
    case Tag::meta:
    case Tag::param:
    case Tag::source:
    case Tag::track:
    case Tag::wbr:
      return true;
    default:
      return false;
  }
}

// Elements whose text children are written as they are.
bool isRawText(const Node* n) {
  if (!n || n->kind != NodeKind::element || n->ns != Namespace::html) return false;
  switch (static_cast<Tag>(n->tag)) {
    case Tag::script:
    case Tag::style:
    case Tag::xmp:
    case Tag::iframe:
    case Tag::noembed:
    case Tag::noframes:
    case Tag::noscript:
    case Tag::plaintext:
      return true;
    default:
      return false;
  }
}

struct EscapeTable {
  const char* replacement[256] = {};
  constexpr EscapeTable() {
    replacement[static_cast<unsigned char>('&')] = "&amp;";
    replacement[static_cast<unsigned char>('<')] = "&lt;";
    replacement[static_cast<unsigned char>('>')] = "&gt;";
    replacement[static_cast<unsigned char>('"')] = "&#34;";
    replacement[static_cast<unsigned char>('\'')] = "&#39;";
    replacement[static_cast<unsigned char>('\r')] = "&#13;";
  }
};

constexpr EscapeTable escapes;

void appendEscaped(std::string& out, std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (const char* r = escapes.replacement[p[i]]) {
      out.append(s.data() + start, i - start);
      out.append(r);
      start = i + 1;
    }
  }
  out.append(s.data() + start, s.size() - start);
}

// Counts what a serialization writes, text as if nothing in it were escaped: the room to reserve
// up front, so that the text is not copied as it grows.
struct Estimate {
  size_t bytes = 0;
  void operator+=(char) { ++bytes; }
  void append(std::string_view s) { bytes += s.size(); }
};

void appendEscaped(Estimate& out, std::string_view s) {
  out.bytes += s.size();
}

template <typename Out>
void appendStartTag(Out& out, const Node* n) {
  out += '<';
  out.append(nameOf(n));
  for (const Attribute& a : attributesOf(n)) {
    out += ' ';
    switch (a.ns) {
      case AttributeNamespace::none:
        break;
      case AttributeNamespace::xlink:
        out.append("xlink:");
        break;
      case AttributeNamespace::xml:
        out.append("xml:");
        break;
      case AttributeNamespace::xmlns:
        if (a.name != "xmlns") out.append("xmlns:");
        break;
    }
    out.append(a.name);
    out.append("=\"");
    appendEscaped(out, a.value);
    out += '"';
  }
  if (isVoid(n)) {
    out.append("/>");
    return;
  }
  out += '>';
  if (n->ns == Namespace::html &&
      (n->tag == static_cast<uint16_t>(Tag::pre) || n->tag == static_cast<uint16_t>(Tag::listing) ||
       n->tag == static_cast<uint16_t>(Tag::textarea)) &&
      firstChildOf(n) && firstChildOf(n)->kind == NodeKind::text &&
      dataOf(firstChildOf(n)).starts_with('\n'))
    out += '\n';
}

// Writes the node itself when it is not the subtree root of an inner serialization.
template <typename Out>
void open(Out& out, const Node* n) {
  switch (n->kind) {
    case NodeKind::element:
      appendStartTag(out, n);
      break;
    case NodeKind::text:
      if (isRawText(parentOf(n)))
        out.append(dataOf(n));
      else
        appendEscaped(out, dataOf(n));
      break;
    case NodeKind::comment:
      out.append("<!--");
      out.append(dataOf(n));
      out.append("-->");
      break;
    case NodeKind::doctype:
      out.append("<!DOCTYPE ");
      out.append(nameOf(n));
      out += '>';
      break;
    case NodeKind::document:
      break;
  }
}

template <typename Out>
void close(Out& out, const Node* n) {
  if (n->kind != NodeKind::element || isVoid(n)) return;
  out.append("</");
  out.append(nameOf(n));
  out += '>';
}

// The children of a template element are in its content fragment.
const Node* serializedFirstChild(const Node* n) {
  if (const Node* content = templateContentOf(n)) return firstChildOf(content);
  if (isVoid(n)) return nullptr;
  return firstChildOf(n);
}

template <typename Out>
void serializeChildren(Out& out, const Node* root) {
  const Node* node = serializedFirstChild(root);
  while (node) {
    open(out, node);
    if (const Node* child = serializedFirstChild(node)) {
      node = child;
      continue;
    }
    close(out, node);
    // Climb until a node with a next sibling, closing each element left on the way.
    while (node && !nextSiblingOf(node)) {
      const Node* parent = parentOf(node);
      // A template's content fragment hangs from the template through its parent link.
      if (parent && parent->kind == NodeKind::document && parentOf(parent))
        parent = parentOf(parent);
      if (!parent || parent == root) {
        node = nullptr;
        break;
      }
      close(out, parent);
      node = parent;
    }
    if (node) node = nextSiblingOf(node);
  }
}

}  // namespace

std::string serializeInner(const Node* node) {
  std::string out;
  if (!node) return out;
  Estimate estimate;
  serializeChildren(estimate, node);
  out.reserve(estimate.bytes + estimate.bytes / 8);
  serializeChildren(out, node);
  return out;
}

std::string serializeOuter(const Node* node) {
  std::string out;
  if (!node) return out;
  Estimate estimate;
  open(estimate, node);
  serializeChildren(estimate, node);
  close(estimate, node);
  out.reserve(estimate.bytes + estimate.bytes / 8);
  open(out, node);
  serializeChildren(out, node);
  close(out, node);
  return out;
}

}  // namespace quenby::html
