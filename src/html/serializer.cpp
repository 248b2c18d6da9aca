#include <cstring>
#include <string>

#include <emmintrin.h>

#include "html/html.h"
#include "html/tags.h"
#include "html/tokenizer.h"
#include "text/ascii.h"

namespace quenby::html {

namespace {

using detail::Tag;

[[gnu::always_inline]] inline bool isVoid(const Node* n) {
  return n->ns == Namespace::html && isVoidElement(static_cast<Tag>(n->tag));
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

// The newline written after the start tag of a pre, listing or textarea whose text begins with
// one, since the parser drops the first newline there.
bool writesLeadingNewline(const Node* n) {
  return n->ns == Namespace::html &&
         (n->tag == static_cast<uint16_t>(Tag::pre) ||
          n->tag == static_cast<uint16_t>(Tag::listing) ||
          n->tag == static_cast<uint16_t>(Tag::textarea)) &&
         firstChildOf(n) && firstChildOf(n)->kind == NodeKind::text &&
         dataOf(firstChildOf(n)).starts_with('\n');
}

// What the qualified name of an attribute in a foreign namespace writes before its local name.
std::string_view attributePrefix(const Attribute& a) {
  switch (a.ns) {
    case AttributeNamespace::none:
      return "";
    case AttributeNamespace::xlink:
      return "xlink:";
    case AttributeNamespace::xml:
      return "xml:";
    case AttributeNamespace::xmlns:
      return a.name == "xmlns" ? "" : "xmlns:";
  }
  return "";
}

void appendStartTag(std::string& out, const Node* n) {
  out += '<';
  out.append(nameOf(n));
  for (const Attribute& a : attributesOf(n)) {
    out += ' ';
    out.append(attributePrefix(a));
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
  if (writesLeadingNewline(n)) out += '\n';
}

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

// Writes the children of root (root itself too, unless inner), a template's children being those
// of its content fragment.
void serialize(std::string& out, const Node* root, bool inner) {
  walkTree<WalkChildren::templateContents>(
      root,
      [&](const Node* n) {
        if (n != root || !inner) open(out, n);
        return !isVoid(n);
      },
      [&](const Node* n) {
        if (n != root || !inner) close(out, n);
      });
}

std::string serialized(const Node* node, bool inner) {
  std::string out;
  if (!node) return out;
  // Room for the text up front, so that it is not copied as it grows: as much as the
  // document's input and an eighth, which a serialization rarely passes. Pages never written
  // stay untouched.
  const size_t input = detail::NodeAccess::table(node)->sourceBytes;
  out.reserve(input + input / 8 + 64);
  serialize(out, node, inner);
  return out;
}

}  // namespace

std::string serializeInner(const Node* node) {
  return serialized(node, /*inner=*/true);
}

std::string serializeOuter(const Node* node) {
  return serialized(node, /*inner=*/false);
}

namespace detail {

bool readsBackAsComment(std::string_view data) {
  // Text the comment states would read otherwise than as this data, or that input
  // normalization would change.
  return data.find("--") == std::string_view::npos && !data.starts_with('>') &&
         !data.starts_with("->") && data.find("<!-") == std::string_view::npos &&
         data.find_first_of(std::string_view("\0\r", 2)) == std::string_view::npos;
}

// Offers the element where the walk stands to the mover, and steps past it when it moves.
bool OuterHtmlTokens::movedAway() {
  if (walk_.node == walk_.root || !mover.move) return false;
  // The step is taken before: a subtree that moves into the new tree takes its links along.
  TreeWalk<WalkChildren::templateContents> after = walk_;
  const bool sibling = after.toNextSibling();
  if (!sibling) after.toParent();
  if (!mover.move(mover.builder, walk_.node)) return false;
  walk_ = after;
  phase_ = sibling ? Phase::open : Phase::leave;
  return true;
}

// Each token is what the tokenizer makes of the text that serializeOuter writes for the node
// where the walk stands, in the order it writes them: the walk is serialize's.
Token& OuterHtmlTokens::next() {
  for (;;) {
    switch (phase_) {
      case Phase::open:
        switch (walk_.node->kind) {
          case NodeKind::element:
            if (movedAway()) break;
            phase_ = Phase::afterStart;
            return startTag(walk_.node);
          case NodeKind::text: {
            phase_ = Phase::leave;
            const std::string_view text = dataOf(walk_.node);
            // U+0000 would come back as a token of its own; raw text is not escaped, so a CR in
            // it would come back as LF.
            if (std::memchr(text.data(), '\0', text.size()) ||
                (rawText_ && std::memchr(text.data(), '\r', text.size())))
              return fail();
            return fresh(TokenKind::characters, text);
          }
          case NodeKind::comment: {
            phase_ = Phase::leave;
            const std::string_view data = dataOf(walk_.node);
            if (!readsBackAsComment(data)) return fail();
            return fresh(TokenKind::comment, data);
          }
          case NodeKind::doctype:
          case NodeKind::document:
            return fail();
        }
        break;
      case Phase::afterStart:
        first_ = isVoid(walk_.node) ? nullptr : walk_.firstChild();
        // Raw text elements have text children alone, so rawText_ says what the next texts are.
        rawText_ = isRawText(walk_.node);
        if ((state != TokenizerState::data || rawText_) && !readsAsWritten()) return fail();
        phase_ = Phase::enter;
        if (writesLeadingNewline(walk_.node)) return fresh(TokenKind::characters, "\n");
        [[fallthrough]];
      case Phase::enter:
        if (first_) {
          walk_.node = first_;
          phase_ = Phase::open;
          break;
        }
        [[fallthrough]];
      case Phase::leave:
        phase_ = Phase::advance;
        if (walk_.node->kind == NodeKind::element && !isVoid(walk_.node)) {
          state = TokenizerState::data;
          rawText_ = false;
          return tag(TokenKind::endTag, walk_.node);
        }
        [[fallthrough]];
      case Phase::advance:
        if (walk_.node == walk_.root) {
          phase_ = Phase::end;
        } else if (walk_.toNextSibling()) {
          phase_ = Phase::open;
        } else {
          walk_.toParent();
          phase_ = Phase::leave;
        }
        break;
      case Phase::end:
        return fresh(TokenKind::endOfFile, {});
    }
  }
}

// Whether the content of the element just started, as serializeOuter writes it, reads back as its
// nodes in the state the tree builder has put the tokenizer in after its start tag.
bool OuterHtmlTokens::readsAsWritten() const {
  const Node* first = first_;
  const bool raw = rawText_;
  if (state == TokenizerState::data) return !raw || !first;
  if (state != TokenizerState::rcdata && state != TokenizerState::rawtext &&
      state != TokenizerState::scriptData)
    return false;
  if (!first) return true;
  // RCDATA decodes references as the data state does, so escaped text comes back; RAWTEXT and
  // script data take raw text up to the end tag, which one text without "</" leaves alone.
  if (raw != (state != TokenizerState::rcdata)) return false;
  for (const Node* child = first; child; child = nextSiblingOf(child))
    if (child->kind != NodeKind::text) return false;
  if (state == TokenizerState::rcdata) return true;
  if (nextSiblingOf(first)) return false;
  const std::string_view text = dataOf(first);
  return text.find("</") == std::string_view::npos &&
         (state != TokenizerState::scriptData || text.find("<!--") == std::string_view::npos);
}

Token& OuterHtmlTokens::startTag(const Node* element) {
  attributes_.clear();
  // The names on HTML elements are in lower case already; foreign ones may be adjusted.
  const bool html = element->ns == Namespace::html;
  for (const Attribute& a : attributesOf(element))
    attributes_.push_back(
        {html ? kept(a.name) : lowered(attributePrefix(a), a.name), kept(a.value)});
  tag(TokenKind::startTag, element);
  token_.selfClosing = isVoid(element);
  token_.attributes = attributes_.data();
  token_.attributeCount = attributes_.size();
  return token_;
}

Token& OuterHtmlTokens::tag(TokenKind kind, const Node* element) {
  fresh(kind, {});
  token_.name =
      element->tag != 0 ? tagName(static_cast<Tag>(element->tag)) : lowered("", nameOf(element));
  token_.tag = element->tag != 0 ? static_cast<Tag>(element->tag) : lookupTag(token_.name);
  return token_;
}

// Field by field, as the tokenizer's queue does: a whole new Token is a slow block fill.
Token& OuterHtmlTokens::fresh(TokenKind kind, std::string_view data) {
  token_.kind = kind;
  token_.tag = Tag::unknown;
  token_.selfClosing = false;
  token_.data = data;
  token_.name = {};
  token_.attributes = nullptr;
  token_.attributeCount = 0;
  return token_;
}

Token& OuterHtmlTokens::fail() {
  faithful_ = false;
  phase_ = Phase::end;
  return fresh(TokenKind::endOfFile, {});
}

// The name as the tokenizer reads it back (ASCII upper case lowered), in memory that lives as
// long as the arena.
std::string_view OuterHtmlTokens::lowered(std::string_view prefix, std::string_view name) {
  bool upper = false;
  for (char c : name) upper |= text::isAsciiUpper(c);
  if (prefix.empty() && !upper) return kept(name);
  char* p = static_cast<char*>(arena_.allocate(prefix.size() + name.size(), 1));
  std::memcpy(p, prefix.data(), prefix.size());
  for (size_t i = 0; i < name.size(); ++i) p[prefix.size() + i] = text::toAsciiLower(name[i]);
  return {p, prefix.size() + name.size()};
}

// The string itself when it lies in the arena's input, else a copy in the arena.
std::string_view OuterHtmlTokens::kept(std::string_view s) {
  const char* source = arena_.table.source;
  if (s.empty() ||
      (source && s.data() >= source && s.data() + s.size() <= source + arena_.table.sourceBytes))
    return s;
  return arena_.copy(s);
}

}  // namespace detail

}  // namespace quenby::html
