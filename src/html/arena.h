// The memory of a document: its input, its nodes in segments that never move, and a bump
// allocator over segments of bytes for attributes and strings. Internal to the html module.
// Everything it hands out is trivially destructible and dies with the arena, or when the arena
// is reset for another document, which then reuses the same memory instead of touching new
// pages. Segments come from the heap, whose pages cost nothing until they are written and
// which hands freed ones to the next document of the process.
#pragma once

#include <bitset>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "html/html.h"

namespace quenby::html {

struct Arena {
  detail::SegmentTable table;  // segments of nodes and bytes; null until first used
  unsigned current = 0;        // the byte segment the cursor is in
  char* cursor = nullptr;
  size_t left = 0;
  Node* nextNode = nullptr;  // where the node after the last one made goes
  uint32_t segmentEnd = 0;   // the first index past nextNode's segment
  std::string ownedInput;    // the document's input, normalized
  // The tags of the elements made since the arena was made or reset, whether or not they stand
  // in the tree now.
  std::bitset<static_cast<size_t>(Tag::count)> tagsMade;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (char* segment : table.bytes) ::operator delete(segment);
    for (Node* segment : table.segments)
      if (segment)
        ::operator delete(reinterpret_cast<char*>(segment) - sizeof(detail::SegmentHeader));
  }

  // Forgets every node and string but keeps the memory, for the next document to fill.
  void reset() {
    std::string().swap(ownedInput);
    table.source = nullptr;
    table.sourceBytes = 0;
    current = 0;
    cursor = table.bytes[0];
    left = table.bytes[0] ? byteSegmentSize(0) : 0;
    nextNode = nullptr;
    segmentEnd = 0;
    tagsMade.reset();
  }

  // The document's input, which node offsets count from (the arena's bytes come after it).
  void setSource(std::string_view source) {
    if (source.size() >= 0x80000000u) throw std::bad_alloc();  // offsets must reach past it
    table.source = source.data();
    table.sourceBytes = static_cast<uint32_t>(source.size());
  }

  // The storage of the node with that index; nodes are made in the order of their indices,
  // from 0 after the arena is made or reset.
  Node* node(uint32_t index) {
    if (index >= segmentEnd || index == 0) {
      const unsigned s = detail::segmentOf(index);
      if (!table.segments[s]) {
        char* p = static_cast<char*>(::operator new(segmentBytes(s)));
        new (p) detail::SegmentHeader{&table, 0};
        table.segments[s] = reinterpret_cast<Node*>(p + sizeof(detail::SegmentHeader));
      }
      nextNode = table.segments[s] + (index - detail::segmentStart(s));
      segmentEnd = detail::segmentStart(s + 1);
    }
    return new (nextNode++) Node();
  }

  void* allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
    if (!cursor || pad + size > left) {
      // The next segment that holds it; each is twice the one before, so few are needed.
      unsigned s = cursor ? current + 1 : current;
      while (s < detail::maxByteSegments && byteSegmentSize(s) < size + align) ++s;
      // Offsets are 32 bits and count the input first.
      if (s >= detail::maxByteSegments ||
          uint64_t{table.sourceBytes} + detail::byteSegmentStart(s) + byteSegmentSize(s) >
              uint64_t{1} << 32)
        throw std::bad_alloc();
      if (!table.bytes[s]) table.bytes[s] = static_cast<char*>(::operator new(byteSegmentSize(s)));
      current = s;
      cursor = table.bytes[s];
      left = byteSegmentSize(s);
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

  // The offset of p in the document's bytes (see detail::SegmentTable) when p lies in the input
  // or in one of the arena's segments, nullopt when it lies elsewhere or is null. The segment of
  // the cursor is tried first, then the ones before it: memory just handed out is found at once.
  std::optional<uint32_t> find(const void* p) const {
    const char* c = static_cast<const char*>(p);
    if (!c) return std::nullopt;
    if (c >= table.source && c <= table.source + table.sourceBytes)
      return static_cast<uint32_t>(c - table.source);
    for (unsigned s = current + 1; s-- > 0;)
      if (holds(s, c)) return offsetIn(s, c);
    for (unsigned s = current + 1; s < detail::maxByteSegments; ++s)
      if (holds(s, c)) return offsetIn(s, c);
    return std::nullopt;
  }

  // The offset of p, which lies in the input or in one of the arena's segments; 0 for null.
  // Any other pointer is a fault of the caller's: its offset would make the node read whatever
  // the input holds there (as attributes: as pointers), so the dev build asserts and a release
  // build stops.
  uint32_t offsetOf(const void* p) const {
    const std::optional<uint32_t> offset = find(p);
    if (!offset && p) {
      assert(!"a pointer outside the document's memory");
      std::abort();
    }
    return offset.value_or(0);
  }

 private:
  bool holds(unsigned s, const char* c) const {
    return table.bytes[s] && c >= table.bytes[s] && c <= table.bytes[s] + byteSegmentSize(s);
  }
  uint32_t offsetIn(unsigned s, const char* c) const {
    return table.sourceBytes + detail::byteSegmentStart(s) +
           static_cast<uint32_t>(c - table.bytes[s]);
  }
  static size_t segmentBytes(unsigned s) {
    return sizeof(detail::SegmentHeader) +
           sizeof(Node) * (size_t{1} << (s + detail::firstSegmentShift));
  }
  static size_t byteSegmentSize(unsigned s) {
    return size_t{1} << (s + detail::firstByteSegmentShift);
  }
};

}  // namespace quenby::html
