// Changing a tree: the links and data the tree builder sets and the parser's marks on nodes,
// for the builder and the module's few public edits (moveAfter, setAttributeValue). Internal to
// the html module; html.h shows how a tree is read, and nothing outside the module changes one
// but through those public edits.
#pragma once

#include <cstdint>

#include "html/html.h"

namespace quenby::html::detail {

struct NodeEdit : NodeAccess {
  static constexpr uint32_t building = 0xFFFFFFFF;  // size_ of a text whose characters grow

  // The parser's marks: the node is on its stack of open elements, in its list of formatting
  // elements.
  static constexpr uint32_t onStack = 0x80000000, inList = 0x40000000;
  static_assert((onStack | inList) == ~indexMask);
  static bool marked(const Node* n, uint32_t flag) { return (n->index_ & flag) != 0; }
  static void mark(Node* n, uint32_t flag) { n->index_ |= flag; }
  static void unmark(Node* n, uint32_t flag) { n->index_ &= ~flag; }

  // Changing the tree: offsets come from the arena (Arena::offsetOf).
  static void setIndex(Node* n, uint32_t index) { n->index_ = index; }  // clears the marks
  static void setParent(Node* n, const Node* p) { n->parent_ = p ? id(p) : noNode; }
  static void setData(Node* n, uint32_t offset, uint32_t size) {
    n->data_ = offset;
    n->size_ = size;
  }
  static uint32_t size(const Node* n) { return n->size_; }
  static uint32_t offset(const Node* n) { return n->data_; }
  static Attribute* mutableAttributes(Node* n) { return const_cast<Attribute*>(attributeArray(n)); }
  static Node* mutableAt(const Node* from, uint32_t to) { return const_cast<Node*>(at(from, to)); }

  // Takes node out of its parent's children; nothing when it has no parent.
  static void detach(Node* node) {
    Node* p = mutableAt(node, node->parent_);
    if (!p) return;
    if (node->previousSibling_ == noNode) {  // not a child: a template's content fragment
      node->parent_ = noNode;
      return;
    }
    Node* first = mutableAt(p, p->firstChild_);
    Node* last = mutableAt(first, first->previousSibling_);
    Node* next = mutableAt(node, node->nextSibling_);
    if (node == first) {
      p->firstChild_ = node->nextSibling_;
      if (next) next->previousSibling_ = id(last);
    } else {
      Node* previous = mutableAt(node, node->previousSibling_);
      previous->nextSibling_ = node->nextSibling_;
      if (next)
        next->previousSibling_ = id(previous);
      else
        first->previousSibling_ = id(previous);  // node was the last
    }
    node->parent_ = node->previousSibling_ = node->nextSibling_ = noNode;
  }
  // Makes node (detached) a child of parent, before `before` (one of parent's children) or,
  // when that is null, after the last child.
  static void insertBefore(Node* parent, Node* node, Node* before) {
    node->parent_ = id(parent);
    Node* first = mutableAt(parent, parent->firstChild_);
    if (!first) {
      parent->firstChild_ = node->previousSibling_ = id(node);
      node->nextSibling_ = noNode;
      return;
    }
    if (!before) {
      Node* last = mutableAt(first, first->previousSibling_);
      last->nextSibling_ = id(node);
      node->previousSibling_ = id(last);
      node->nextSibling_ = noNode;
      first->previousSibling_ = id(node);
      return;
    }
    node->previousSibling_ = before->previousSibling_;
    node->nextSibling_ = id(before);
    if (before == first)
      parent->firstChild_ = id(node);
    else
      mutableAt(before, before->previousSibling_)->nextSibling_ = id(node);
    before->previousSibling_ = id(node);
  }
};

}  // namespace quenby::html::detail
