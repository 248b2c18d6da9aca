// The RSS and Atom readers: walk the document with the pull reader, element by element, and fill
// the items from the elements and attributes that matter; everything else is read over.
#include "feed/feed.h"
#include "text/ascii.h"
#include "text/text.h"
#include "xml/xml_reader.h"

namespace quenby::feed {

namespace {

// Namespaces whose elements are filed under a fixed prefix whatever the document calls them.
// The Atom, RSS 0.90 and RSS 1.0 namespaces are deliberately absent: their elements are ordinary
// elements when the document makes them its default namespace.
struct wellKnownNamespace {
  std::string_view space;
  std::string_view prefix;
};
constexpr wellKnownNamespace wellKnownNamespaces[] = {
    {"http://purl.org/dc/elements/1.1/", "dc"},                // Dublin Core element set
    {"http://purl.org/rss/1.0/modules/content/", "content"},   // RSS 1.0 content module
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},    // RDF syntax
    {"http://purl.org/dc/terms/", "dcterms"},                  // Dublin Core terms
    {"http://www.itunes.com/dtds/podcast-1.0.dtd", "itunes"},  // iTunes podcasts
    {"http://search.yahoo.com/mrss/", "media"},                // Media RSS
    {"http://purl.org/rss/1.0/modules/syndication/", "sy"},    // RSS 1.0 syndication module
    {"http://wellformedweb.org/CommentAPI/", "wfw"},           // comment API
    {"http://purl.org/syndication/thread/1.0", "thr"},         // Atom threading
    {"http://www.georss.org/georss", "georss"},                // GeoRSS
    {"http://www.google.com/schemas/play-podcasts/1.0", "googleplay"},  // Google podcasts
};

// Prefixes under which elements are ordinary feed elements rather than extension elements.
constexpr std::string_view ordinaryPrefixes[] = {"", "rss", "rdf", "content"};

// Attributes (local names, lower-cased) whose values are URL references.
constexpr std::string_view urlAttributes[] = {"href", "src", "uri", "scheme"};

struct walk {
  xml::decodedDocument doc;
  xml::reader r;
  xml::event e;
  std::string error;
  // The xml:base in effect for each element entered, as an index into baseValues, and whether
  // the element declared it; an element without its own xml:base shares its parent's, so that
  // a long base is never copied per element.
  std::vector<std::string> baseValues;
  std::vector<std::pair<size_t, bool>> bases;
  std::string prefix;  // of the last start tag classified
  textStore texts;     // of the items read
};

bool startWalk(walk& w, std::string_view body) {
  w.doc = xml::decodeDocument(body);
  if (!w.doc.ok) {
    w.error = w.doc.error;
    return false;
  }
  w.r = xml::startReading(w.doc.text());
  return true;
}

const std::string& currentBase(const walk& w) {
  static const std::string none;
  return w.bases.empty() || w.bases.back().first == std::string::npos
             ? none
             : w.baseValues[w.bases.back().first];
}

bool pull(walk& w) {
  if (xml::next(w.r, w.e)) return true;
  w.error = w.r.error;
  return false;
}

// The prefix under which the element just started is filed.
const std::string& classify(walk& w) {
  std::string_view space = text::trimWhiteSpace(w.e.space);
  w.prefix.clear();
  if (space.empty()) return w.prefix;
  for (const wellKnownNamespace& k : wellKnownNamespaces) {
    if (k.space == space) return w.prefix = k.prefix;
  }
  std::string_view declared;
  if (xml::declaredPrefix(w.r, w.e.space, declared)) {
    return w.prefix = text::toLowerSimple(text::trimWhiteSpace(declared));
  }
  return w.prefix = w.e.space;
}

bool isOrdinary(std::string_view prefix) {
  for (std::string_view p : ordinaryPrefixes) {
    if (p == prefix) return true;
  }
  return false;
}

// The local name of the element just started, lower-cased, when it is an ordinary element;
// "" for an extension element.
std::string ordinaryName(walk& w) {
  if (!isOrdinary(classify(w))) return {};
  return text::toLowerSimple(w.e.name);
}

std::string expectedText(std::string_view name, xml::eventKind kind, const xml::event& got) {
  std::string s = "Expected Space:* Name:";
  s += name;
  s += " Event:";
  s += xml::eventName(kind);
  s += " but got Space:";
  s += got.space;
  s += " Name:";
  s += got.name;
  s += " Event:";
  s += xml::eventName(got.kind);
  s += " at offset: ";
  s += std::to_string(got.end);
  return s;
}

bool expectFailure(walk& w, std::initializer_list<std::string_view> names, xml::eventKind kind) {
  w.error.clear();
  for (std::string_view n : names) {
    if (!w.error.empty()) w.error += " or ";
    w.error += expectedText(n, kind, w.e);
  }
  return false;
}

// Checks that the end tag just read closes an element with one of the names.
bool expectEnd(walk& w, std::initializer_list<std::string_view> names) {
  if (w.e.kind == xml::eventKind::endTag) {
    std::string local = text::toLowerSimple(w.e.name);
    for (std::string_view n : names) {
      if (local == n) return true;
    }
  }
  return expectFailure(w, names, xml::eventKind::endTag);
}

// Reads up to the root element's start tag, passing over what may come before it.
bool findRoot(walk& w, std::initializer_list<std::string_view> names) {
  for (;;) {
    if (!pull(w)) return false;
    switch (w.e.kind) {
      case xml::eventKind::startDocument:
      case xml::eventKind::processingInstruction:
      case xml::eventKind::comment:
      case xml::eventKind::directive:
      case xml::eventKind::ignorableWhitespace:
        continue;
      case xml::eventKind::startTag: {
        std::string local = text::toLowerSimple(w.e.name);
        for (std::string_view n : names) {
          if (local == n) return true;
        }
        return expectFailure(w, names, xml::eventKind::startTag);
      }
      default:
        return expectFailure(w, names, xml::eventKind::startTag);
    }
  }
}

// Enters the element just started: works out its xml:base and, when urlRule is set, rewrites
// its URL-valued attributes. href receives the first "href" attribute's resolved value; hasHref
// tells whether that attribute was present and non-empty as written.
bool enter(walk& w, bool urlRule, std::string* href = nullptr, bool* hasHref = nullptr) {
  size_t baseIndex = w.bases.empty() ? std::string::npos : w.bases.back().first;
  bool ownBase = false;
  const std::vector<xml::attribute>& attrs = *w.e.attributes;
  for (const xml::attribute& a : attrs) {
    if (a.space == xml::xmlNamespace && a.name == "base") {
      // An xml:base that is no URL reference changes nothing.
      urlResult u = resolveUrl(xml::decodeAttribute(a.raw), currentBase(w));
      if (u.ok) {
        w.baseValues.push_back(std::move(u.url));
        baseIndex = w.baseValues.size() - 1;
        ownBase = true;
      }
      break;
    }
  }
  const std::string& base =
      baseIndex == std::string::npos ? currentBase(w) : w.baseValues[baseIndex];
  if (href) href->clear();
  if (hasHref) *hasHref = false;
  bool hrefSeen = false;
  if (urlRule) {
    for (const xml::attribute& a : attrs) {
      bool isUrl = false;
      for (std::string_view n : urlAttributes)
        isUrl = isUrl || text::equalsIgnoringAsciiCase(a.name, n);
      if (!isUrl) continue;
      std::string value = xml::decodeAttribute(a.raw);
      // Only the href that becomes a link is kept; every other value is only checked, which
      // does not need the base (resolving never fails), so a long base is not parsed for each.
      const bool kept = href && !hrefSeen && a.name == "href";
      urlResult u = resolveUrl(value, kept ? std::string_view(base) : std::string_view());
      if (!u.ok) {
        w.error = std::move(u.error);
        return false;
      }
      if (kept) {
        hrefSeen = true;
        *href = std::move(u.url);
        if (hasHref) *hasHref = !value.empty();
      }
    }
  }
  w.bases.push_back({baseIndex, ownBase});
  return true;
}

void leave(walk& w) {
  if (w.bases.back().second) w.baseValues.pop_back();
  w.bases.pop_back();
}

// Reads through the end of the element just started; raw receives its content as written.
bool readContent(walk& w, std::string_view& raw) {
  const size_t level = xml::depth(w.r);
  const size_t start = w.e.end;
  for (;;) {
    if (!pull(w)) return false;
    if (w.e.kind == xml::eventKind::endTag && xml::depth(w.r) == level) {
      raw = w.r.input.substr(start, w.e.offset - start);
      return true;
    }
  }
}

bool skipElement(walk& w) {
  std::string_view ignored;
  return readContent(w, ignored);
}

// The element's own character data, references decoded and CDATA taken literally, without the
// text of child elements, trimmed.
bool extensionValue(walk& w, std::string& value) {
  const size_t level = xml::depth(w.r);
  std::string collected;
  for (;;) {
    if (!pull(w)) return false;
    if (w.e.kind == xml::eventKind::endTag && xml::depth(w.r) == level) break;
    if ((w.e.kind == xml::eventKind::text || w.e.kind == xml::eventKind::ignorableWhitespace) &&
        xml::depth(w.r) == level) {
      collected += w.e.cdata ? std::string(w.e.data) : xml::decodeText(w.e.data);
    }
  }
  value = std::string(text::trimWhiteSpace(collected));
  return true;
}

// ---- RSS ----

bool readRssItem(walk& w, feedItem& item) {
  if (!enter(w, true)) return false;
  bool haveDcTitle = false, haveKeywords = false;
  std::string dcTitle, keywords;
  std::vector<std::string> subjects;
  for (;;) {
    if (!pull(w)) return false;
    if (w.e.kind == xml::eventKind::endTag) break;
    if (w.e.kind != xml::eventKind::startTag) continue;
    std::string href;
    bool hasHref = false;
    std::string name = ordinaryName(w);
    const std::string prefix = w.prefix;
    const std::string local(w.e.name);
    if (!enter(w, true, &href, &hasHref)) return false;
    std::string_view raw;
    bool ok = true;
    if (name == "title") {
      ok = readContent(w, raw);
      item.title = keep(w.texts, plainText(raw));
    } else if (name == "link") {
      ok = readContent(w, raw);
      item.link = keep(w.texts, plainText(raw));
      if (item.link.empty() && hasHref) item.link = keep(w.texts, std::move(href));
    } else if (name == "category") {
      ok = readContent(w, raw);
      item.categories.push_back(keep(w.texts, plainText(raw)));
    } else if (prefix == "dc" && local == "title" && !haveDcTitle) {
      haveDcTitle = true;
      ok = extensionValue(w, dcTitle);
    } else if (prefix == "dc" && local == "subject") {
      ok = extensionValue(w, subjects.emplace_back());
    } else if (prefix == "itunes" && local == "keywords" && !haveKeywords) {
      haveKeywords = true;
      ok = extensionValue(w, keywords);
    } else {
      ok = skipElement(w);
    }
    if (!ok) return false;
    leave(w);
  }
  if (!expectEnd(w, {"item"})) return false;
  leave(w);
  if (item.title.empty() && haveDcTitle) item.title = keep(w.texts, std::move(dcTitle));
  if (!keywords.empty()) {
    const std::string_view kept = keep(w.texts, std::move(keywords));
    size_t start = 0;
    for (;;) {
      size_t comma = kept.find(',', start);
      item.categories.push_back(kept.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  for (std::string& s : subjects) item.categories.push_back(keep(w.texts, std::move(s)));
  return true;
}

bool readRssChannel(walk& w, itemList& items) {
  if (!enter(w, true)) return false;
  for (;;) {
    if (!pull(w)) return false;
    if (w.e.kind == xml::eventKind::endTag) break;
    if (w.e.kind != xml::eventKind::startTag) continue;
    if (ordinaryName(w) == "item") {
      if (!readRssItem(w, items.emplace_back())) return false;
      continue;
    }
    if (!enter(w, true) || !skipElement(w)) return false;
    leave(w);
  }
  if (!expectEnd(w, {"channel"})) return false;
  leave(w);
  return true;
}

// ---- Atom ----

bool readAtomEntry(walk& w, feedItem& item) {
  if (!enter(w, true)) return false;
  bool haveLink = false;
  for (;;) {
    if (!pull(w)) return false;
    if (w.e.kind == xml::eventKind::endTag) break;
    if (w.e.kind != xml::eventKind::startTag) continue;
    std::string name = ordinaryName(w);
    std::string href;
    bool hasHref = false;
    if (name == "title") {
      const xml::attribute* type = xml::findAttribute(w.e, "type");
      const xml::attribute* mode = xml::findAttribute(w.e, "mode");
      std::string typeValue = type ? text::toLowerSimple(xml::decodeAttribute(type->raw)) : "";
      std::string modeValue = mode ? text::toLowerSimple(xml::decodeAttribute(mode->raw)) : "";
      if (!enter(w, true)) return false;
      std::string_view raw;
      if (!readContent(w, raw)) return false;
      item.title = keep(w.texts, atomText(raw, typeValue, modeValue, currentBase(w)));
    } else if (name == "link") {
      const xml::attribute* rel = xml::findAttribute(w.e, "rel");
      bool hrefPresent = xml::findAttribute(w.e, "href") != nullptr;
      bool alternate = !rel || rel->raw.empty() || xml::decodeAttribute(rel->raw) == "alternate";
      if (!enter(w, true, &href, &hasHref)) return false;
      if (alternate && !haveLink) {
        haveLink = true;
        item.link = hrefPresent ? keep(w.texts, std::move(href)) : std::string_view();
      }
      if (!skipElement(w)) return false;
    } else if (name == "category") {
      const xml::attribute* label = xml::findAttribute(w.e, "label");
      const xml::attribute* term = xml::findAttribute(w.e, "term");
      std::string value = label ? xml::decodeAttribute(label->raw) : std::string();
      if (value.empty() && term) value = xml::decodeAttribute(term->raw);
      item.categories.push_back(keep(w.texts, std::move(value)));
      if (!enter(w, true) || !skipElement(w)) return false;
    } else {
      if (!enter(w, true) || !skipElement(w)) return false;
    }
    leave(w);
  }
  if (!expectEnd(w, {"entry"})) return false;
  leave(w);
  return true;
}

feedResult failed(walk& w) {
  return {false, std::move(w.error), {}, {}};
}

}  // namespace

feedResult parseRss(std::string_view body) {
  walk w;
  if (!startWalk(w, body) || !findRoot(w, {"rss", "rdf"}) || !enter(w, false)) return failed(w);
  itemList channelItems, rootItems;
  for (;;) {
    if (!pull(w)) return failed(w);
    if (w.e.kind == xml::eventKind::endTag) break;
    if (w.e.kind != xml::eventKind::startTag) continue;
    std::string name = ordinaryName(w);
    if (name == "channel") {
      // Only the last channel's items count.
      channelItems.clear();
      if (!readRssChannel(w, channelItems)) return failed(w);
    } else if (name == "item") {
      if (!readRssItem(w, rootItems.emplace_back())) return failed(w);
    } else {
      if (!enter(w, true) || !skipElement(w)) return failed(w);
      leave(w);
    }
  }
  if (!expectEnd(w, {"rss", "rdf"})) return failed(w);
  feedResult result;
  result.items = std::move(channelItems);
  for (feedItem& item : rootItems) result.items.push_back(std::move(item));
  result.texts = std::move(w.texts);
  return result;
}

feedResult parseAtom(std::string_view body) {
  walk w;
  if (!startWalk(w, body) || !findRoot(w, {"feed"}) || !enter(w, false)) return failed(w);
  feedResult result;
  for (;;) {
    if (!pull(w)) return failed(w);
    if (w.e.kind == xml::eventKind::endTag) break;
    if (w.e.kind != xml::eventKind::startTag) continue;
    if (ordinaryName(w) == "entry") {
      if (!readAtomEntry(w, result.items.emplace_back())) return failed(w);
    } else {
      if (!enter(w, true) || !skipElement(w)) return failed(w);
      leave(w);
    }
  }
  if (!expectEnd(w, {"feed"})) return failed(w);
  result.texts = std::move(w.texts);
  return result;
}

}  // namespace quenby::feed
