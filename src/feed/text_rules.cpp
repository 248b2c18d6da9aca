// The text rules that shape titles, links and categories from element content as written.
#include <optional>

#include "feed/feed.h"
#include "html/html.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::feed {

namespace {

constexpr std::string_view cdataOpen = "<![CDATA[";
constexpr std::string_view cdataClose = "]]>";

// What the reference between "&" and ";" (name without either) stands for, appended to out;
// false when it is no reference.
bool appendReference(std::string_view name, std::string& out) {
  if (name.empty()) return false;
  if (name[0] != '#') {
    std::string key(name);
    key += ';';
    std::optional<std::string_view> chars = html::namedReference(key);
    if (!chars) return false;
    out += *chars;
    return true;
  }
  std::string_view digits = name.substr(1);
  bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (char c : digits) {
    const int d = hex ? text::hexDigitValue(c) : (text::isAsciiDigit(c) ? c - '0' : -1);
    if (d < 0) return false;
    // Past the last code point the value only has to stay out of range.
    if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  text::appendUtf8(out, html::numericReferenceValue(value));
  return true;
}

bool isBase64Char(char c) {
  return text::isAsciiAlphanumeric(c) || c == '+' || c == '/';
}

int base64Value(char c) {
  if (text::isAsciiUpper(c)) return c - 'A';
  if (text::isAsciiLower(c)) return c - 'a' + 26;
  if (text::isAsciiDigit(c)) return c - '0' + 52;
  return c == '+' ? 62 : 63;
}

// Standard Base64 with padding; false when s is not valid Base64.
bool decodeBase64(std::string_view s, std::string& out) {
  if (s.size() % 4 != 0) return false;
  size_t pad = 0;
  if (!s.empty() && s.back() == '=') ++pad;
  if (s.size() >= 2 && s[s.size() - 2] == '=') ++pad;
  for (size_t i = 0; i + pad < s.size(); ++i) {
    if (!isBase64Char(s[i])) return false;
  }
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i + pad < s.size(); ++i) {
    acc = (acc << 6) | static_cast<uint32_t>(base64Value(s[i]));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

size_t countElements(const html::Node* parent, const html::Node** only) {
  size_t n = 0;
  for (const html::Node* c = firstChildOf(parent); c; c = nextSiblingOf(c)) {
    if (c->kind == html::NodeKind::element) {
      ++n;
      *only = c;
    }
  }
  return n;
}

// A fragment whose body is one div element stands for the div's content.
std::string wrapperStep(std::string_view content) {
  html::Document doc = html::parseFragment(content, "body");
  if (!doc.root) return std::string(content);
  const html::Node* only = nullptr;
  if (countElements(doc.root, &only) != 1 || !html::isHtmlElement(only, "div"))
    return std::string(content);
  return html::serializeInner(only);
}

// Relative URLs in the HTML resolved against the xml:base in effect.
std::string baseStep(std::string_view markup, std::string_view base) {
  if (base.empty()) return std::string(markup);
  html::Document doc = html::parseFragment(markup, "body");
  if (!doc.root) return std::string(markup);
  for (html::Node* node = doc.root; node != nullptr; node = html::nextInSubtree(node, doc.root)) {
    if (node->kind == html::NodeKind::element) {
      const std::span<const html::Attribute> attributes = attributesOf(node);
      for (size_t i = 0; i < attributes.size(); ++i) {
        const html::Attribute& a = attributes[i];
        if (a.ns != html::AttributeNamespace::none || (a.name != "href" && a.name != "src"))
          continue;
        urlResult u = resolveUrl(a.value, base);
        if (!u.ok) continue;  // markup inside a title is not worth failing the feed for
        html::setAttributeValue(doc, node, i, u.url);
      }
    }
  }
  return html::serializeInner(doc.root);
}

}  // namespace

std::string referenceRule(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (;;) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out += s.substr(i);
      break;
    }
    out += s.substr(i, amp - i);
    size_t semi = s.find(';', amp + 1);
    if (semi == std::string_view::npos) {
      out += s.substr(amp);
      break;
    }
    std::string_view name = s.substr(amp + 1, semi - amp - 1);
    if (name.find(' ') != std::string_view::npos) {
      // An ampersand that is plainly text ("Tom & Jerry") ends the decoding for good.
      out += s.substr(amp);
      break;
    }
    if (!appendReference(name, out)) out += s.substr(amp, semi - amp + 1);
    i = semi + 1;
  }
  return out;
}

std::string cdataRule(std::string_view s) {
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t open = s.find(cdataOpen, pos);
    size_t close = open == std::string_view::npos ? open : s.find(cdataClose, open);
    if (close == std::string_view::npos) {
      out += referenceRule(s.substr(pos));
      break;
    }
    size_t contentStart = open + cdataOpen.size();
    out += s.substr(contentStart, close - contentStart);
    pos = close + cdataClose.size();
  }
  return out;
}

std::string plainText(std::string_view content) {
  std::string_view t = text::trimWhiteSpace(content);
  if (t.find(cdataOpen) != std::string_view::npos) return cdataRule(t);
  return referenceRule(t);
}

std::string atomText(std::string_view content, std::string_view type, std::string_view mode,
                     std::string_view base) {
  content = text::trimWhiteSpace(content);
  const bool isXhtml = type.find("xhtml") != std::string_view::npos;
  if (content.find(cdataOpen) != std::string_view::npos) {
    std::string out = cdataRule(content);
    return (type == "html" || isXhtml) ? baseStep(out, base) : out;
  }
  if (type == "text" || type.starts_with("text/") || (type.empty() && mode.empty()))
    return referenceRule(content);
  if (isXhtml) return baseStep(wrapperStep(content), base);
  if (type == "html") return baseStep(referenceRule(wrapperStep(content)), base);
  // Bytes that are not UTF-8 text would reach the listing as garbage; such content stays as
  // written.
  std::string decoded;
  if (decodeBase64(content, decoded) && text::isValidUtf8(decoded)) return decoded;
  return std::string(content);
}

}  // namespace quenby::feed
