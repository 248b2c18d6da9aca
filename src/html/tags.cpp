#include "html/tags.h"

#include <array>
#include <cstring>

namespace quenby::html {

namespace {

constexpr size_t tagCount = static_cast<size_t>(Tag::count);

// Names of up to 15 bytes, zero-padded to two 64-bit words, in an open-addressing table built
// at compile time: a lookup is one hash and, usually, one comparison of two words.
struct Entry {
  uint64_t low = 0;
  uint64_t high = 0;
  uint16_t id = 0;
};

constexpr size_t tableSize = 512;

constexpr uint64_t word(std::string_view name, size_t offset) {
  uint64_t w = 0;
  for (size_t i = 0; i < 8 && offset + i < name.size(); ++i)
    w |= static_cast<uint64_t>(static_cast<unsigned char>(name[offset + i])) << (8 * i);
  return w;
}

constexpr size_t slotOf(uint64_t low, uint64_t high) {
  uint64_t h = low * 0x9E3779B97F4A7C15ull ^ (high + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h >> 40) % tableSize;
}

constexpr std::array<Entry, tableSize> buildTable() {
  std::array<Entry, tableSize> table{};
  for (size_t id = 1; id < tagCount; ++id) {
    uint64_t low = word(tagNames[id], 0), high = word(tagNames[id], 8);
    size_t slot = slotOf(low, high);
    while (table[slot].id != 0) slot = (slot + 1) % tableSize;
    table[slot] = {low, high, static_cast<uint16_t>(id)};
  }
  return table;
}

constexpr std::array<Entry, tableSize> tagTable = buildTable();

// The bytes of p[0, n) as a little-endian word, zero past n (n from 1 to 8), read without a byte
// outside them: two loads that overlap, whose shared bytes agree.
uint64_t wordOf(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    if (n == 8) return head | uint64_t{tail} << 32;
    return head | uint64_t{tail} << (8 * (n - 4));
  }
  const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])} << (8 * i); };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

}  // namespace

Tag lookupTag(std::string_view lowerName) {
  const size_t n = lowerName.size();
  if (n == 0 || n > 15) return Tag::unknown;
  const char* p = lowerName.data();
  uint64_t low, high = 0;
  if (n <= 8) {
    low = wordOf(p, n);
  } else {
    std::memcpy(&low, p, 8);
    high = wordOf(p + 8, n - 8);
  }
  // A name with a zero byte could collide with a shorter padded one; known names have none,
  // and the tokenizer never produces one (U+0000 becomes U+FFFD).
  for (size_t slot = slotOf(low, high);; slot = (slot + 1) % tableSize) {
    const Entry& e = tagTable[slot];
    if (e.id == 0) return Tag::unknown;
    if (e.low == low && e.high == high) return static_cast<Tag>(e.id);
  }
}

}  // namespace quenby::html
