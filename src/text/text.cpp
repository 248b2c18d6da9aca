/*
 * Reads, maps, trims and escapes UTF-8 text, with decodeUtf8 as the one decoder for everything
 * outside ASCII. That decoder moves its position on by at least one byte even on malformed input,
 * which is what lets the scanning loops end. Case mapping decodes a character, maps it and writes
 * it back through appendUtf8, while trimming only narrows a view of the caller's bytes.
 * hasHiddenControls and showControls both ask controlAt about each position, so the test and the
 * rewriting agree. No function keeps state between calls.
 */
#include "text/text.h"

#include <utf8proc.h>

#include "text/ascii.h"

namespace quenby::text {

char32_t decodeUtf8(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  size_t length = 0;
  char32_t c = 0;
  char32_t minimum = 0;
  // 0xC0 and 0xC1 are left out because they could only open overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return replacementCharacter;
  }
  // A sequence cut off by the end of s consumes only its lead byte, so the bytes after it are
  // decoded on their own. The check also keeps the loop below from reading past the end.
  if (pos + length > s.size()) {
    ++pos;
    return replacementCharacter;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return replacementCharacter;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 AF yields 0x2F, below 0x800. Surrogates and values
  // past the Unicode range pass the lead byte test and are caught only here.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return replacementCharacter;
  }
  pos += length;
  return c;
}

void appendUtf8(std::string& out, char32_t c) {
  // Must come before the length is chosen, so that a bad value is written as the three bytes of
  // U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isValidUtf8(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t start = pos;
    // A genuine U+FFFD in the text takes three bytes, so only a replacement that advanced by one
    // byte marks an error.
    if (decodeUtf8(s, pos) == replacementCharacter && pos == start + 1) return false;
  }
  return true;
}

char32_t toLowerSimple(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t toUpperSimple(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // utf8proc maps the sharp s to the capital sharp s, which is not in the character database's
  // simple upper-case mapping; every other mapping of it is the simple one.
  if (c == 0xDF) return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

namespace {

template <typename Map>
std::string mapCharacters(std::string_view s, Map map) {
  std::string out;
  // Only a first estimate: a stray byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {  // ASCII runs dominate feed titles; skip the decoder for them
      // The cast to one byte holds only while map keeps ASCII within ASCII, as both case mappings
      // here do.
      out.push_back(static_cast<char>(map(b)));
      ++pos;
      continue;
    }
    appendUtf8(out, map(decodeUtf8(s, pos)));
  }
  return out;
}

}  // namespace

std::string toLowerSimple(std::string_view s) {
  return mapCharacters(s, [](char32_t c) { return toLowerSimple(c); });
}

std::string toUpperSimple(std::string_view s) {
  return mapCharacters(s, [](char32_t c) { return toUpperSimple(c); });
}

bool isWhiteSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isPunctuation(char32_t c) {
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
      return true;
    default:
      return false;
  }
}

bool isDecimalDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (c > 0x10FFFF) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

