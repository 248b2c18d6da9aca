#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "html/html.h"
#include "html/tokenizer.h"
#include "text/ascii.h"

namespace quenby::html {

namespace {

struct ReferenceRow {
  uint16_t nameOffset;
  uint8_t nameLength;
  uint16_t valueOffset;
  uint8_t valueLength;
};

#include "html/entities.inc"

constexpr std::string_view rowName(const ReferenceRow& row) {
  return {referenceNames + row.nameOffset, row.nameLength};
}

std::string_view rowValue(const ReferenceRow& row) {
  return {referenceValues + row.valueOffset, row.valueLength};
}

// The rows by a hash of their names, in open addressing: a text holds tens of thousands of
// references (&amp; &lt; &gt; in code), and a search of the sorted rows took a dozen string
// comparisons for each, and more for the prefixes tried for a name without ';'.
constexpr size_t slotCount = 4096;  // a power of two, about half full
static_assert(std::size(referenceRows) < slotCount * 3 / 5);

constexpr uint32_t nameHash(std::string_view name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Each slot: the row's index + 1, or 0 for an empty slot.
constexpr std::array<uint16_t, slotCount> rowSlots = [] {
  std::array<uint16_t, slotCount> slots{};
  for (size_t row = 0; row < std::size(referenceRows); ++row) {
    size_t at = nameHash(rowName(referenceRows[row])) & (slotCount - 1);
    while (slots[at] != 0) at = (at + 1) & (slotCount - 1);
    slots[at] = static_cast<uint16_t>(row + 1);
  }
  return slots;
}();

const ReferenceRow* findRow(std::string_view name) {
  for (size_t at = nameHash(name) & (slotCount - 1); rowSlots[at] != 0;
       at = (at + 1) & (slotCount - 1)) {
    const ReferenceRow& row = referenceRows[rowSlots[at] - 1];
    if (rowName(row) == name) return &row;
  }
  return nullptr;
}

// windows-1252 characters for the numeric references 0x80-0x9F; 0 where the value stays.
constexpr char16_t c1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

std::optional<std::string_view> namedReference(std::string_view nameWithSemicolon) {
  if (const ReferenceRow* row = findRow(nameWithSemicolon)) return rowValue(*row);
  return std::nullopt;
}

char32_t numericReferenceValue(uint64_t value) {
  // Zero, surrogates and values past the Unicode range are settled first, so the final cast cannot
  // lose bits.
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  // 0x80 gives index 0 and so U+20AC; 0x81 finds 0 in the table and stays U+0081.
  if (value >= 0x80 && value <= 0x9F && c1Replacements[value - 0x80] != 0)
    return c1Replacements[value - 0x80];
  return static_cast<char32_t>(value);
}

namespace detail {

ReferenceMatch matchNamedReference(std::string_view text) {
  // text starts right after '&'. Names are ASCII letters and digits, with an optional ';'.
  size_t run = 0;
  while (run < text.size() && run < longestReferenceName && text::isAsciiAlphanumeric(text[run]))
    ++run;
  if (run < text.size() && text[run] == ';' && run + 1 <= longestReferenceName)
    if (const ReferenceRow* row = findRow(text.substr(0, run + 1)))
      return {run + 1, rowValue(*row)};
  // Only the legacy names without ';' can match a shorter prefix; the longest one wins.
  for (size_t length = std::min<size_t>(run, 6); length > 0; --length)
    if (const ReferenceRow* row = findRow(text.substr(0, length))) return {length, rowValue(*row)};
  return {0, {}};
}

}  // namespace detail

}  // namespace quenby::html
