// The XML pull reader: turns a UTF-8 document into a stream of events with byte offsets and line
// numbers, resolves namespace prefixes and keeps every piece of text as written. Also converts a
// document from the character set its XML declaration names to UTF-8. No DTD processing and no
// entity expansion; the element stack lives on the heap, so nesting is limited only by memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quenby::xml {

enum class eventKind : uint8_t {
  startDocument,
  endDocument,
  startTag,
  endTag,
  text,
  comment,
  processingInstruction,
  directive,
  ignorableWhitespace,
};

// "StartDocument", "EndTag", ... : the event's name in failure messages.
std::string_view eventName(eventKind kind);

inline constexpr std::string_view xmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlnsNamespace = "http://www.w3.org/2000/xmlns/";

struct attribute {
  std::string_view prefix;  // as written, "" when none
  std::string_view space;   // namespace name; "" for an unprefixed attribute; an undeclared
                            // prefix stays as written
  std::string_view name;    // local name
  std::string_view raw;     // the value as written, between the quotes
};

struct event {
  eventKind kind = eventKind::startDocument;
  size_t offset = 0;  // byte offset of the event's first byte
  size_t end = 0;     // byte offset just past the event
  size_t line = 1;    // line of the event's first byte, from 1
  // Tags: the qualified name split and resolved (space: the namespace name, or an undeclared
  // prefix as written). Processing instructions: name is the target.
  std::string_view prefix;
  std::string_view space;
  std::string_view name;
  // Text: the characters as written (a CDATA section: what lies between its markers). Comment:
  // what lies between "<!--" and "-->". Processing instruction: what follows the target.
  // Directive: what lies between "<!" and ">".
  std::string_view data;
  bool cdata = false;                                  // text from a CDATA section
  const std::vector<attribute>* attributes = nullptr;  // start tags; valid until the next call
};

struct elementFrame {
  std::string_view qualifiedName;
  size_t bindingCount;  // namespace bindings in effect outside this element
};

struct namespaceBinding {
  std::string_view prefix;  // "" for the default namespace
  std::string_view space;
};

// The reader's whole state. Make it with startReading and advance it with next.
struct reader {
  std::string_view input;
  size_t pos = 0;
  size_t line = 1;
  bool started = false;
  bool finished = false;
  bool failed = false;
  bool pendingEnd = false;  // the last start tag was self-closing
  bool pendingPop = false;  // the last event was an end tag: pop its frame before going on
  std::string error;        // "XML syntax error on line N: what" once failed
  size_t errorOffset = 0;
  std::vector<elementFrame> stack;
  std::vector<namespaceBinding> bindings;
  // Indexes into bindings, so that a lookup costs the same however many declarations are in
  // scope: for each prefix its declarations, innermost last; for each namespace name those of
  // its declarations that no inner declaration of the same prefix hides.
  std::unordered_map<std::string_view, std::vector<size_t>> bindingsOfPrefix;
  std::unordered_map<std::string_view, std::set<size_t>> visibleBindingsOfSpace;
  std::vector<attribute> attributes;
};

// A reader over a UTF-8 document (a leading byte-order mark is passed over).
reader startReading(std::string_view utf8);

// Reads the next event into e. Returns false once the document is malformed (r.error holds the
// message; every later call returns false too). After the end of the document every call gives
// endDocument. The document ends when the input does; open elements then are an error.
bool next(reader& r, event& e);

// Number of elements open (the current element included after its start tag).
inline size_t depth(const reader& r) {
  return r.stack.size();
}

// Sets prefix to the one the document declares for the namespace name space in the current scope
// ("" for a default-namespace declaration; the innermost declaration counts) and returns true, or
// returns false when no declaration in scope names that namespace.
bool declaredPrefix(const reader& r, std::string_view space, std::string_view& prefix);

// Text as written with the five predefined entity references and decimal and hexadecimal
// character references decoded; any other reference and a lone "&" stay as written. Line breaks
// are normalised to line feeds; in an attribute value each white-space character becomes a space.
std::string decodeText(std::string_view raw);
std::string decodeAttribute(std::string_view raw);

// The first attribute with that local name (compared exactly) in any namespace, or nullptr.
const attribute* findAttribute(const event& e, std::string_view localName);

// The character set of a document and its conversion to UTF-8.
struct decodedDocument {
  bool ok = true;
  std::string error;  // "XML syntax error on line N: ..." when the label is not supported
  bool converted = false;
  std::string buffer;         // the converted text when converted
  std::string_view original;  // the input, when it was UTF-8 already
  // The document in UTF-8 (valid as long as this record and the input live).
  std::string_view text() const { return converted ? std::string_view(buffer) : original; }
};

// The WHATWG encoding name for a label (compared without regard to ASCII case, surrounding ASCII
// white space removed), or "" when the Encoding Standard does not define the label.
std::string_view encodingForLabel(std::string_view label);

// Reads the encoding label of the XML declaration (a byte-order mark and white space may come
// before it) and converts the document to UTF-8. Without a declared encoding, or with a UTF-8
// byte-order mark, the document is taken as UTF-8 and not copied. Fails for labels that the
// Encoding Standard does not define, for UTF-16 and for the "replacement" encoding. Bytes that
// the character set does not define become U+FFFD.
decodedDocument decodeDocument(std::string_view body);

}  // namespace quenby::xml
