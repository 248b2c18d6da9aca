// URL-valued attributes: parse, resolve against xml:base, normalise and serialise (uriparser).
#include <uriparser/Uri.h>

#include "feed/feed.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::feed {

namespace {

// Bytes that a URL may not hold as they are: controls, space, non-ASCII and the characters RFC
// 3986 excludes.
bool mustEscape(unsigned char c) {
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
         c == '`' || c == '{' || c == '|' || c == '}';
}

// Percent-encodes what must be escaped, so that such values are accepted: also a "%" that starts
// no escape, a second "#", and brackets outside an authority (where they would be an IP literal).
std::string escapeForParsing(std::string_view v) {
  size_t authorityStart = std::string_view::npos, authorityEnd = 0;
  size_t slashes = v.find("//");
  size_t firstDelimiter = v.find_first_of("/?#");
  if (slashes != std::string_view::npos && slashes == firstDelimiter) {
    authorityStart = slashes + 2;
    authorityEnd = v.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = v.size();
  }
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(v.size());
  bool seenHash = false;
  for (size_t i = 0; i < v.size(); ++i) {
    auto c = static_cast<unsigned char>(v[i]);
    bool inAuthority =
        authorityStart != std::string_view::npos && i >= authorityStart && i < authorityEnd;
    bool escape = mustEscape(c) ||
                  (c == '%' && !(i + 2 < v.size() && text::isAsciiHexDigit(v[i + 1]) &&
                                 text::isAsciiHexDigit(v[i + 2]))) ||
                  (c == '#' && seenHash) || ((c == '[' || c == ']') && !inAuthority);
    if (c == '#') seenHash = true;
    if (escape) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string toString(const UriUriA& uri) {
  int chars = 0;
  if (uriToStringCharsRequiredA(&uri, &chars) != URI_SUCCESS) return {};
  std::string out(static_cast<size_t>(chars) + 1, '\0');
  if (uriToStringA(out.data(), &uri, chars + 1, nullptr) != URI_SUCCESS) return {};
  out.resize(static_cast<size_t>(chars));
  return out;
}

// The value in double quotes with quotes, backslashes and control characters escaped, so that
// the message stays one line.
std::string quoted(std::string_view value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

urlResult parseFailure(std::string_view value, std::string_view reason) {
  urlResult r;
  r.ok = false;
  r.error = "parse " + quoted(value) + ": " + std::string(reason);
  return r;
}

// Owns a parsed URI and the text it points into for the length of a scope.
struct parsedUri {
  std::string text;
  UriUriA uri{};
  bool ok = false;
  const char* errorPos = nullptr;
  explicit parsedUri(std::string s) : text(std::move(s)) {
    ok = uriParseSingleUriA(&uri, text.c_str(), &errorPos) == URI_SUCCESS;
  }
  ~parsedUri() { uriFreeUriMembersA(&uri); }
  parsedUri(const parsedUri&) = delete;
  parsedUri& operator=(const parsedUri&) = delete;
};

}  // namespace

urlResult resolveUrl(std::string_view value, std::string_view base) {
  parsedUri ref(escapeForParsing(text::trimWhiteSpace(value)));
  if (!ref.ok) {
    size_t at = ref.errorPos ? static_cast<size_t>(ref.errorPos - ref.text.c_str()) : 0;
    std::string reason = "invalid URL";
    if (at < ref.text.size()) {
      reason += " at ";
      reason += quoted(ref.text.substr(at, 8));
    } else {
      reason += " (cut off)";
    }
    return parseFailure(value, reason);
  }
  UriUriA resolved{};
  bool haveResolved = false;
  // A base that is itself no absolute URL cannot be resolved against; the reference stays.
  parsedUri baseUri(base.empty() ? std::string() : escapeForParsing(text::trimWhiteSpace(base)));
  if (!base.empty() && baseUri.ok && baseUri.uri.scheme.first) {
    haveResolved = uriAddBaseUriA(&resolved, &ref.uri, &baseUri.uri) == URI_SUCCESS;
    if (!haveResolved) uriFreeUriMembersA(&resolved);
  }
  UriUriA& uri = haveResolved ? resolved : ref.uri;
  const unsigned dirty = uriNormalizeSyntaxMaskRequiredA(&uri);
  if (dirty != URI_NORMALIZED) uriNormalizeSyntaxExA(&uri, dirty);
  urlResult r;
  r.url = toString(uri);
  if (haveResolved) uriFreeUriMembersA(&resolved);
  return r;
}

}  // namespace quenby::feed
