// The XML reader on arbitrary bytes: the character-set conversion of the declaration, then the
// pull reader to the end of the document or its first error, with the text and attribute
// decoders and the prefix lookup on the way. A document that reads to its end has balanced
// tags; events lie inside the input in order; an error is one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xml/xml_reader.h"

namespace {

void checkOneLine(std::string_view message) {
  if (message.empty()) std::abort();
  if (message.substr(0, message.size() - 1).find_first_of("\r\n") != std::string_view::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace xml = quenby::xml;
  const xml::decodedDocument document =
      xml::decodeDocument(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document.ok) {
    checkOneLine(document.error);
    return 0;
  }

  xml::reader r = xml::startReading(document.text());
  xml::event e;
  size_t starts = 0, ends = 0, lastOffset = 0, lastLine = 1;
  while (xml::next(r, e)) {
    if (e.offset > e.end || e.end > document.text().size() || e.offset < lastOffset) std::abort();
    if (e.line < lastLine) std::abort();
    lastOffset = e.offset;
    lastLine = e.line;
    switch (e.kind) {
      case xml::eventKind::startTag: {
        ++starts;
        if (e.attributes == nullptr) std::abort();
        for (const xml::attribute& a : *e.attributes) (void)xml::decodeAttribute(a.raw);
        std::string_view prefix;
        (void)xml::declaredPrefix(r, e.space, prefix);
        (void)xml::findAttribute(e, "href");
        break;
      }
      case xml::eventKind::endTag:
        ++ends;
        break;
      case xml::eventKind::text:
        if (!e.cdata) (void)xml::decodeText(e.data);
        break;
      default:
        break;
    }
    if (e.kind == xml::eventKind::endDocument) {
      if (starts != ends || xml::depth(r) != 0) std::abort();
      return 0;
    }
  }
  checkOneLine(r.error);
  return 0;
}
