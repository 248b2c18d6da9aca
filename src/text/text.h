// UTF-8 decoding and encoding, Unicode simple case mapping and the character properties the
// program tests (White_Space, general categories P and Nd). Pure functions over UTF-8 text;
// no locale is consulted. Display widths belong to the table module, not here; ASCII sets and
// case, byte by byte, are in text/ascii.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenby::text {

inline constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes the character at s[pos] and advances pos past it. A byte that does not start a
// valid, shortest-form sequence of a scalar value yields U+FFFD and advances pos by one byte
// only, so each invalid byte becomes one replacement character. pos must be < s.size().
char32_t decodeUtf8(std::string_view s, size_t& pos);

// Appends the UTF-8 form of c; surrogates and values above U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t c);

// True when s is well-formed UTF-8 (no surrogates, no overlong forms).
bool isValidUtf8(std::string_view s);

// Every character replaced by its simple lower-case (upper-case) mapping; characters without
// one stay. Invalid bytes become U+FFFD. One character always maps to one character.
std::string toLowerSimple(std::string_view s);
std::string toUpperSimple(std::string_view s);
char32_t toLowerSimple(char32_t c);
char32_t toUpperSimple(char32_t c);

// The Unicode White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isWhiteSpace(char32_t c);
// General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool isPunctuation(char32_t c);
// General category Nd.
bool isDecimalDigit(char32_t c);

// s without the White_Space characters at both ends (or at one end). Invalid bytes are not
// white space and stop the trimming.
std::string_view trimWhiteSpace(std::string_view s);
std::string_view trimWhiteSpaceStart(std::string_view s);
std::string_view trimWhiteSpaceEnd(std::string_view s);
// True when s is empty or made of White_Space characters only.
bool isBlank(std::string_view s);

// The first and the last character of s (U+FFFD for an invalid byte there); s must not be empty.
char32_t firstCharacter(std::string_view s);
char32_t lastCharacter(std::string_view s);

// The controls that showControls leaves as they are; every other one is made visible.
struct keptControls {
  bool tab = false;
  bool lineFeed = false;
  bool carriageReturn = false;
  bool sgr = false;  // an ESC that opens a colour or style sequence: ESC "[", digits, ";", ":", "m"
};

// The sequence that ends every colour and style set before it (SGR 0), for a terminal that must
// not keep a look that text from elsewhere chose.
inline constexpr std::string_view styleReset = "\x1b[0m";

// True when showControls(s, kept) would change s.
bool hasHiddenControls(std::string_view s, keptControls kept);
// s with its control characters written as "\x" and two lower-case hex digits of their value,
// so that text from elsewhere can neither move a terminal's cursor, set its title or clipboard,
// nor split a line: the C0 controls, DEL, the C1 controls U+0080 to U+009F and the stray bytes
// 0x80 to 0x9F (C1 controls to a terminal that reads eight-bit codes), except those kept. ESC
// [ 2 J becomes "\x1b[2J"; everything else is copied, invalid UTF-8 included.
std::string showControls(std::string_view s, keptControls kept);
// The same as a view: of s itself when nothing changes, else of storage, which holds the text.
std::string_view showControls(std::string_view s, keptControls kept, std::string& storage);

}  // namespace quenby::text
