// The facts gathered in one walk before the conversion: which nodes hold only blank text,
// where the spacing rule puts its spaces, which elements hold tables. One byte per node; the first
// and last characters of every node's text are needed only while the walk lasts.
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

// What the spacing rule (internal.h) sees of the siblings passed so far: nothing, a br, a
// formatting element, or the edge character of a sibling's text.
struct stop {
  enum : uint8_t { none, lineBreak, formattingElement, character } kind = none;
  char32_t c = 0;
};

}  // namespace

std::vector<uint8_t> gatherFacts(const Node* root, uint32_t nodeCount) {
  std::vector<uint8_t> facts(nodeCount, 0);
  std::vector<char32_t> first(nodeCount, 0), last(nodeCount, 0);
  html::walkTree(
      root, [](const Node*) { return true; },
      [&](const Node* node) {
        const uint32_t index = html::indexOf(node);
        if (node->kind == NodeKind::text) {
          const std::string_view data = html::dataOf(node);
          facts[index] = isBlankText(data) ? blankText : 0;
          first[index] = firstChar(data);
          last[index] = lastChar(data);
          return;
        }
        if (node->kind != NodeKind::element && node->kind != NodeKind::document) {
          facts[index] = blankText;
          return;
        }
        bool blank = true, table = false;
        char32_t f = 0, l = 0;
        stop before;
        for (const Node* c = html::firstChildOf(node); c != nullptr; c = html::nextSiblingOf(c)) {
          const uint32_t ci = html::indexOf(c);
          const bool childBlank = (facts[ci] & blankText) != 0;
          const tagRow& row = rowOf(c);
          blank = blank && childBlank;
          if (f == 0) f = first[ci];
          if (last[ci] != 0) l = last[ci];
          table = table || row.tag == Tag::table || (facts[ci] & holdsTable) != 0;
          if (before.kind == stop::formattingElement ||
              (before.kind == stop::character && !text::isWhiteSpace(before.c)))
            facts[ci] |= spaceBefore;
          if (row.tag == Tag::br)
            before = {stop::lineBreak, 0};
          else if (!childBlank)
            before = (row.flags & formatting) != 0 ? stop{stop::formattingElement, 0}
                                                   : stop{stop::character, last[ci]};
        }
        stop after;
        for (const Node* c = html::lastChildOf(node); c != nullptr;
             c = html::previousSiblingOf(c)) {
          const uint32_t ci = html::indexOf(c);
          if (after.kind == stop::character && !text::isWhiteSpace(after.c) &&
              !text::isPunctuation(after.c))
            facts[ci] |= spaceAfter;
          if ((facts[ci] & blankText) != 0) {
            if (nameTag(c) == Tag::br) after = {stop::lineBreak, 0};
            continue;
          }
          after = hasFlag(c, formatting) ? stop{stop::formattingElement, 0}
                                         : stop{stop::character, first[ci]};
        }
        uint8_t own = blank ? blankText : 0;
        if (table) own |= holdsTable;
        facts[index] |= own;
        first[index] = f;
        last[index] = l;
      });
  return facts;
}

}  // namespace quenby::markdown::detail
