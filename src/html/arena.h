// The bump allocator that owns a document's nodes, attributes and decoded strings. Internal to
// the html module. Everything it hands out is trivially destructible and dies with the arena.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace quenby::html {

struct Arena {
  std::vector<std::unique_ptr<char[]>> blocks;
  char* cursor = nullptr;
  size_t left = 0;
  size_t nextBlockSize = 16 * 1024;

  void* allocate(size_t size, size_t align) {
    size_t pad = (align - reinterpret_cast<uintptr_t>(cursor) % align) % align;
    if (pad + size > left) {
      // Blocks grow so that a large document needs few of them, but stay small enough that
      // the unused tail of the last one is a small share of the document.
      size_t blockSize = nextBlockSize;
      if (nextBlockSize < 1024 * 1024) nextBlockSize *= 2;
      if (size + align > blockSize) blockSize = size + align;
      blocks.emplace_back(new char[blockSize]);
      cursor = blocks.back().get();
      left = blockSize;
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
};

}  // namespace quenby::html
