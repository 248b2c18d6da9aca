// Making nodes and inserting them: the appropriate place (with foster parenting), text that
// grows in pieces, comments, attributes merged into an open element, and the copy of the
// selected option into a selectedcontent element.
#include <optional>
#include <unordered_set>

#include "html/tree_construction.h"

namespace quenby::html::detail {

// A select that shows its selected option in a selectedcontent element gets a copy of that
// option's content whenever the parser closes the option. The select's options are followed
// as they are inserted, so closing an option costs no walk over the select.
void TreeBuilder::trackSelectedContent(Node* element) {
  if (openSelects_.empty()) return;
  Node* select = openSelects_.back();
  auto [tracked, added] = selectIndex_.try_emplace(select, selects_.size());
  const size_t index = tracked->second;
  if (added) {
    if (!is(element, Tag::selectedcontent)) {
      selectIndex_.erase(tracked);
      return;
    }
    selects_.push_back({select});
    // Options that came before the selectedcontent element, in tree order; a select nested in
    // this one keeps its own.
    for (Node* n = nextInSubtree(select, select); n;) {
      if (is(n, Tag::option) && n != element) trackSelectedContent(n);
      n = is(n, Tag::select) ? nextOutsideSubtree(n, select) : nextInSubtree(n, select);
    }
  }
  SelectState& state = selects_[index];
  if (is(element, Tag::selectedcontent)) {
    if (!state.target) state.target = element;
    return;
  }
  optionSelect_[element] = index;
  if (!state.first) state.first = element;
  if (findAttribute(element, "selected")) state.selected = element;
}

void TreeBuilder::cloneIntoSelectedContent(Node* option) {
  auto found = optionSelect_.find(option);
  if (found == optionSelect_.end()) return;
  const SelectState& state = selects_[found->second];
  for (const Attribute& a : attributesOf(state.select))
    if (a.name == "multiple") return;
  Node* target = state.target;
  if ((state.selected ? state.selected : state.first) != option || !target) return;
  // A selectedcontent inside the option itself would have to hold a copy of itself.
  for (const Node* n = target; n; n = parentOf(n))
    if (n == option) return;
  while (Node* child = firstChildOf(target)) L::detach(child);
  // Copy the option's subtree under target.
  Node* copyParent = target;
  walkTree(
      option,
      [&](Node* n) {
        if (n == option) return true;
        Node* copy = n->kind == NodeKind::element ? cloneElement(n) : newNode(n->kind);
        if (n->kind == NodeKind::text || n->kind == NodeKind::comment) {
          setText(copy, L::size(n) == L::building ? std::string_view(builders_[L::offset(n)].second)
                                                  : dataOf(n));
        }
        appendChild(copyParent, copy);
        copyParent = copy;
        return true;
      },
      [&](Node* n) {
        if (n != option) copyParent = parentOf(copyParent);
      });
}

Node* TreeBuilder::createElementForToken(const Token& t, Namespace ns) {
  ElementRecord record =
      newRecord(t.tag, t.tag == Tag::unknown ? arena_.copy(t.name) : "", t.attributeCount);
  for (size_t i = 0; i < t.attributeCount; ++i) {
    record.attributes[i].name = t.attributes[i].name;
    record.attributes[i].value = t.attributes[i].value;
  }
  return createElement(t.tag, ns, record, t.attributeCount);
}

void TreeBuilder::insertAt(Location loc, Node* node) {
  L::detach(node);
  L::insertBefore(loc.parent, node, loc.before);
}

Location TreeBuilder::appropriatePlace(Node* overrideTarget) {
  Node* target = overrideTarget ? overrideTarget : current();
  Location loc{target, nullptr};
  if (fosterParenting_ &&
      (is(target, Tag::table) || is(target, Tag::tbody) || is(target, Tag::tfoot) ||
       is(target, Tag::thead) || is(target, Tag::tr))) {
    // Only the nearer of the last template and the last table matters: stop at the first.
    ptrdiff_t lastTemplate = -1, lastTable = -1;
    for (size_t i = open_.size(); i-- > 0 && lastTemplate < 0 && lastTable < 0;) {
      if (is(open_[i], Tag::template_)) lastTemplate = static_cast<ptrdiff_t>(i);
      if (is(open_[i], Tag::table)) lastTable = static_cast<ptrdiff_t>(i);
    }
    if (lastTemplate >= 0 && (lastTable < 0 || lastTemplate > lastTable)) {
      return {templateContent(open_[static_cast<size_t>(lastTemplate)]), nullptr};
    }
    if (lastTable < 0) {
      loc = {open_[0], nullptr};
    } else {
      Node* table = open_[static_cast<size_t>(lastTable)];
      if (Node* parent = parentOf(table))
        loc = {parent, table};
      else
        loc = {open_[static_cast<size_t>(lastTable) - 1], nullptr};
    }
  }
  if (is(loc.parent, Tag::template_)) loc = {templateContent(loc.parent), nullptr};
  return loc;
}

// Appends to a text node, false when the node would grow past maxTextLength.
bool TreeBuilder::appendText(Node* node, std::string_view s) {
  if (L::size(node) == L::building) {
    std::string& text = builders_[L::offset(node)].second;
    if (text.size() + s.size() > maxTextLength) return false;
    text.append(s);
    return true;
  }
  const std::string_view data = dataOf(node);
  if (data.size() + s.size() > maxTextLength) return false;
  if (data.data() + data.size() == s.data() && !data.empty()) {
    L::setData(node, L::offset(node), static_cast<uint32_t>(data.size() + s.size()));
    return true;
  }
  builders_.emplace_back(node, std::string(data));
  builders_.back().second.append(s);
  L::setData(node, static_cast<uint32_t>(builders_.size() - 1), L::building);
  return true;
}

// The node's text: a view of the document's own bytes, or a copy of them when s lies elsewhere.
void TreeBuilder::setText(Node* node, std::string_view s) {
  std::optional<uint32_t> offset = arena_.find(s.data());
  if (!offset && !s.empty()) offset = arena_.offsetOf(arena_.copy(s).data());
  L::setData(node, offset.value_or(0), static_cast<uint32_t>(s.size()));
}

void TreeBuilder::insertCharacters(std::string_view s) {
  if (s.empty()) return;
  Location loc = appropriatePlace();
  if (loc.parent == doc_.root) return;
  Node* previous = loc.before ? previousSiblingOf(loc.before) : lastChildOf(loc.parent);
  if (previous && previous->kind == NodeKind::text && appendText(previous, s)) return;
  while (!s.empty()) {
    Node* node = newNode(NodeKind::text);
    const std::string_view piece = s.substr(0, maxTextLength);
    setText(node, piece);
    s.remove_prefix(piece.size());
    insertNew(loc, node);
  }
}

void TreeBuilder::insertComment(const Token& t, Location loc) {
  Node* node = newNode(NodeKind::comment);
  setText(node, t.data.substr(0, maxTextLength));  // longer comments are cut there
  insertNew(loc, node);
}

void TreeBuilder::mergeAttributes(Node* element, const Token& t) {
  const std::span<const Attribute> attributes = attributesOf(element);
  std::unordered_set<std::string_view> present;
  for (const Attribute& a : attributes) present.insert(a.name);
  std::vector<Attribute> merged(attributes.begin(), attributes.end());
  for (size_t i = 0; i < t.attributeCount; ++i)
    if (present.insert(t.attributes[i].name).second)
      merged.push_back({AttributeNamespace::none, t.attributes[i].name, t.attributes[i].value});
  if (merged.size() == attributes.size()) return;
  ElementRecord record = newRecord(tagOf(element), nameOf(element), merged.size());
  std::copy(merged.begin(), merged.end(), record.attributes);
  L::setData(element, arena_.offsetOf(record.record), static_cast<uint32_t>(merged.size()));
}

}  // namespace quenby::html::detail
