// The bump allocator that owns a document's nodes, attributes and decoded strings. Internal to
// the html module. Everything it hands out is trivially destructible and dies with the arena.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"

namespace quenby::html {

// A doctype node with the identifiers only doctypes have.
struct DoctypeNode : Node {
  std::string_view publicId;
  std::string_view systemId;
};

struct Arena {
  struct Block {
    char* data;
    size_t size;
    char* mapping;  // the whole mapping of a mapped block, nullptr for a heap block
    size_t mappedSize;
  };
  std::vector<Block> blocks;
  char* cursor = nullptr;
  size_t left = 0;
  size_t nextBlockSize = 16 * 1024;
  std::string ownedInput;  // the input of parseOwnedDocument, when it is parsed where it is

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Block& b : blocks) release(b);
  }

  // Makes the next block hold at least size bytes, its first hugeBytes (rounded down to whole
  // huge pages) backed by transparent huge pages. Large blocks are mapped directly, so pages
  // never touched cost nothing; huge pages spare most page faults, but a partly used one
  // still counts whole, so callers ask for them only where they expect to fill them.
  void reserve(size_t size, size_t hugeBytes = 0) {
    Block b = acquire(size, hugeBytes);
    blocks.push_back(b);
    cursor = b.data;
    left = b.size;
  }

  void* allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
    if (pad + size > left) {
      // Blocks grow so that a large document needs few of them, but stay small enough that
      // the unused tail of the last one is a small share of the document.
      size_t blockSize = nextBlockSize;
      if (nextBlockSize < 4 * 1024 * 1024) nextBlockSize *= 2;
      if (size + align > blockSize) blockSize = size + align;
      reserve(blockSize);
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
  static constexpr size_t mapThreshold = 1024 * 1024;
  static constexpr size_t hugePage = 2 * 1024 * 1024;

  static Block acquire(size_t size, size_t hugeBytes = 0) {
    if (size < mapThreshold) return {static_cast<char*>(::operator new(size)), size, nullptr, 0};
    size = (size + 4095) / 4096 * 4096;
    size_t mapped = size + hugePage;  // room to start the block on a huge-page boundary
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    uintptr_t start = (reinterpret_cast<uintptr_t>(p) + hugePage - 1) / hugePage * hugePage;
    size_t huge = std::min(hugeBytes, size) / hugePage * hugePage;
    if (huge) madvise(reinterpret_cast<void*>(start), huge, MADV_HUGEPAGE);
    return {reinterpret_cast<char*>(start), size, static_cast<char*>(p), mapped};
  }
  static void release(const Block& b) {
    if (b.mapping)
      munmap(b.mapping, b.mappedSize);
    else
      ::operator delete(b.data);
  }
};

}  // namespace quenby::html
