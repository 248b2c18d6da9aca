#include <string>

#include <emmintrin.h>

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
  std::string_view replacement[256] = {};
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

// The first position at or after i where s holds a character that is escaped, or s.size();
// sixteen bytes a step.
size_t nextEscaped(std::string_view s, size_t i) {
  const char* p = s.data();
  const __m128i amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'),
                quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\''), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, amp), _mm_cmpeq_epi8(c, lt)),
                                  _mm_or_si128(_mm_cmpeq_epi8(c, gt), _mm_cmpeq_epi8(c, quot))),
                     _mm_or_si128(_mm_cmpeq_epi8(c, apos), _mm_cmpeq_epi8(c, cr)));
    if (const int mask = _mm_movemask_epi8(hit))
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  while (i < s.size() && escapes.replacement[static_cast<unsigned char>(p[i])].empty()) ++i;
  return i;
}

void appendEscaped(std::string& out, std::string_view s) {
  size_t start = 0;
  for (size_t i = nextEscaped(s, 0); i < s.size(); i = nextEscaped(s, start)) {
    out.append(s.data() + start, i - start);
    out.append(escapes.replacement[static_cast<unsigned char>(s[i])]);
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

void appendStartTag(std::string& out, const Node* n) {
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
void open(std::string& out, const Node* n) {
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

void close(std::string& out, const Node* n) {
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

void serializeChildren(std::string& out, const Node* root) {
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

// Room for the text up front, so that it is not copied as it grows: as much as the document's
// input and an eighth, which a serialization rarely passes. Pages never written stay untouched.
void reserveFor(std::string& out, const Node* node) {
  const size_t input = detail::NodeAccess::table(node)->sourceBytes;
  out.reserve(input + input / 8 + 64);
}

}  // namespace

std::string serializeInner(const Node* node) {
  std::string out;
  if (!node) return out;
  reserveFor(out, node);
  serializeChildren(out, node);
  return out;
}

std::string serializeOuter(const Node* node) {
  std::string out;
  if (!node) return out;
  reserveFor(out, node);
  open(out, node);
  serializeChildren(out, node);
  close(out, node);
  return out;
}

}  // namespace quenby::html
