// Declarations shared by the converter's own source files; not part of the module's interface.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "markdown/markdown.h"
#include "text/text.h"

namespace quenby::markdown::detail {

// True for an element with that tag name, in any namespace: rules go by name only.
inline bool hasName(const html::Node* node, std::string_view name) {
  return node != nullptr && node->kind == html::NodeKind::element && nameOf(node) == name;
}

// The parent element, or nullptr at the top (the document node is no element).
inline const html::Node* parentElement(const html::Node& node) {
  const html::Node* parent = parentOf(&node);
  return parent != nullptr && parent->kind == html::NodeKind::element ? parent : nullptr;
}

// Calls enter(node) in pre-order and leave(node) in post-order for root and every node below
// it, over the sibling links and without recursion. enter returns false to skip the children
// (leave is still called for that node).
template <class Enter, class Leave>
void walkTree(const html::Node* root, Enter&& enter, Leave&& leave) {
  const html::Node* node = root;
  while (node != nullptr) {
    if (enter(*node) && firstChildOf(node) != nullptr) {
      node = firstChildOf(node);
      continue;
    }
    leave(*node);
    while (node != root && nextSiblingOf(node) == nullptr) {
      node = parentOf(node);
      leave(*node);
    }
    if (node == root) return;
    node = nextSiblingOf(node);
  }
}

// The position of the first byte of s at or after from that is one of Bytes, or s.size().
// Text is scanned once per node and rule, so it goes sixteen bytes at a time where it can and
// by table lookup for the rest.
template <char... Bytes>
size_t findByteOf(std::string_view s, size_t from) {
  static constexpr auto wanted = [] {
    std::array<bool, 256> table{};
    ((table[static_cast<unsigned char>(Bytes)] = true), ...);
    return table;
  }();
#if defined(__SSE2__)
  for (; from + 16 <= s.size(); from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    if (const int mask = _mm_movemask_epi8(hits); mask != 0)
      return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; from < s.size(); ++from)
    if (wanted[static_cast<unsigned char>(s[from])]) return from;
  return s.size();
}

// text::isBlank, with the ASCII white space (tab, newline, vertical tab, form feed, carriage
// return, space) skipped byte by byte: most text starts with a visible character, and most of
// the rest is a newline between two elements.
inline bool isBlankText(std::string_view s) {
  size_t i = 0;
  for (; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return text::isBlank(s.substr(i));
    if (c != ' ' && (c < 0x09 || c > 0x0D)) return false;
  }
  return true;
}

// Lines of an output that quotations (and the items around them) have marked but whose
// markers are not written yet: every nesting level would otherwise rewrite all the lines of the
// levels inside it. A span's marker is what the piece's levels put in front of a line, from the
// last level down to the span's base, outermost first; it goes in front of every line that
// starts inside the span (at its begin only when startsLine). Every marker holds a "> ", so a
// marked line is never blank, never a list line and never a code fence.
struct quoteSpan {
  size_t begin = 0;  // offsets into piece::bytes
  size_t end = 0;
  size_t base = 0;
  bool startsLine = true;
};

// A node's output while the walk builds it. The output is bytes[front, end) with the markers
// of its quote spans: the room before it lets a short text go in front of a long output
// without moving it, so that nested blocks cost their own markup and not their depth. Facts
// ride along so that no rule rescans a long output another level has already checked (the
// quote spans and the heading text below, and these two):
// - the output from offset `unsettled` on is settled: trimming the leading spaces of its lines
//   (the block rule's step) leaves it unchanged, it closes every code fence it opens, it ends
//   in a newline, and it starts with one unless unsettled is 0 (so it starts a line);
// - newlines counts the newlines of the output, or is unknownCount.
struct piece {
  static constexpr size_t unknownCount = static_cast<size_t>(-1);
  std::string bytes;
  size_t front = 0;
  size_t unsettled = 0;
  size_t newlines = 0;
  std::vector<quoteSpan> quotes;    // in order, not overlapping
  std::vector<std::string> levels;  // what each level puts in front of the lines of its spans
  // Offsets into bytes of heading text: no line break, no backtick outside a backslash pair,
  // every "#" escaped, no backslash pair left open at its end. A heading around it leaves it
  // as it is, so it need not look at it again. Empty when cleanEnd is not past cleanBegin.
  size_t cleanBegin = 0;
  size_t cleanEnd = 0;

