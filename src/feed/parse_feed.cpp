// Recognition of the kind of feed document and the hand-over to its reader.
#include "feed/feed.h"
#include "text/text.h"
#include "xml/xml_reader.h"

namespace quenby::feed {

namespace {

// White space and the bytes of byte-order marks, passed over before the first real byte.
bool isSkippedByte(unsigned char b) {
  switch (b) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case 0x20:
    case 0xBB:
    case 0xBF:
    case 0xEF:
    case 0xFE:
    case 0xFF:
      return true;
    default:
      return false;
  }
}

// The kind of an XML document by its root element. Only a first piece of the document is
// converted and read, grown until the root's start tag is in it, so that recognising a large
// feed in another character set does not convert it twice whole.
feedKind detectXmlKind(std::string_view text) {
  for (size_t limit = size_t{64} << 10;; limit *= 4) {
    const bool whole = limit >= text.size();
    xml::decodedDocument doc = xml::decodeDocument(whole ? text : text.substr(0, limit));
    if (!doc.ok) return feedKind::unknown;
    const size_t size = doc.text().size();
    xml::reader r = xml::startReading(doc.text());
    xml::event e;
    bool more = false;
    while (xml::next(r, e)) {
      if (e.kind == xml::eventKind::endDocument) {
        more = true;
        break;
      }
      if (e.kind != xml::eventKind::startTag) continue;
      std::string local = text::toLowerSimple(e.name);
      if (local == "rss" || local == "rdf") return feedKind::rss;
      if (local == "feed") return feedKind::atom;
      return feedKind::unknown;
    }
    // A failure within the last few bytes of a piece may be the cut, not the document.
    if (!more) more = r.errorOffset + 4 >= size;
    if (whole || !more) return feedKind::unknown;
  }
}

}  // namespace

feedKind detectFeedKind(std::string_view body) {
  // A UTF-16 byte-order mark: such documents are not read.
  if (body.starts_with("\xFE\xFF") || body.starts_with("\xFF\xFE")) return feedKind::unknown;
  size_t i = 0;
  while (i < body.size() && isSkippedByte(static_cast<unsigned char>(body[i]))) ++i;
  if (i == body.size()) return feedKind::unknown;
  if (body[i] == '<') return detectXmlKind(body.substr(i));
  if (body[i] == '{')
    return beginsWithJsonValue(body.substr(i)) ? feedKind::jsonFeed : feedKind::unknown;
  return feedKind::unknown;
}

feedResult parseFeed(std::string_view body) {
  switch (detectFeedKind(body)) {
    case feedKind::rss:
      return parseRss(body);
    case feedKind::atom:
      return parseAtom(body);
    case feedKind::jsonFeed:
      return parseJsonFeed(body);
    case feedKind::unknown:
      break;
  }
  return {false, "Failed to detect feed type", {}, {}};
}

}  // namespace quenby::feed
