// The feed: download of a site's feed document, recognition of its kind and the RSS, Atom and
// JSON Feed readers that turn it into the ordered list of items. Reports failures as values
// with their text; never prints and never ends the process.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenby::feed {

// One item of the parsed feed; each field may be empty. The texts are views: of the feed's own
// store for a parsed feed, of whatever the caller keeps alive for an item made by hand.
struct feedItem {
  std::string_view title;                    // UTF-8 text
  std::string_view link;                     // the address of the item's page
  std::vector<std::string_view> categories;  // in document order
};

// The bytes of a feed's texts, packed: a feed of millions of small items holds each item's
// texts, not a string object per text. A kept text never moves, so views of it stay valid as
// long as the store lives, wherever the store is moved; a store cannot be copied.
struct textStore {
  std::vector<std::unique_ptr<char[]>> blocks;  // small texts one after the other
  size_t used = 0;                              // bytes taken of the last block
  size_t size = 0;                              // the last block's size
  std::deque<std::string> wholeTexts;           // long texts, each in its own buffer
};
// The kept copy of text ("" takes no room).
std::string_view keep(textStore& store, std::string_view text);
// The same for a text the caller gives up: a long one is kept in its own buffer, not copied.
std::string_view keep(textStore& store, std::string&& text);

// The items in document order. A deque grows without moving what it holds, so a feed of
// millions of items is never held twice while it is read, nor leaves outgrown copies behind.
using itemList = std::deque<feedItem>;

// The whole list of items in document order, or a failure with its text.
struct feedResult {
  bool ok = true;
  std::string error;  // the failure's text when !ok
  itemList items;
  textStore texts;  // what the items' texts view
};

// Recognises the kind of document in body (RSS, Atom or JSON Feed) and reads its items.
// Failures: "Failed to detect feed type", the XML reader's, the JSON reader's and the URL
// parser's messages.
feedResult parseFeed(std::string_view body);

// Downloads the feed at address with the User-Agent "quenby_agent", accepts a 2xx answer and
// reads it with parseFeed. Failures: `parse "ADDRESS": reason`, `Get "ADDRESS": cause`,
// "http error: CODE REASON" and those of parseFeed.
feedResult fetchFeed(std::string_view address);

// The kind of document body holds, by its first bytes and (for XML) its root element.
enum class feedKind { unknown, rss, atom, jsonFeed };
feedKind detectFeedKind(std::string_view body);
// True when text begins with one well-formed JSON value (what follows it is not looked at).
bool beginsWithJsonValue(std::string_view text);

// The readers of each kind, from the body's first byte. Each returns the items in document
// order or the first failure met.
feedResult parseRss(std::string_view body);
feedResult parseAtom(std::string_view body);
feedResult parseJsonFeed(std::string_view body);

// Text rules for element content as written (UTF-8).
// plainText: white space removed at both ends, then the CDATA rule when a "<![CDATA[" is left,
// else the reference rule.
std::string plainText(std::string_view content);
// HTML character references decoded once from left to right; a reference that is unknown stays
// as written, and an "&" with a space before the next ";" ends the decoding.
std::string referenceRule(std::string_view text);
// The contents of the CDATA sections appended literally; text before a section is dropped and
// text after the last one goes through the reference rule.
std::string cdataRule(std::string_view text);
// An Atom text construct: content is trimmed as written; type and mode are the attributes'
// values lower-cased; base is the xml:base in effect ("" when none). Uses the HTML parser for
// the "html" and "xhtml" types.
std::string atomText(std::string_view content, std::string_view type, std::string_view mode,
                     std::string_view base);

// A URL-valued attribute: value parsed as a URL reference (characters that must be escaped are
// percent-encoded), resolved against base when base is an absolute URL, normalised and
// serialised. Fails with `parse "VALUE": reason`.
struct urlResult {
  bool ok = true;
  std::string url;    // when ok
  std::string error;  // when !ok
};
urlResult resolveUrl(std::string_view value, std::string_view base);

}  // namespace quenby::feed