  bool hasClean() const {
    return cleanEnd > cleanBegin && cleanBegin >= front && cleanEnd <= bytes.size();
  }
  void dropClean() { cleanBegin = cleanEnd = 0; }

  // Sizes and views are of the bytes as kept, without the markers not written yet.
  size_t size() const { return bytes.size() - front; }
  bool empty() const { return bytes.size() == front; }
  std::string_view view() const { return std::string_view(bytes).substr(front); }
  void prepend(std::string_view s);
  void append(std::string_view s) { bytes.append(s); }
  // Outputs of a rule that does not know these facts: nothing is settled, newlines unknown.
  static piece of(std::string s);
  // The marker of a span.
  std::string marker(const quoteSpan& span) const;
  // Writes the markers of the quote spans into the bytes.
  void writeQuoteMarkers();
  // The output as a string of its own, the room in front dropped.
  std::string take();
};

// Puts `next` after `into`, copying the shorter of the two.
void join(piece& into, piece&& next);

// A rule that works on the output in place: turns content into the node's output and returns
// true, or returns false and leaves content as it was (a decline).
using pieceRule = bool (*)(piece& content, const html::Node& node, const ruleContext& context);

// The in-place form of one of the converter's own rules, or nullptr for any other rule.
pieceRule pieceRuleOf(const Rule& rule);

// Whether the rule is one of the converter's own that never decline and never read their
// content (the code rules, which read the code text instead): the walk then converts nothing
// below the node.
bool ignoresContent(const Rule& rule);

// A rule of the converter's own in the form a caller's rules have: the output leaves the
// rule as a string of its own. The walk calls the in-place form instead.
template <pieceRule inPlace>
std::optional<std::string> asStringRule(std::string& content, const html::Node& node,
                                        const ruleContext& context) {
  piece p = piece::of(std::move(content));
  if (!inPlace(p, node, context)) {
    content = p.take();
    return std::nullopt;
  }
  return p.take();
}

inline size_t countNewlines(std::string_view s) {
  size_t count = 0;
  for (size_t at = s.find('\n'); at != std::string_view::npos; at = s.find('\n', at + 1)) ++count;
  return count;
}

// The spacing rule's two spaces: whether one goes before the node's output and one after.
std::pair<bool, bool> spacingAround(const html::Node& node, const ruleContext& context);

// Trims white space off both ends of the output, in place.
void trimInPlace(piece& content);

// Puts the delimiter before and after the output, then the spacing rule's spaces.
void delimitInPlace(piece& content, std::string_view delimiter, const html::Node& node,
                    const ruleContext& context);

// The in-place rules of the GFM extension.
bool strikethroughRule(piece& content, const html::Node& node, const ruleContext& context);
bool cellRule(piece& content, const html::Node& node, const ruleContext& context);
bool rowRule(piece& content, const html::Node& node, const ruleContext& context);
bool tableRule(piece& content, const html::Node& node, const ruleContext& context);

// The eight escaping steps of the text rule over the text of one text node.
std::string escapeText(std::string_view text);

// Fills facts.lists: where every list and item sits among the lists around it.
void placeLists(const html::Document& document, treeFacts& facts);

// The base rules of the converter and the item-prefix pass.
void registerBaseRules(Converter& converter);
void itemPrefixPass(html::Document& document, annotations& notes);

// Replaces every run of two or more newlines by `replacement`.
std::string collapseNewlines(std::string_view s, std::string_view replacement);

}  // namespace quenby::markdown::detail
