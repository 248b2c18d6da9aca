// The facts gathered in one walk before the conversion: which nodes hold only blank text,
// where the spacing rule puts its spaces, which elements hold tables. One byte per node; the first
// and last characters of a node's text are needed only until its parent is settled.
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
  // What a node's parent needs of it once it is settled: where it is, and the first and last
  // characters of its text. Each open node gathers its children's as they are settled, in
  // order, and goes over them forward and backward when it is settled itself.
  struct settled {
    const Node* node;
    uint32_t index;
    char32_t first, last;
  };
  std::vector<std::vector<settled>> open;  // kept for reuse beyond the current depth
  size_t depth = 0;
  const auto opens = [](const Node* node) {
    return node->kind == NodeKind::element || node->kind == NodeKind::document;
  };
  html::walkTree(
      root,
      [&](const Node* node) {
        if (opens(node)) {
          if (open.size() == depth) open.emplace_back();
          open[depth++].clear();
        }
        return true;
      },
      [&](const Node* node) {
        const uint32_t index = html::indexOf(node);
        char32_t f = 0, l = 0;
        if (node->kind == NodeKind::text) {
          const std::string_view data = html::dataOf(node);
          facts[index] = isBlankText(data) ? blankText : 0;
          f = firstChar(data);
          l = lastChar(data);
        } else if (!opens(node)) {
          facts[index] = blankText;
        } else {
          const std::vector<settled>& children = open[--depth];
          bool blank = true, table = false;
          stop before;
          for (const settled& c : children) {
            const bool childBlank = (facts[c.index] & blankText) != 0;
            const tagRow& row = rowOf(c.node);
            blank = blank && childBlank;
            if (f == 0) f = c.first;
            if (c.last != 0) l = c.last;
            table = table || row.tag == Tag::table || (facts[c.index] & holdsTable) != 0;
            if (before.kind == stop::formattingElement ||
                (before.kind == stop::character && !text::isWhiteSpace(before.c)))
              facts[c.index] |= spaceBefore;
            if (row.tag == Tag::br)
              before = {stop::lineBreak, 0};
            else if (!childBlank)
              before = (row.flags & formatting) != 0 ? stop{stop::formattingElement, 0}
                                                     : stop{stop::character, c.last};
          }
          stop after;
          for (auto c = children.rbegin(); c != children.rend(); ++c) {
            if (after.kind == stop::character && !text::isWhiteSpace(after.c) &&
                !text::isPunctuation(after.c))
              facts[c->index] |= spaceAfter;
            if ((facts[c->index] & blankText) != 0) {
              if (nameTag(c->node) == Tag::br) after = {stop::lineBreak, 0};
              continue;
            }
            after = hasFlag(c->node, formatting) ? stop{stop::formattingElement, 0}
                                                 : stop{stop::character, c->first};
          }
          uint8_t own = blank ? blankText : 0;
          if (table) own |= holdsTable;
          facts[index] |= own;
        }
        if (depth > 0) open[depth - 1].push_back({node, index, f, l});
      });
  return facts;
}

}  // namespace quenby::markdown::detail
