/*
 * Splits a UTF-8 document held in memory into events, one for each call of next, which sends
 * markup to a read function by its first bytes and takes everything up to the next "<" as
 * character data. All functions work on one shared reader, and events hold views into its input,
 * so the input must outlive them. A construct is first delimited by scanning bytes and then passed
 * to validate, which also moves r.line forward. Closing an element is put off through pendingEnd
 * and pendingPop to the following call, so its frame and namespace bindings are still there while
 * the caller handles the end tag. References stay undecoded in the events; decodeText and
 * decodeAttribute resolve them on request.
 */
#include "xml/xml_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text/ascii.h"
#include "text/text.h"

namespace quenby::xml {

namespace {

// Byte classes for names: which bytes may start a name and which may continue one. Bytes of
// multi-byte characters are accepted in both and checked as UTF-8 afterwards.
enum : uint8_t { nameStart = 1, nameChar = 2 };

constexpr std::array<uint8_t, 256> makeNameTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = nameStart | nameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = nameStart | nameChar;
  for (int c = 0x80; c < 0x100; ++c) t[c] = nameStart | nameChar;
  // The colon counts as a name byte, so readName takes a qualified name in one piece and splitName
  // divides it later.
  t['_'] = t[':'] = nameStart | nameChar;
  // These may continue a name but not start one: "h1" is a name, "1h" is not.
  for (int c = '0'; c <= '9'; ++c) t[c] = nameChar;
  t['-'] = t['.'] = nameChar;
  return t;
}
constexpr std::array<uint8_t, 256> nameTable = makeNameTable();

std::string hex4(char32_t c) {
  char buf[16];
  snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// A line ends at a line feed, a carriage return and line feed, or a carriage return alone (the
// line breaks XML normalises).
bool endsLine(std::string_view input, size_t i) {
  return input[i] == '\n' || (input[i] == '\r' && (i + 1 == input.size() || input[i + 1] != '\n'));
}

// Counts from the start of the input instead of using r.line, because an error may lie inside a
// construct that validate has not yet counted. The cost is linear, but fail calls it for the first
// error only.
size_t lineAt(std::string_view input, size_t offset) {
  offset = std::min(offset, input.size());
  size_t line = 1;
  for (size_t i = 0; i < offset; ++i) line += endsLine(input, i);
  return line;
}

// Returns false so that callers can write "return fail(...)". Only the first error is recorded;
// r.failed then makes next refuse every later call.
bool fail(reader& r, size_t offset, std::string_view what) {
  if (!r.failed) {
    r.failed = true;
    r.errorOffset = offset;
    r.error = "XML syntax error on line " + std::to_string(lineAt(r.input, offset)) + ": ";
    r.error += what;
  }
  return false;
}

// Length of the well-formed UTF-8 sequence of a non-ASCII character at p[0] (at most n bytes
// available), or 0. Shortest forms only; no surrogates; nothing above U+10FFFF.
size_t utf8Length(const unsigned char* p, size_t n) {
  // Tests k < n before reading p[k], so a sequence cut off at the end is rejected without reading
  // past it.
  auto cont = [&](size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return k < n && p[k] >= lo && p[k] <= hi;
  };
  unsigned char c = p[0];
  // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
  // character.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // After 0xE0 a second byte below 0xA0 would encode something under U+0800, which has a shorter
    // form; after 0xED one above 0x9F would encode a surrogate, from U+D800 on.
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // F0 90 80 80 is U+10000, the first character that needs four bytes, and F4 8F BF BF is
    // U+10FFFF, the last one.
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Checks that input[from, to) holds only characters XML allows, in valid UTF-8, and counts its
// line breaks into r.line. Most feed text is printable ASCII, which is passed over eight bytes
// at a time.
bool validate(reader& r, size_t from, size_t to) {
  const auto* p = reinterpret_cast<const unsigned char*>(r.input.data());
  // Used to test eight bytes at once. Subtracting 0x20 sets the high bit of a byte below 0x20
  // (0x0A gives 0xEA, 0x41 gives 0x21), and "& ~w" ignores bytes whose high bit was set already. A
  // borrow can only come out of a byte below 0x20, so it never spoils a word that should pass. A
  // word that fails the test is not an error: the code below examines one character and then tries
  // the next eight bytes.
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  // Kept apart from r.line while scanning, so every way out of this function must add it to
  // r.line.
  size_t lines = 0;
  size_t i = from;
  while (i < to) {
    if (to - i >= 8) {
      uint64_t w;
      // The position need not be aligned for a uint64_t, hence the copy instead of a cast.
      memcpy(&w, p + i, 8);
      // No byte with the high bit set and none below 0x20.
      if (((w | ((w - ones * 0x20) & ~w)) & highs) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    if (c < 0x20) {
      if (c == '\n' || c == '\r') {
        // In "\r\n" the carriage return adds 0 and the line feed adds 1, so the pair counts as one
        // line.
        lines += endsLine(r.input, i);
      } else if (c != '\t') {
        r.line += lines;
        return fail(r, i, "illegal character code " + hex4(c));
      }
      ++i;
      continue;
    }
    size_t n = utf8Length(p + i, to - i);
    if (n == 0) {
      r.line += lines;
      return fail(r, i, "invalid UTF-8");
    }
    // EF BF BE and EF BF BF are well-formed UTF-8, so utf8Length accepts them, but XML does not
    // allow these two characters.
    if (n == 3 && c == 0xEF && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF)) {
      r.line += lines;
      return fail(
          r, i,
          p[i + 2] == 0xBE ? "illegal character code U+FFFE" : "illegal character code U+FFFF");
    }
    i += n;
  }
  r.line += lines;
  return true;
}

// Reads a name at r.pos; returns "" when none starts there.
std::string_view readName(reader& r) {
  // r.pos moves only on success, so a caller that gets "" can report the place where the name
  // should have started.
  size_t start = r.pos;
  const auto* p = reinterpret_cast<const unsigned char*>(r.input.data());
  if (start >= r.input.size() || !(nameTable[p[start]] & nameStart)) return {};
  size_t i = start + 1;
  while (i < r.input.size() && (nameTable[p[i]] & nameChar)) ++i;
  r.pos = i;
  return r.input.substr(start, i - start);
}

// Splits at the first colon: "a:b:c" gives "a" and "b:c". With a colon at either end, as in ":a"
// or "a:", the whole name is the local name and the prefix is empty.
void splitName(std::string_view qname, std::string_view& prefix, std::string_view& local) {
  size_t colon = qname.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qname.size()) {
    prefix = {};
    local = qname;
  } else {
    prefix = qname.substr(0, colon);
    local = qname.substr(colon + 1);
  }
}

// The two reserved prefixes are answered first, so no declaration in the document can rebind them.
// The default namespace applies to elements only; an unprefixed attribute has no namespace.
std::string_view resolve(const reader& r, std::string_view prefix, bool element) {
  if (prefix == "xml") return xmlNamespace;
  if (prefix == "xmlns") return xmlnsNamespace;
  if (prefix.empty() && !element) return {};
  if (!r.bindings.empty()) {
    auto found = r.bindingsOfPrefix.find(prefix);
    // popBindings leaves a prefix in the map with an empty list, so finding the key does not mean
    // that a declaration is in scope.
    if (found != r.bindingsOfPrefix.end() && !found->second.empty())
      return r.bindings[found->second.back()].space;
  }
  // An undeclared prefix is kept as written, so that feeds which forget a declaration still
  // file their extension elements under the prefix their authors meant.
  return prefix;
}

// Keeps the list and both indexes in step. With a="u" at index 0 and an inner a="v" at index 1,
// prefix "a" lists 0 and 1, "u" loses its visible entry 0, and "v" gains 1. The hidden entry has
// to be erased before the new index is appended, while back() still names it.
void pushBinding(reader& r, std::string_view prefix, std::string_view space) {
  const size_t index = r.bindings.size();
  r.bindings.push_back({prefix, space});
  std::vector<size_t>& ofPrefix = r.bindingsOfPrefix[prefix];
  if (!ofPrefix.empty())
    r.visibleBindingsOfSpace[r.bindings[ofPrefix.back()].space].erase(ofPrefix.back());
  ofPrefix.push_back(index);
  r.visibleBindingsOfSpace[space].insert(index);
}

// Drops the declarations made since there were count of them, innermost first.
void popBindings(reader& r, size_t count) {
  while (r.bindings.size() > count) {
    const size_t index = r.bindings.size() - 1;
    // A copy, because pop_back destroys the element while its prefix and namespace are still
    // needed.
    const namespaceBinding b = r.bindings.back();
    r.bindings.pop_back();
    std::vector<size_t>& ofPrefix = r.bindingsOfPrefix[b.prefix];
    // Bindings go in the reverse order of their arrival, so the last index of this prefix is the
    // one being removed. If an outer declaration remains, it becomes visible again below.
    ofPrefix.pop_back();
    r.visibleBindingsOfSpace[b.space].erase(index);
    if (!ofPrefix.empty())
      r.visibleBindingsOfSpace[r.bindings[ofPrefix.back()].space].insert(ofPrefix.back());
  }
}

void skipSpace(reader& r) {
  while (r.pos < r.input.size() && text::isXmlSpace(r.input[r.pos])) ++r.pos;
}

bool isAllSpace(std::string_view s) {
  for (char c : s) {
    if (!text::isXmlSpace(c)) return false;
  }
  return true;
}

// Resolves against the bindings in force at the moment of the call: for a start tag that is after
// its own declarations are pushed, for an end tag before they are popped.
void setName(reader& r, event& e, std::string_view qname, bool element) {
  splitName(qname, e.prefix, e.name);
  e.space = resolve(r, e.prefix, element);
}

// Works in two phases: the whole tag is scanned and validated first, and only then are the frame
// and bindings pushed and the names resolved. A malformed tag therefore leaves the stack and
// bindings untouched.
bool readStartTag(reader& r, event& e) {
  const size_t start = r.pos;
  ++r.pos;  // "<"
  std::string_view qname = readName(r);
  if (qname.empty()) return fail(r, r.pos, "expected element name after <");
  r.attributes.clear();
  bool selfClosing = false;
  for (;;) {
    // If skipSpace does not move, nothing separated this attribute from the one before, as in
    // a="1"b="2". The first attribute needs no such test, since readName stopped at a byte that
    // cannot begin a name.
    size_t before = r.pos;
    skipSpace(r);
    if (r.pos >= r.input.size()) return fail(r, r.pos, "unexpected EOF");
    char c = r.input[r.pos];
    if (c == '>') {
      ++r.pos;
      break;
    }
    if (c == '/') {
      if (r.pos + 1 >= r.input.size()) return fail(r, r.pos, "unexpected EOF");
      if (r.input[r.pos + 1] != '>') return fail(r, r.pos, "expected /> in element");
      r.pos += 2;
      selfClosing = true;
      break;
    }
    if (before == r.pos && !r.attributes.empty())
      return fail(r, r.pos, "expected white space between attributes");
    std::string_view aname = readName(r);
    if (aname.empty()) return fail(r, r.pos, "expected attribute name in element");
    skipSpace(r);
    if (r.pos >= r.input.size()) return fail(r, r.pos, "unexpected EOF");
    if (r.input[r.pos] != '=') return fail(r, r.pos, "attribute name without = in element");
    ++r.pos;
    skipSpace(r);
    if (r.pos >= r.input.size()) return fail(r, r.pos, "unexpected EOF");
    char quote = r.input[r.pos];
    if (quote != '"' && quote != '\'')
      return fail(r, r.pos, "unquoted or missing attribute value in element");
    size_t valueStart = r.pos + 1;
    size_t valueEnd = r.input.find(quote, valueStart);
    if (valueEnd == std::string_view::npos) return fail(r, r.input.size(), "unexpected EOF");
    std::string_view raw = r.input.substr(valueStart, valueEnd - valueStart);
    size_t lt = raw.find('<');
    if (lt != std::string_view::npos)
      return fail(r, valueStart + lt, "unescaped < inside attribute value");
    attribute a;
    splitName(aname, a.prefix, a.name);
    a.raw = raw;
    r.attributes.push_back(a);
    r.pos = valueEnd + 1;
  }
  if (!validate(r, start, r.pos)) return false;

  // The count is taken before this tag's own declarations are pushed, so popBindings later removes
  // exactly those.
  r.stack.push_back({qname, r.bindings.size()});
  // Declarations get a loop of their own because an attribute may use a prefix declared after it
  // in the same tag, as in p:a="1" xmlns:p="u".
  for (const attribute& a : r.attributes) {
    if (a.prefix == "xmlns") {
      pushBinding(r, a.name, a.raw);
    } else if (a.prefix.empty() && a.name == "xmlns") {
      pushBinding(r, {}, a.raw);
    }
  }
  for (attribute& a : r.attributes) {
    a.space =
        (a.prefix.empty() && a.name == "xmlns") ? xmlnsNamespace : resolve(r, a.prefix, false);
  }
  e.kind = eventKind::startTag;
  setName(r, e, qname, true);
  // Points into the reader itself, and the next start tag clears and refills that vector.
  e.attributes = &r.attributes;
  // For "<a/>" the next call produces the end tag without reading any input.
  r.pendingEnd = selfClosing;
  return true;
}

bool readEndTag(reader& r, event& e) {
  const size_t start = r.pos;
  r.pos += 2;  // "</"
  std::string_view qname = readName(r);
  if (qname.empty()) return fail(r, r.pos, "expected element name after </");
  skipSpace(r);
  if (r.pos >= r.input.size()) return fail(r, r.pos, "unexpected EOF");
  if (r.input[r.pos] != '>')
    return fail(r, r.pos, "invalid characters between </" + std::string(qname) + " and >");
  ++r.pos;
  if (!validate(r, start, r.pos)) return false;
  if (r.stack.empty())
    return fail(r, start, "unexpected end element </" + std::string(qname) + ">");
  // Compares the names as written, prefix included; two prefixes bound to the same namespace do
  // not match each other.
  if (r.stack.back().qualifiedName != qname) {
    return fail(r, start,
                "element <" + std::string(r.stack.back().qualifiedName) + "> closed by </" +
                    std::string(qname) + ">");
  }
  e.kind = eventKind::endTag;
  setName(r, e, qname, true);
  // The frame stays on the stack until the next call, so depth and declaredPrefix still include
  // this element at its end tag.
  r.pendingPop = true;
  return true;
}

// "<!...>" other than comments and CDATA: a document type declaration or another directive.
// Its internal subset may hold quoted strings, comments and nested markup; none is interpreted.
bool readDirective(reader& r, event& e) {
  const size_t start = r.pos;
  size_t i = r.pos + 2;
  // The opening "<!" is level 1. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the inner "<" raises it to
  // 2, its ">" lowers it to 1, and the last ">" reaches 0 and ends the directive.
  int level = 1;
  const std::string_view in = r.input;
  while (i < in.size()) {
    char c = in[i];
    // Quoted strings are skipped whole, so a "<" or ">" inside one does not change the level.
    if (c == '"' || c == '\'') {
      size_t close = in.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    // Must be tested before the plain "<" below; otherwise an apostrophe or ">" in a comment would
    // upset the quotes or the level.
    if (c == '<' && in.substr(i, 4) == "<!--") {
      size_t close = in.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    if (c == '<') {
      ++level;
    } else if (c == '>' && --level == 0) {
      r.pos = i + 1;
      if (!validate(r, start, r.pos)) return false;
      e.kind = eventKind::directive;
      e.data = in.substr(start + 2, i - start - 2);
      return true;
    }
    ++i;
  }
  // Reached when the input runs out or when a quoted string or comment is never closed.
  return fail(r, in.size(), "unexpected EOF");
}

bool readMarkup(reader& r, event& e) {
  const std::string_view in = r.input;
  const size_t start = r.pos;
  if (start + 1 >= in.size()) return fail(r, in.size(), "unexpected EOF");
  char c = in[start + 1];
  if (c == '/') return readEndTag(r, e);
  if (c == '?') {
    r.pos = start + 2;
    std::string_view target = readName(r);
    if (target.empty()) return fail(r, r.pos, "expected target name after <?");
    size_t close = in.find("?>", r.pos);
    if (close == std::string_view::npos) return fail(r, in.size(), "unexpected EOF");
    // The target may be followed directly by "?>", as in "<?a?>"; then r.pos equals close and no
    // white space is required.
    if (r.pos < close && !text::isXmlSpace(in[r.pos]))
      return fail(r, r.pos, "expected white space after processing instruction target");
    size_t dataStart = r.pos;
    while (dataStart < close && text::isXmlSpace(in[dataStart])) ++dataStart;
    r.pos = close + 2;
    if (!validate(r, start, r.pos)) return false;
    e.kind = eventKind::processingInstruction;
    e.name = target;
    e.data = in.substr(dataStart, close - dataStart);
    return true;
  }
  if (c == '!') {
    if (in.substr(start, 4) == "<!--") {
      // The search begins after the opening marker, so its hyphens cannot serve as the closing
      // ones: "<!-->" is not a complete comment.
      size_t close = in.find("-->", start + 4);
      if (close == std::string_view::npos) return fail(r, in.size(), "unexpected EOF");
      r.pos = close + 3;
      if (!validate(r, start, r.pos)) return false;
      e.kind = eventKind::comment;
      e.data = in.substr(start + 4, close - start - 4);
      return true;
    }
    if (in.substr(start, 9) == "<![CDATA[") {
      size_t close = in.find("]]>", start + 9);
      if (close == std::string_view::npos) return fail(r, in.size(), "unexpected EOF");
      r.pos = close + 3;
      if (!validate(r, start, r.pos)) return false;
      // A CDATA section is text even when it holds only white space, unlike plain character data
      // in next.
      e.kind = eventKind::text;
      e.cdata = true;
      e.data = in.substr(start + 9, close - start - 9);
      return true;
    }
    // The rest of the input is only the beginning of a marker, such as "<!-" or "<![CD", so the
    // document was cut off there.
    if (in.size() - start < 9 && (std::string_view("<![CDATA[").starts_with(in.substr(start)) ||
                                  std::string_view("<!--").starts_with(in.substr(start))))
      return fail(r, in.size(), "unexpected EOF");
    return readDirective(r, e);
  }
  return readStartTag(r, e);
}

}  // namespace

// Indexed by the enum's value, so the strings must stay in the order of eventKind.
std::string_view eventName(eventKind kind) {
  static constexpr std::string_view names[] = {
      "StartDocument",
      "EndDocument",
      "StartTag",
      "EndTag",
      "Text",
      "Comment",
      "ProcessingInstruction",
      "Directive",
      "IgnorableWhitespace",
  };
  return names[static_cast<size_t>(kind)];
}

reader startReading(std::string_view utf8) {
  reader r;
  r.input = utf8;
  // Offsets still count from the start of the input, so the first event after a byte-order mark
  // has offset 3.
  if (utf8.starts_with("\xEF\xBB\xBF")) r.pos = 3;
  return r;
}

// The order of the steps matters. For "<a/>" the calls give startDocument, the start tag, an end
// tag whose offset equals its end, and then, once the frame has been popped, endDocument.
bool next(reader& r, event& e) {
  if (r.failed) return false;
  // Clears what the previous event left; offset and line are then taken before reading, because
  // the read functions advance both r.pos and r.line.
  e = event{};
  e.offset = r.pos;
  e.line = r.line;
  if (!r.started) {
    r.started = true;
    e.kind = eventKind::startDocument;
    e.end = r.pos;
    return true;
  }
  if (r.pendingEnd) {
    // The end of a self-closing element: an end tag of no length right after its start tag.
    r.pendingEnd = false;
    e.kind = eventKind::endTag;
    setName(r, e, r.stack.back().qualifiedName, true);
    e.end = r.pos;
    r.pendingPop = true;
    return true;
  }
  // Has to come before the end-of-input test, or the root element would still count as open there.
  if (r.pendingPop) {
    r.pendingPop = false;
    popBindings(r, r.stack.back().bindingCount);
    r.stack.pop_back();
  }
  if (r.pos >= r.input.size()) {
    if (!r.stack.empty()) return fail(r, r.input.size(), "unexpected EOF");
    // r.pos stays at the end, so each further call comes back here and gives endDocument again.
    r.finished = true;
    e.kind = eventKind::endDocument;
    e.end = r.pos;
    return true;
  }
  const std::string_view in = r.input;
  if (in[r.pos] == '<') {
    if (!readMarkup(r, e)) return false;
    e.end = r.pos;
    return true;
  }
  const void* lt = memchr(in.data() + r.pos, '<', in.size() - r.pos);
  size_t stop = lt ? static_cast<size_t>(static_cast<const char*>(lt) - in.data()) : in.size();
  size_t start = r.pos;
  if (!validate(r, start, stop)) return false;
  r.pos = stop;
  e.data = in.substr(start, stop - start);
  // Judged on the text as written, so a space given as "&#32;" makes the event text and not
  // ignorable white space.
  e.kind = isAllSpace(e.data) ? eventKind::ignorableWhitespace : eventKind::text;
  e.end = stop;
  return true;
}

bool declaredPrefix(const reader& r, std::string_view space, std::string_view& prefix) {
  // A declaration of the same prefix further in hides an outer one, whatever namespace it names.
  auto found = r.visibleBindingsOfSpace.find(space);
  if (found == r.visibleBindingsOfSpace.end() || found->second.empty()) return false;
  // Indexes grow inwards and the set is ordered, so its last entry is the innermost declaration.
  // When nothing is found, prefix is left unchanged.
  prefix = r.bindings[*found->second.rbegin()].prefix;
  return true;
}

namespace {

// Decodes the reference that starts at raw[at] ("&"); on success appends it and returns the
// length of the reference, else returns 0.
size_t decodeReference(std::string_view raw, size_t at, std::string& out) {
  // No reference is longer than this; looking no further keeps a run of bare "&" linear.
  constexpr size_t longest = 32;
  // The semicolon may stand at most 32 bytes after the "&". Without one in that window the "&" is
  // not a reference.
  size_t semi = raw.substr(0, at + longest + 1).find(';', at + 1);
  if (semi == std::string_view::npos) return 0;
  std::string_view body = raw.substr(at + 1, semi - at - 1);
  static constexpr struct {
    std::string_view name;
    char value;
  } predefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  for (const auto& p : predefined) {
    if (body == p.name) {
      out += p.value;
      return semi - at + 1;
    }
  }
  if (body.size() < 2 || body[0] != '#') return 0;
  uint32_t value = 0;
  // Only a lower-case "x" marks hexadecimal. In "&#X41;" the "X" is then taken for a decimal digit
  // and the reference is rejected.
  bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  for (char c : digits) {
    const int d = hex ? text::hexDigitValue(c) : (text::isAsciiDigit(c) ? c - '0' : -1);
    if (d < 0) return 0;
    value = value * (hex ? 16 : 10) + d;
    // Checked after every digit, so value is at most 0x10FFFF before the next multiplication and
    // cannot overflow 32 bits. "&#x41;" goes through 4 to 4 * 16 + 1 = 65, the letter A.
    if (value > 0x10FFFF) return 0;
  }
  // Only characters XML allows may be referred to; anything else stays as written.
  bool legal = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
               (value >= 0xE000 && value <= 0xFFFD) || value >= 0x10000;
  if (!legal) return 0;
  text::appendUtf8(out, value);
  return semi - at + 1;
}

std::string decode(std::string_view raw, bool attributeValue) {
  std::string out;
  // Enough for the whole result, since no reference is shorter than the UTF-8 it stands for.
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '&') {
      // The decoded character goes straight to out and is not scanned again: "&amp;lt;" becomes
      // "&lt;", and a line feed written as "&#10;" survives even in an attribute value.
      size_t used = decodeReference(raw, i, out);
      if (used) {
        i += used;
        continue;
      }
      out += '&';
    } else if (c == '\r') {
      out += attributeValue ? ' ' : '\n';
      // Swallows the line feed of a pair, so "\r\n" yields one character and not two.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (attributeValue && (c == '\n' || c == '\t')) {
      out += ' ';
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string decodeText(std::string_view raw) {
  // Without a reference or carriage return nothing can change, so the text is copied as it is.
  if (raw.find_first_of("&\r") == std::string_view::npos) return std::string(raw);
  return decode(raw, false);
}

std::string decodeAttribute(std::string_view raw) {
  // Line feeds and tabs matter here as well, since in an attribute value they become spaces.
  if (raw.find_first_of("&\r\n\t") == std::string_view::npos) return std::string(raw);
  return decode(raw, true);
}

// Events other than start tags have no attribute list and give nullptr. Prefixes are ignored, so a
// namespace declaration such as xmlns:href also matches "href". The result points into the
// reader's vector and lasts no longer than e.attributes.
const attribute* findAttribute(const event& e, std::string_view localName) {
  if (!e.attributes) return nullptr;
  for (const attribute& a : *e.attributes) {
    if (a.name == localName) return &a;
  }
  return nullptr;
}

}  // namespace quenby::xml
