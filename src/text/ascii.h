// ASCII character sets and case for the formats whose syntax is ASCII (HTML, XML, JSON, HTTP,
// URLs), byte by byte: a byte of 0x80 or above is in no set and has no case. Part of the text
// module. The formats disagree on white space, so each white-space set is named after the
// format that defines it and is never used for another.
#pragma once

#include <string_view>

namespace quenby::text {

// HTML white space, which the other WHATWG standards (Encoding, URL) share: tab, line feed,
// form feed, carriage return and space. Not vertical tab.
constexpr bool isHtmlSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r' && c != '\v');
}

// XML white space (the S production): space, tab, carriage return and line feed; a form feed is
// not even a character of XML.
constexpr bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// JSON white space, between tokens: space, tab, line feed and carriage return (XML's four).
constexpr bool isJsonSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The ASCII characters of Unicode's White_Space property (text::isWhiteSpace below 0x80): HTML
// white space and vertical tab. White space in the text of a document, as the Markdown converter
// reads it, as opposed to the white space of a format's syntax.
constexpr bool isAsciiWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool isAsciiLower(char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool isAsciiAlpha(char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool isAsciiAlphanumeric(char c) {
  return isAsciiAlpha(c) || isAsciiDigit(c);
}
// 0-9, a-f and A-F.
constexpr bool isAsciiHexDigit(char c) {
  return isAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// The value of a hex digit (0 to 15), or -1 for any other byte.
constexpr int hexDigitValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// c with A-Z lowered; every other byte as it is.
constexpr char toAsciiLower(char c) {
  return isAsciiUpper(c) ? static_cast<char>(c + 0x20) : c;
}

// True when a and b are the same once A-Z are lowered in both.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toAsciiLower(a[i]) != toAsciiLower(b[i])) return false;
  return true;
}

// True when s begins with prefix once A-Z are lowered in both.
constexpr bool startsWithIgnoringAsciiCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace quenby::text
