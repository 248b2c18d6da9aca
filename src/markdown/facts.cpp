// The facts gathered in one walk before the conversion: which nodes hold only blank text,
// where the spacing rule puts its spaces, which elements hold tables. One byte per node; what a
// node's siblings need of it is kept only while its parent is open, a few words per open node.
#include <array>
#include <vector>

#include "markdown/internal.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::markdown::detail {

namespace {

// text::isBlank, with ASCII white space skipped byte by byte: most text starts with a visible
// character, and most of the rest is a newline between two elements.
bool isBlankText(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return text::isBlank(s.substr(i));
    if (!text::isAsciiWhiteSpace(c)) return false;
  }
  return true;
}

// Whether a character after a node's delimiters asks for a space: neither white space nor
// punctuation. The ASCII answers are taken from the text module once, since nearly every
// character asked about is ASCII.
const std::array<bool, 0x80> asciiAsksForSpace = [] {
  std::array<bool, 0x80> table{};
  for (char32_t c = 0; c < 0x80; ++c) table[c] = !text::isWhiteSpace(c) && !text::isPunctuation(c);
  return table;
}();

bool asksForSpace(char32_t c) {
  if (c < 0x80) return asciiAsksForSpace[c];
  return !text::isWhiteSpace(c) && !text::isPunctuation(c);
}

bool isWhiteSpaceChar(char32_t c) {
  return c < 0x80 ? text::isAsciiWhiteSpace(static_cast<char>(c)) : text::isWhiteSpace(c);
}

// What the spacing rule (internal.h) sees of the siblings passed so far: nothing, a br, a
// formatting element, or the last character of a sibling's text.
struct stop {
  enum : uint8_t { none, lineBreak, formattingElement, character } kind = none;
  char32_t c = 0;
};

// An open node of the walk: what its children settled so far add up to.
struct openNode {
  char32_t first = 0, last = 0;  // of its text
  stop before;                   // the spacing rule's view of the children before the next one
  // The first child whose space after its delimiters waits for a later sibling: the nearest
  // sibling after a child that is not blank, or a br, decides it.
  const Node* undecided = nullptr;
  bool blank = true, table = false;
};

}  // namespace

treeFacts gatherFacts(const Node* root, uint32_t nodeCount) {
  treeFacts gathered;
  gathered.byNode.assign(nodeCount, 0);
  std::vector<uint8_t>& facts = gathered.byNode;
  std::vector<openNode> open;
  open.reserve(64);
  const auto opens = [](const Node* node) {
    return node->kind == NodeKind::element || node->kind == NodeKind::document;
  };
  html::walkTree(
      root,
      [&](const Node* node) {
        if (!open.empty()) {
          openNode& parent = open.back();
          if (parent.before.kind == stop::formattingElement ||
              (parent.before.kind == stop::character && !isWhiteSpaceChar(parent.before.c)))
            facts[html::indexOf(node)] |= spaceBefore;
          if (parent.undecided == nullptr) parent.undecided = node;
        }
        if (opens(node)) open.emplace_back();
        return true;
      },
      [&](const Node* node) {
        char32_t first = 0, last = 0;
        bool blank = true, table = false;
        if (node->kind == NodeKind::text) {
          const std::string_view data = html::dataOf(node);
          gathered.textBytes += data.size();
          blank = isBlankText(data);
          first = firstChar(data);
          last = lastChar(data);
        } else if (opens(node)) {
          const openNode& own = open.back();
          first = own.first;
          last = own.last;
          blank = own.blank;
          table = own.table;
          open.pop_back();
        }
        facts[html::indexOf(node)] |=
            static_cast<uint8_t>((blank ? blankText : 0) | (table ? holdsTable : 0));
        if (open.empty()) return;
        openNode& parent = open.back();
        const tagRow& row = rowOf(node);
        parent.blank = parent.blank && blank;
        if (parent.first == 0) parent.first = first;
        if (last != 0) parent.last = last;
        parent.table = parent.table || table || row.tag == Tag::table;
        const bool isBreak = row.tag == Tag::br;
        if (!blank || isBreak) {
          const bool formattingElement = !blank && (row.flags & formatting) != 0;
          if (isBreak)
            parent.before = {stop::lineBreak, 0};
          else
            parent.before =
                formattingElement ? stop{stop::formattingElement, 0} : stop{stop::character, last};
          // The siblings waiting since the last such sibling are decided by this one.
          if (!blank && !formattingElement && asksForSpace(first))
            for (const Node* s = parent.undecided; s != node; s = html::nextSiblingOf(s))
              facts[html::indexOf(s)] |= spaceAfter;
          parent.undecided = node;
        }
      });
  return gathered;
}

}  // namespace quenby::markdown::detail
