// Subtrees of an element parsed from its nodes (parseOuterHtml) that move into the new tree as
// they are, instead of being built again from their tokens.
#include <cstring>
#include <span>

#include "html/tree_construction.h"

namespace quenby::html::detail {

namespace {

// Subtree copies. In the "in body" insertion mode (and in a cell or caption) the tokens of a
// subtree whose elements are all of the kinds below, written as serializeOuter writes them, build a
// copy of it as long as the builder's state holds what CopyNeeds says is needed: a block start tag
// closes a p element only when one is in button scope, an li or dd / dt start tag closes one only
// when it finds it on the stack, a heading start tag closes a heading only when that is the current
// node, an a start tag runs the adoption agency only when the list of formatting elements holds an
// a, and text and inline start tags reopen formatting elements only when the list holds some that
// are not on the stack. Every element's end tag then comes with the element as the current node,
// and pops it; what the list of formatting elements gains, it loses again.
//
// A table moves whole, when its parts are as the parser leaves them: row groups (thead, tbody,
// tfoot) in the table, rows in the row groups, cells in the rows, with nothing else beside them
// but white space and comments. Its start tag closes a p in button scope, and switches to the
// table modes, which read such parts, white space and comments back as they are; each cell
// reads its content as the body does, behind a scope boundary and a marker in the list of
// formatting elements, so that nothing its content needs reaches outside the cell; the table's
// end tag resets the mode to the one before it. A row group, row or cell never moves alone.

enum class CopyKind : uint8_t {
  none,
  inlineElement,
  formatting,
  anchor,
  block,
  heading,
  listItem,
  definition,
  voidInline,
  rule,
  table,
  rowGroup,
  row,
  cell
};

CopyKind copyKind(const Node* n) {
  if (n->ns != Namespace::html) return CopyKind::none;
  if (n->tag >= idx(Tag::h1) && n->tag <= idx(Tag::h6)) return CopyKind::heading;
  switch (static_cast<Tag>(n->tag)) {
    case Tag::unknown:
    case Tag::abbr:
    case Tag::acronym:
    case Tag::bdi:
    case Tag::bdo:
    case Tag::cite:
    case Tag::data:
    case Tag::del:
    case Tag::dfn:
    case Tag::ins:
    case Tag::kbd:
    case Tag::label:
    case Tag::mark:
    case Tag::q:
    case Tag::samp:
    case Tag::span:
    case Tag::sub:
    case Tag::sup:
    case Tag::time:
    case Tag::var:
      return CopyKind::inlineElement;
    case Tag::b:
    case Tag::big:
    case Tag::code:
    case Tag::em:
    case Tag::font:
    case Tag::i:
    case Tag::s:
    case Tag::small:
    case Tag::strike:
    case Tag::strong:
    case Tag::tt:
    case Tag::u:
      return CopyKind::formatting;
    case Tag::a:
      return CopyKind::anchor;
    case Tag::address:
    case Tag::article:
    case Tag::aside:
    case Tag::blockquote:
    case Tag::center:
    case Tag::details:
    case Tag::dialog:
    case Tag::dir:
    case Tag::div:
    case Tag::dl:
    case Tag::fieldset:
    case Tag::figcaption:
    case Tag::figure:
    case Tag::footer:
    case Tag::header:
    case Tag::hgroup:
    case Tag::main:
    case Tag::menu:
    case Tag::nav:
    case Tag::ol:
    case Tag::p:
    case Tag::search:
    case Tag::section:
    case Tag::summary:
    case Tag::ul:
    case Tag::pre:
    case Tag::listing:
      return CopyKind::block;
    case Tag::li:
      return CopyKind::listItem;
    case Tag::dd:
    case Tag::dt:
      return CopyKind::definition;
    case Tag::area:
    case Tag::br:
    case Tag::embed:
    case Tag::img:
    case Tag::input:
    case Tag::keygen:
    case Tag::param:
    case Tag::source:
    case Tag::track:
    case Tag::wbr:
      return CopyKind::voidInline;
    case Tag::hr:
      return CopyKind::rule;
    case Tag::table:
      return CopyKind::table;
    case Tag::thead:
    case Tag::tbody:
    case Tag::tfoot:
      return CopyKind::rowGroup;
    case Tag::tr:
      return CopyKind::row;
    case Tag::td:
    case Tag::th:
      return CopyKind::cell;
    default:
      return CopyKind::none;
  }
}

// What a subtree needs of the builder's state to be copied (0: it is never copied).
enum CopyNeeds : uint16_t {
  copyable = 1,
  closesP = 2,       // it holds a start tag that closes a p element in button scope
  findsLi = 4,       // an li start tag in it looks down the stack past its root
  findsDdDt = 8,     // the same for dd and dt
  holdsAnchor = 16,  // it holds an a element
  tablePart = 32     // a row group, row or cell that moves with its table (and is not copyable)
};
constexpr unsigned copyDepthShift = 6;  // the rest: the depth of its elements, at most 1023

// The part of a table that each part holds, beside white space and comments.
CopyKind partInside(CopyKind kind) {
  switch (kind) {
    case CopyKind::table:
      return CopyKind::rowGroup;
    case CopyKind::rowGroup:
      return CopyKind::row;
    case CopyKind::row:
      return CopyKind::cell;
    default:
      return CopyKind::none;
  }
}

bool isHtmlWhiteSpace(std::string_view text) {
  for (const char c : text)
    if (!text::isHtmlSpace(c)) return false;
  return true;
}

// An element of the walk in findMoves: entered, it gathers what its children need as they are
// settled, and is settled itself when its last child is.
struct Gathering {
  const Node* element;
  CopyKind kind;
  bool ok;
  bool isP = false;
  bool stopsSearch = false;  // an li or dd / dt start tag's look down the stack ends at it
  bool previousText = false;
  bool children = false;
  uint16_t below = 0;
  unsigned depth = 0;
};

// What a settled element needs of the builder's state, from its kind and its children's needs.
uint16_t settledNeeds(const Gathering& g) {
  bool ok = g.ok;
  // Void elements are written without their children; nesting the parser never leaves in place
  // would be undone.
  if ((g.kind == CopyKind::voidInline || g.kind == CopyKind::rule) && g.children) ok = false;
  if (g.isP && (g.below & closesP)) ok = false;
  if (g.kind == CopyKind::listItem && (g.below & findsLi)) ok = false;
  if (g.kind == CopyKind::definition && (g.below & findsDdDt)) ok = false;
  if (g.kind == CopyKind::anchor && (g.below & holdsAnchor)) ok = false;
  if (!ok || g.depth + 1 >= maxOpenElements) return 0;
  const auto depth = static_cast<uint16_t>((g.depth + 1) << copyDepthShift);
  // What the content of a cell needs stays inside the cell.
  if (g.kind == CopyKind::table) return copyable | closesP | depth;
  if (partInside(g.kind) != CopyKind::none || g.kind == CopyKind::cell) return tablePart | depth;
  uint16_t needs = copyable | (g.below & holdsAnchor) | depth;
  if (g.kind == CopyKind::block || g.kind == CopyKind::heading || g.kind == CopyKind::listItem ||
      g.kind == CopyKind::definition || g.kind == CopyKind::rule || (g.below & closesP))
    needs |= closesP;
  if (g.kind == CopyKind::listItem || (!g.stopsSearch && (g.below & findsLi))) needs |= findsLi;
  if (g.kind == CopyKind::definition || (!g.stopsSearch && (g.below & findsDdDt)))
    needs |= findsDdDt;
  if (g.kind == CopyKind::anchor) needs |= holdsAnchor;
  return needs;
}

// A settled child, of the given kind and needs, taken into its parent's gathering.
void gatherChild(Gathering& parent, const Node* child, CopyKind kind, uint16_t needs) {
  // In a table, a row group or a row: its own parts, white space and comments.
  const CopyKind part = partInside(parent.kind);
  const bool fits = part == CopyKind::none             ? (needs & copyable) != 0
                    : child->kind == NodeKind::element ? kind == part && (needs & tablePart)
                    : child->kind == NodeKind::text    ? isHtmlWhiteSpace(dataOf(child))
                                                       : (needs & copyable) != 0;
  const bool isText = child->kind == NodeKind::text;
  parent.ok = parent.ok && fits && !(parent.previousText && isText) &&
              !(parent.kind == CopyKind::heading && kind == CopyKind::heading);
  parent.children = true;
  parent.previousText = isText;
  parent.below |= needs;
  parent.depth = std::max(parent.depth, unsigned{needs} >> copyDepthShift);
}

}  // namespace

void TreeBuilder::findMoves(const Node* element) {
  moving_ = element;
  copies_.assign(doc_.nodeCount, 0);  // every node of the element's document so far
  size_t copyableElements = 0;
  const auto gathering = [](const Node* n) {
    const CopyKind kind = copyKind(n);
    Gathering g{n, kind, kind != CopyKind::none && !templateContentOf(n)};
    g.isP = is(n, Tag::p);
    g.stopsSearch = endsListItemSearch(n);
    return g;
  };
  // Every element is entered as a gathering, a template too (its content is none of its
  // children, and a template never moves); the one below them all takes what the element
  // itself needs, and is never settled.
  std::vector<Gathering> open;
  open.push_back({nullptr, CopyKind::none, false});
  walkTree(
      element,
      [&](const Node* n) {
        if (n->kind != NodeKind::element) return false;
        open.push_back(gathering(n));
        return !templateContentOf(n);
      },
      [&](const Node* n) {
        uint16_t needs = 0;
        CopyKind kind = CopyKind::none;
        if (n->kind == NodeKind::element) {
          needs = settledNeeds(open.back());
          kind = open.back().kind;
          open.pop_back();
          if (needs & copyable) ++copyableElements;
        } else if (n->kind == NodeKind::text) {
          const std::string_view text = dataOf(n);
          if (!std::memchr(text.data(), '\0', text.size())) needs = copyable;
        } else if (n->kind == NodeKind::comment) {
          if (readsBackAsComment(dataOf(n))) needs = copyable;
        }
        copies_[indexOf(n)] = needs;
        gatherChild(open.back(), n, kind, needs);
      });
  // Room for every move there can be, taken once: a log that grew by doubling would hold its
  // old copies too, and the allocator keeps what the process freed.
  moves_.reserve(copyableElements);
}

uint16_t TreeBuilder::copyNeeds(const Node* node) const {
  const uint32_t index = indexOf(node);
  return index < copies_.size() ? copies_[index] : 0;
}

bool TreeBuilder::moveSubtree(const Node* root) {
  const uint16_t needs = copyNeeds(root);
  // A cell and a caption read the start tags, text and comments of these subtrees, and the end
  // tags of their elements, as the body does.
  if (!(needs & copyable) ||
      (mode_ != Mode::inBody && mode_ != Mode::inCell && mode_ != Mode::inCaption) ||
      fosterParenting_ || context_ || hasOpen(Tag::select))
    return false;
  Node* parent = current();
  if (!parent || parent->ns != Namespace::html || is(parent, Tag::template_) ||
      open_.size() + (needs >> copyDepthShift) > maxOpenElements)
    return false;
  const Location place = appropriatePlace();
  if (place.parent != parent || place.before) return false;
  for (size_t i = formatting_.size(); i-- > 0 && formatting_[i];)
    if (!isOnStack(formatting_[i]) || ((needs & holdsAnchor) && is(formatting_[i], Tag::a)))
      return false;
  if ((needs & closesP) && inScope(Tag::p, Scope::button)) return false;
  if (isHeading(root) && isHeading(parent)) return false;
  if (((needs & findsLi) && listItemToClose(Tag::li)) ||
      ((needs & findsDdDt) && listItemToClose(Tag::dd)))
    return false;
  skipNewline_ = false;  // the start tag that came instead of text
  Node* node = const_cast<Node*>(root);
  const Node* next = nextSiblingOf(node);
  moves_.push_back({indexOf(node), next ? indexOf(next) : indexOf(parentOf(node)) | movedLast});
  L::detach(node);
  L::insertBefore(parent, node, nullptr);
  return true;
}

void TreeBuilder::undoMoves() {
  // Latest first, so that the sibling each was before is back in its place, under the parent
  // they had, when it returns.
  for (auto move = moves_.rbegin(); move != moves_.rend(); ++move) {
    Node* node = L::mutableAt(moving_, move->node);
    Node* place = L::mutableAt(moving_, move->place & ~movedLast);
    L::detach(node);
    if (move->place & movedLast)
      L::insertBefore(place, node, nullptr);
    else
      L::insertBefore(const_cast<Node*>(parentOf(place)), node, place);
  }
  moves_.clear();
}

}  // namespace quenby::html::detail
