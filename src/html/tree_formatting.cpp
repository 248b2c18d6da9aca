// The list of active formatting elements: pushing with the limit of three equal elements,
// reopening what the page left open, and the adoption agency that mends misnested end tags.
#include <functional>

#include "html/tree_construction.h"

namespace quenby::html::detail {

uint32_t& TreeBuilder::SignatureCounts::operator[](uint64_t signature) {
  if (2 * (used + 1) > slots.size()) grow();
  const size_t at = find(signature | (signature == 0));
  if (slots[at].first == 0) {
    slots[at].first = signature | (signature == 0);
    ++used;
  }
  return slots[at].second;
}

uint32_t TreeBuilder::SignatureCounts::count(uint64_t signature) const {
  return slots.empty() ? 0 : slots[find(signature | (signature == 0))].second;
}

size_t TreeBuilder::SignatureCounts::find(uint64_t key) const {
  size_t at = (key * 0x9E3779B97F4A7C15ull >> 20) & (slots.size() - 1);
  while (slots[at].first != 0 && slots[at].first != key) at = (at + 1) & (slots.size() - 1);
  return at;
}

void TreeBuilder::SignatureCounts::grow() {
  std::vector<std::pair<uint64_t, uint32_t>> old(std::max<size_t>(64, 2 * slots.size()));
  old.swap(slots);
  for (const auto& entry : old)
    if (entry.first != 0) slots[find(entry.first)] = entry;
}

size_t TreeBuilder::formattingSlot(uint16_t tag) {
  switch (static_cast<Tag>(tag)) {
    case Tag::a:
      return 0;
    case Tag::b:
      return 1;
    case Tag::big:
      return 2;
    case Tag::code:
      return 3;
    case Tag::em:
      return 4;
    case Tag::font:
      return 5;
    case Tag::i:
      return 6;
    case Tag::nobr:
      return 7;
    case Tag::s:
      return 8;
    case Tag::small:
      return 9;
    case Tag::strike:
      return 10;
    case Tag::strong:
      return 11;
    case Tag::tt:
      return 12;
    case Tag::u:
      return 13;
    default:
      return 14;
  }
}

void TreeBuilder::indexSection() {
  Section& section = sectionCounts_.back();
  section.indexed = true;
  section.signatures = {};
  for (size_t i = formatting_.size(); i-- > 0 && formatting_[i];)
    ++section.signatures[signatureOf(formatting_[i])];
}

void TreeBuilder::listInsert(size_t i, Node* element) {
  formatting_.insert(formatting_.begin() + static_cast<ptrdiff_t>(i), element);
  L::mark(element, L::inList);
  Section& section = sectionCounts_.back();
  ++section.tags[formattingSlot(element->tag)];
  ++section.size;
  if (section.indexed) ++section.signatures[signatureOf(element)];
  // Counts of elements long gone from the list are dropped now and then.
  if (section.indexed ? section.signatures.used > 2 * section.size + 64
                      : section.size > indexThreshold)
    indexSection();
}

void TreeBuilder::listErase(size_t i) {
  Node* element = formatting_[i];
  formatting_.erase(formatting_.begin() + static_cast<ptrdiff_t>(i));
  L::unmark(element, L::inList);
  Section& section = sectionCounts_.back();
  --section.tags[formattingSlot(element->tag)];
  --section.size;
  if (section.indexed) --section.signatures[signatureOf(element)];
}

void TreeBuilder::listReplace(size_t i, Node* element) {
  L::unmark(formatting_[i], L::inList);
  formatting_[i] = element;
  L::mark(element, L::inList);
}

size_t TreeBuilder::listIndex(const Node* element) const {
  for (size_t i = formatting_.size(); i-- > 0;)
    if (formatting_[i] == element) return i;
  return formatting_.size();
}

void TreeBuilder::removeFormatting(Node* element) {
  if (!isInList(element)) return;
  listErase(listIndex(element));
}

uint64_t TreeBuilder::signatureOf(const Node* element) {
  uint64_t sig = element->tag * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(element->ns);
  std::hash<std::string_view> h;
  for (const Attribute& a : attributesOf(element))
    sig += (h(a.name) * 31 + h(a.value) + static_cast<uint64_t>(a.ns)) * 0xC2B2AE3D27D4EB4Full;
  return sig;
}

bool TreeBuilder::equalElements(const Node* a, const Node* b) {
  if (a->tag != b->tag || a->ns != b->ns || nameOf(a) != nameOf(b) ||
      attributesOf(a).size() != attributesOf(b).size())
    return false;
  for (const Attribute& x : attributesOf(a)) {
    bool found = false;
    for (const Attribute& y : attributesOf(b))
      if (x.ns == y.ns && x.name == y.name && x.value == y.value) found = true;
    if (!found) return false;
  }
  return true;
}

// The most entries the list of active formatting elements holds after its last marker. Real
// pages have a few; a page of many distinct ones would make every search and every reopening
// of the list cost their number. Entries past it are forgotten from the earliest, as the list
// forgets the earliest of four equal ones.
constexpr uint32_t maxFormattingEntries = 512;

void TreeBuilder::pushFormatting(Node* element) {
  // At most three equal elements (same name, namespace and attributes) after the last marker.
  // The counts say when a fourth comes, so only then is the list searched for the earliest.
  const Section& section = sectionCounts_.back();
  bool search = section.tags[formattingSlot(element->tag)] >= 3;
  if (search && section.indexed) search = section.signatures.count(signatureOf(element)) >= 3;
  if (search) {
    int equal = 0;
    size_t earliest = 0;
    for (size_t i = formatting_.size(); i-- > 0 && equal < 3;) {
      const Node* n = formatting_[i];
      if (!n) break;
      if (equalElements(n, element)) {
        ++equal;
        earliest = i;
      }
    }
    if (equal >= 3) listErase(earliest);
  }
  listInsert(formatting_.size(), element);
  // Past maxFormattingEntries after the last marker, the earliest one leaves the list.
  if (sectionCounts_.back().size > maxFormattingEntries)
    listErase(formatting_.size() - sectionCounts_.back().size);
}

// Reopening is the one step that makes elements the page does not spell out: n formatting
// elements left open across m paragraphs come back n x m times, so some fifty kilobytes of
// markup could ask for gigabytes of tree. Past a million reopened elements a document gets no
// more of them; its text then lands where it stands, without that formatting around it.
constexpr size_t maxReopenedElements = 1'000'000;

void TreeBuilder::reconstructFormatting() {
  if (formatting_.empty() || reopeningStopped_) return;
  Node* last = formatting_.back();
  if (!last || isOnStack(last)) return;
  size_t i = formatting_.size() - 1;
  while (i > 0) {
    Node* entry = formatting_[i - 1];
    if (!entry || isOnStack(entry)) break;
    --i;
  }
  if (formatting_.size() - i > maxReopenedElements - reopened_) {
    reopeningStopped_ = true;
    return;
  }
  reopened_ += formatting_.size() - i;
  for (; i < formatting_.size(); ++i) {
    Node* element = cloneElement(formatting_[i]);
    insertNew(appropriatePlace(), element);
    push(element);
    listReplace(i, element);
  }
}

// Returns false when the token must be handled as "any other end tag".
bool TreeBuilder::adoptionAgency(const Token& t) {
  Node* cur = current();
  if (cur && cur->ns == Namespace::html && cur->tag == idx(t.tag) && !isInList(cur)) {
    pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    if (!sectionHasTag(t.tag)) return false;
    // The last element with the tag's name after the last marker.
    size_t fi = formatting_.size();
    for (size_t i = formatting_.size(); i-- > 0 && formatting_[i];)
      if (is(formatting_[i], t.tag)) {
        fi = i;
        break;
      }
    if (fi == formatting_.size()) return false;
    Node* formattingElement = formatting_[fi];
    if (!isOnStack(formattingElement)) {
      listErase(fi);
      return true;
    }
    const size_t fsi = positionInScope(formattingElement);
    if (fsi == open_.size()) return true;
    // The furthest block: the first special element opened after the formatting element.
    size_t fbi = fsi + 1;
    while (fbi < open_.size() && !isSpecial(open_[fbi])) ++fbi;
    if (fbi == open_.size()) {
      while (open_.size() > fsi) pop();
      listErase(fi);
      return true;
    }
    adoptFurthestBlock(fi, fsi, fbi);
  }
  return true;
}

// The body of the adoption agency's outer loop: the elements between the formatting element
// (formatting_[fi], open_[fsi]) and the furthest block (open_[fbi]) are reopened around it or
// forgotten, and a copy of the formatting element takes the furthest block's children.
void TreeBuilder::adoptFurthestBlock(size_t fi, size_t fsi, size_t fbi) {
  Node* formattingElement = formatting_[fi];
  Node* furthestBlock = open_[fbi];
  Node* commonAncestor = open_[fsi - 1];
  size_t bookmark = fi;
  Node* lastNode = furthestBlock;
  size_t ni = fbi;
  for (int inner = 1;; ++inner) {
    Node* node = open_[--ni];
    if (node == formattingElement) break;
    size_t entry = isInList(node) ? listIndex(node) : formatting_.size();
    if (inner > 3 && entry != formatting_.size()) {
      if (entry < bookmark) --bookmark;
      listErase(entry);
      entry = formatting_.size();
    }
    if (entry == formatting_.size()) {
      removeFromStack(node);
      continue;
    }
    Node* replacement = cloneElement(node);
    listReplace(entry, replacement);
    leftStack(node);
    open_[ni] = replacement;
    enteredStack(replacement);
    if (lastNode == furthestBlock) bookmark = entry + 1;
    appendChild(replacement, lastNode);
    lastNode = replacement;
  }
  insertAt(appropriatePlace(commonAncestor), lastNode);
  Node* element = cloneElement(formattingElement);
  while (Node* child = firstChildOf(furthestBlock)) appendChild(element, child);
  appendChild(furthestBlock, element);
  // Replace the formatting element in the list by the new one, at the bookmark.
  size_t oldIndex = listIndex(formattingElement);
  listInsert(bookmark, element);
  if (oldIndex >= bookmark) ++oldIndex;
  listErase(oldIndex);
  removeFromStack(formattingElement);
  size_t fb = open_.size();
  while (open_[fb - 1] != furthestBlock) --fb;
  open_.insert(open_.begin() + static_cast<ptrdiff_t>(fb), element);
  enteredStack(element);
}

}  // namespace quenby::html::detail