namespace {

// Length in bytes of the white space character ending at s[end - 1], or 0.
size_t whiteSpaceEndingAt(std::string_view s, size_t end) {
  // Three bytes are enough, since the longest white space characters, such as U+3000, take three.
  for (size_t length = 1; length <= 3 && length <= end; ++length) {
    const unsigned char b = static_cast<unsigned char>(s[end - length]);
    if (length == 1 && b < 0x80) return isWhiteSpace(b) ? 1 : 0;
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t pos = end - length;
    const char32_t c = decodeUtf8(s, pos);
    // The character must end exactly at end. For the bytes 20 80 the search reaches the space, but
    // it decodes to one byte, so the stray 80 is not trimmed.
    return (pos == end && isWhiteSpace(c)) ? length : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimWhiteSpaceStart(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t next = pos;
    if (!isWhiteSpace(decodeUtf8(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view trimWhiteSpaceEnd(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    const size_t length = whiteSpaceEndingAt(s, end);
    if (length == 0) break;
    end -= length;
  }
  return s.substr(0, end);
}

std::string_view trimWhiteSpace(std::string_view s) {
  return trimWhiteSpaceEnd(trimWhiteSpaceStart(s));
}

bool isBlank(std::string_view s) {
  return trimWhiteSpaceStart(s).empty();
}

char32_t firstCharacter(std::string_view s) {
  size_t pos = 0;
  return decodeUtf8(s, pos);
}

char32_t lastCharacter(std::string_view s) {
  // An empty s would wrap this subtraction round, hence the precondition.
  size_t start = s.size() - 1;
  // Goes back over at most three continuation bytes, the most a valid character has.
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  size_t pos = start;
  const char32_t c = decodeUtf8(s, pos);
  // For "A" followed by a stray 80, decoding starts at the A and stops short of the end, so the
  // last byte counts as invalid.
  return pos == s.size() ? c : replacementCharacter;
}

namespace {

// The length of the colour or style sequence at s[pos] (ESC "[" parameters "m"), or 0.
size_t sgrLength(std::string_view s, size_t pos) {
  // The caller has already found ESC at pos; only the bracket is tested here.
  if (pos + 1 >= s.size() || s[pos + 1] != '[') return 0;
  for (size_t i = pos + 2; i < s.size(); ++i) {
    const char c = s[i];
    if (c == 'm') return i + 1 - pos;
    // Any other byte, such as the J of ESC [ 2 J, disqualifies the sequence, and its ESC is then
    // escaped.
    if (!(isAsciiDigit(c) || c == ';' || c == ':')) return 0;
  }
  return 0;
}

// The length of the control at s[pos] that must be made visible, and its value; length 0 for
// a character that is copied (its own length in skip).
struct hiddenControl {
  size_t length = 0;
  unsigned value = 0;
  // Read only when length is 0; the default makes an empty result mean "copy one byte".
  size_t skip = 1;
};

// Classifies what starts at pos, which must be at a character boundary. One of length and skip is
// always at least 1, so callers move forward.
hiddenControl controlAt(std::string_view s, size_t pos, keptControls kept) {
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b >= 0x20 && b < 0x7F) return {};
  if (b < 0x80) {
    const bool keep = (b == '\t' && kept.tab) || (b == '\n' && kept.lineFeed) ||
                      (b == '\r' && kept.carriageReturn);
    if (keep) return {};
    if (b == 0x1B && kept.sgr) {
      // The whole sequence is skipped at once: ESC [ 3 1 m gives a skip of 5.
      if (const size_t length = sgrLength(s, pos); length > 0) return {0, 0, length};
    }
    return {1, b, 1};
  }
  size_t next = pos;
  const char32_t c = decodeUtf8(s, next);
  // A valid character beyond ASCII takes at least two bytes, so an advance of one means an invalid
  // byte.
  if (next == pos + 1) {  // a stray byte
    if (b <= 0x9F) return {1, b, 1};
    return {};
  }
  // An encoded C1 control is replaced as a whole: C2 9B and a stray 9B both come out as \x9b.
  if (c <= 0x9F) return {next - pos, static_cast<unsigned>(c), next - pos};
  return {0, 0, next - pos};
}

}  // namespace

bool hasHiddenControls(std::string_view s, keptControls kept) {
  for (size_t pos = 0; pos < s.size();) {
    const hiddenControl h = controlAt(s, pos, kept);
    if (h.length > 0) return true;
    pos += h.skip;
  }
  return false;
}

std::string showControls(std::string_view s, keptControls kept) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const hiddenControl h = controlAt(s, pos, kept);
    if (h.length == 0) {
      out.append(s.substr(pos, h.skip));
      pos += h.skip;
      continue;
    }
    out += "\\x";
    // Values never exceed 0x9F, so two digits suffice; 0x1B gives 1 and b.
    out += digits[h.value >> 4];
    out += digits[h.value & 15];
    pos += h.length;
  }
  return out;
}

std::string_view showControls(std::string_view s, keptControls kept, std::string& storage) {
  // storage is left untouched here; otherwise the returned view is valid only while storage lives
  // unchanged.
  if (!hasHiddenControls(s, kept)) return s;
  storage = showControls(s, kept);
  return storage;
}

}  // namespace quenby::text
