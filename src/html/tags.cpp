#include "html/tags.h"

#include <algorithm>
#include <array>

namespace quenby::html::detail {

namespace {

constexpr size_t tagCount = static_cast<size_t>(Tag::count);

// Open addressing over a hash of the name's length and bytes; built at compile time, so a
// lookup is a hash, usually one probe and one comparison.
constexpr size_t tableSize = 512;

constexpr uint32_t hashName(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

constexpr std::array<uint16_t, tableSize> buildTable() {
  std::array<uint16_t, tableSize> table{};
  for (size_t id = 1; id < tagCount; ++id) {
    size_t slot = hashName(tagNames[id]) % tableSize;
    while (table[slot] != 0) slot = (slot + 1) % tableSize;
    table[slot] = static_cast<uint16_t>(id);
  }
  return table;
}

constexpr std::array<uint16_t, tableSize> tagTable = buildTable();

}  // namespace

Tag lookupTag(std::string_view lowerName) {
  if (lowerName.empty() || lowerName.size() > 15) return Tag::unknown;
  size_t slot = hashName(lowerName) % tableSize;
  while (uint16_t id = tagTable[slot]) {
    if (tagNames[id] == lowerName) return static_cast<Tag>(id);
    slot = (slot + 1) % tableSize;
  }
  return Tag::unknown;
}

}  // namespace quenby::html::detail
