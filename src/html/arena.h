// The memory of a document: its nodes, in segments that never move, and a bump allocator for
// attributes and strings. Internal to the html module. Everything it hands out is trivially
// destructible and dies with the arena, or when the arena is reset for another document, which
// then reuses the same memory instead of touching new pages. Blocks and segments come from the
// heap, whose pages cost nothing until they are written and which hands freed ones to the next
// document of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"

namespace quenby::html {

struct Arena {
  struct Block {
    char* data;
    size_t size;
  };
  std::vector<Block> blocks;  // for attributes and strings, in the order they are used
  size_t current = 0;         // the block the cursor is in (blocks.size() when none)
  char* cursor = nullptr;
  size_t left = 0;
  size_t nextBlockSize = 16 * 1024;
  detail::SegmentTable nodes;  // nodes.segments[s] is null until a node of segment s is made
  Node* nextNode = nullptr;    // where the node after the last one made goes
  uint32_t segmentEnd = 0;     // the first index past nextNode's segment
  std::string ownedInput;      // the input of parseOwnedDocument, when it is parsed where it is

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Block& b : blocks) ::operator delete(b.data);
    for (Node* segment : nodes.segments)
      if (segment)
        ::operator delete(reinterpret_cast<char*>(segment) - sizeof(detail::SegmentHeader));
  }

  // Forgets every node and string but keeps the memory, for the next document to fill.
  void reset() {
    std::string().swap(ownedInput);
    current = 0;
    cursor = blocks.empty() ? nullptr : blocks[0].data;
    left = blocks.empty() ? 0 : blocks[0].size;
  }

  // The storage of the node with that index; nodes are made in the order of their indices,
  // from 0 after the arena is made or reset.
  Node* node(uint32_t index) {
    if (index >= segmentEnd || index == 0) {
      const unsigned s = detail::segmentOf(index);
      if (!nodes.segments[s]) {
        const size_t size = segmentBytes(s);
        char* p = static_cast<char*>(::operator new(size));
        new (p) detail::SegmentHeader{&nodes, 0};
        nodes.segments[s] = reinterpret_cast<Node*>(p + sizeof(detail::SegmentHeader));
      }
      nextNode = nodes.segments[s] + (index - detail::segmentStart(s));
      segmentEnd = detail::segmentStart(s + 1);
    }
    return new (nextNode++) Node();
  }

  void* allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
    while (pad + size > left) {
      // The blocks of an earlier document come first; then blocks grow so that a large
      // document needs few of them, but stay small enough that the unused tail of the last
      // one is a small share of the document.
      if (current < blocks.size()) ++current;
      if (current == blocks.size()) {
        size_t blockSize = nextBlockSize;
        if (nextBlockSize < 4 * 1024 * 1024) nextBlockSize *= 2;
        if (size + align > blockSize) blockSize = size + align;
        blocks.push_back({static_cast<char*>(::operator new(blockSize)), blockSize});
      }
      cursor = blocks[current].data;
      left = blocks[current].size;
      pad = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
    }
    char* result = cursor + pad;
    cursor += pad + size;
    left -= pad + size;
    return result;
  }

  template <typename T>
  T* make() {
    return new (allocate(sizeof(T), alignof(T))) T();
  }

  template <typename T>
  T* makeArray(size_t count) {
    if (count == 0) return nullptr;
    T* result = static_cast<T*>(allocate(sizeof(T) * count, alignof(T)));
    for (size_t i = 0; i < count; ++i) new (result + i) T();
    return result;
  }

  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

 private:
  static size_t segmentBytes(unsigned s) {
    return sizeof(detail::SegmentHeader) +
           sizeof(Node) * (size_t{1} << (s + detail::firstSegmentShift));
  }
};

}  // namespace quenby::html
