// The JSON Feed reader: rapidjson's SAX reader in iterative mode (no recursion on depth) feeding
// a small state machine that keeps items[].title, .url and .tags and skips everything else.
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdlib>
#include <new>

#include "feed/feed.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::feed {

namespace {

constexpr unsigned parseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseValidateEncodingFlag;

// rapidjson's own allocator hands a failed allocation on as if it had worked, and the reader
// then writes its stack through a null pointer (deep nesting under a memory limit crashed the
// run). This one fails as operator new does: the new handler, else std::bad_alloc.
struct failingAllocator {
  // Read by rapidjson's documents, not by the reader.
  [[maybe_unused]] static const bool kNeedFree = true;
  void* Malloc(size_t size) { return size == 0 ? nullptr : Realloc(nullptr, 0, size); }
  void* Realloc(void* original, size_t, size_t size) {
    if (size == 0) {
      std::free(original);
      return nullptr;
    }
    for (;;) {
      if (void* grown = std::realloc(original, size)) return grown;
      const std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) throw std::bad_alloc();
      handler();
    }
  }
  static void Free(void* block) { std::free(block); }
};

using jsonReader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, failingAllocator>;

// The bytes around offset, quoted, with control bytes made visible as the fatal report shows
// them, so that the message stays on one line.
std::string around(std::string_view body, size_t offset) {
  const size_t from = offset > 20 ? offset - 20 : 0;
  return '"' + text::showControls(body.substr(from, 40), {}) + '"';
}

std::string jsonError(std::string_view body, size_t offset, std::string_view what) {
  return "JSON error at offset " + std::to_string(offset) + ": " + std::string(what) + " near " +
         around(body, offset);
}

enum class member { none, items, title, url, tags };

struct memberName {
  std::string_view name;
  member which;
};
constexpr memberName feedMembers[] = {{"items", member::items}};
constexpr memberName itemMembers[] = {
    {"title", member::title}, {"url", member::url}, {"tags", member::tags}};

// Which member a key names, and whether exactly or only without regard to case.
template <size_t N>
member matchMember(std::string_view key, const memberName (&names)[N], bool& exact) {
  for (const memberName& m : names) {
    if (m.name == key) {
      exact = true;
      return m.which;
    }
  }
  exact = false;
  std::string lower = text::toLowerSimple(key);
  for (const memberName& m : names) {
    if (m.name == lower) return m.which;
  }
  return member::none;
}

// One text field: an exact member name wins over one that matches only without regard to case.
struct field {
  std::string_view value;  // kept in the feed's store
  bool exact = false;
  bool set = false;
  bool accept(bool isExact) { return isExact || !exact; }
  void assign(std::string_view v, bool isExact) {
    value = v;
    exact = exact || isExact;
    set = true;
  }
};

enum class place { top, feed, items, item, tags };

struct handler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, handler> {
  rapidjson::MemoryStream* stream = nullptr;
  std::string_view body;
  size_t start = 0;  // where the stream starts in body
  std::string error;

  place where = place::top;
  size_t skipDepth = 0;  // > 0 while inside a value that is read over
  member pending = member::none;
  bool pendingExact = false;

  bool itemsExact = false;
  bool collectingExact = false;  // the "items" member being read was named exactly
  itemList items, collecting;
  field title, url;
  field tagsField;  // .set and .exact only
  std::vector<std::string_view> tags, collectingTags;
  textStore texts;  // of the items read

  size_t here() const { return start + stream->Tell(); }

  bool wrongType(std::string_view what) {
    error = jsonError(body, here(), what);
    return false;
  }

  // A scalar value (null when s is nullptr and isNull); kind names it in messages.
  bool scalar(const char* s, size_t length, bool isNull, std::string_view kind) {
    if (skipDepth > 0) return true;
    switch (where) {
      case place::top:
        return wrongType("the feed is " + std::string(kind) + ", not an object");
      case place::feed:
        if (pending == member::items) {
          if (!isNull) return wrongType("\"items\" is " + std::string(kind) + ", not an array");
          if (pendingExact || !itemsExact) {
            items.clear();
            itemsExact = itemsExact || pendingExact;
          }
        }
        pending = member::none;
        return true;
      case place::items:
        if (isNull) return true;  // a null entry stands for no item
        return wrongType("an item is " + std::string(kind) + ", not an object");
      case place::item: {
        member m = pending;
        pending = member::none;
        if (m == member::title || m == member::url) {
          if (!isNull && !s)
            return wrongType(std::string(m == member::title ? "\"title\"" : "\"url\"") + " is " +
                             std::string(kind) + ", not a string");
          field& f = m == member::title ? title : url;
          if (f.accept(pendingExact))
            f.assign(s ? keep(texts, std::string_view(s, length)) : std::string_view(),
                     pendingExact);
        } else if (m == member::tags) {
          if (!isNull) return wrongType("\"tags\" is " + std::string(kind) + ", not an array");
          if (tagsField.accept(pendingExact)) {
            tags.clear();
            tagsField.assign({}, pendingExact);
          }
        }
        return true;
      }
      case place::tags:
        if (!isNull && !s) return wrongType("a tag is " + std::string(kind) + ", not a string");
        collectingTags.push_back(s ? keep(texts, std::string_view(s, length)) : std::string_view());
        return true;
    }
    return true;
  }

  bool Null() { return scalar(nullptr, 0, true, "null"); }
  bool Bool(bool) { return scalar(nullptr, 0, false, "a boolean"); }
  bool Int(int) { return scalar(nullptr, 0, false, "a number"); }
  bool Uint(unsigned) { return scalar(nullptr, 0, false, "a number"); }
  bool Int64(int64_t) { return scalar(nullptr, 0, false, "a number"); }
  bool Uint64(uint64_t) { return scalar(nullptr, 0, false, "a number"); }
  bool Double(double) { return scalar(nullptr, 0, false, "a number"); }
  bool String(const char* s, rapidjson::SizeType length, bool) {
    return scalar(s, length, false, "a string");
  }

  bool Key(const char* s, rapidjson::SizeType length, bool) {
    if (skipDepth > 0) return true;
    std::string_view key(s, length);
    if (where == place::feed) pending = matchMember(key, feedMembers, pendingExact);
    if (where == place::item) pending = matchMember(key, itemMembers, pendingExact);
    return true;
  }

  bool StartObject() {
    if (skipDepth > 0) {
      ++skipDepth;
      return true;
    }
    switch (where) {
      case place::top:
        where = place::feed;
        return true;
      case place::items:
        where = place::item;
        title = {};
        url = {};
        tagsField = {};
        tags.clear();
        return true;
      case place::feed:
        if (pending == member::items) return wrongType("\"items\" is an object, not an array");
        break;
      case place::item:
        if (pending == member::title) return wrongType("\"title\" is an object, not a string");
        if (pending == member::url) return wrongType("\"url\" is an object, not a string");
        if (pending == member::tags) return wrongType("\"tags\" is an object, not an array");
        break;
      case place::tags:
        return wrongType("a tag is an object, not a string");
    }
    pending = member::none;
    skipDepth = 1;
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    if (skipDepth > 0) {
      --skipDepth;
      return true;
    }
    if (where == place::item) {
      collecting.push_back({title.value, url.value, std::move(tags)});
      tags.clear();
      where = place::items;
    } else if (where == place::feed) {
      where = place::top;
    }
    return true;
  }

  bool StartArray() {
    if (skipDepth > 0) {
      ++skipDepth;
      return true;
    }
    switch (where) {
      case place::top:
        return wrongType("the feed is an array, not an object");
      case place::feed:
        if (pending == member::items) {
          where = place::items;
          collecting.clear();
          collectingExact = pendingExact;
          return true;
        }
        break;
      case place::item:
        if (pending == member::tags) {
          where = place::tags;
          collectingTags.clear();
          return true;
        }
        if (pending == member::title) return wrongType("\"title\" is an array, not a string");
        if (pending == member::url) return wrongType("\"url\" is an array, not a string");
        break;
      case place::items:
        return wrongType("an item is an array, not an object");
      case place::tags:
        return wrongType("a tag is an array, not a string");
    }
    pending = member::none;
    skipDepth = 1;
    return true;
  }

  bool EndArray(rapidjson::SizeType) {
    if (skipDepth > 0) {
      --skipDepth;
      return true;
    }
    if (where == place::items) {
      where = place::feed;
      if (collectingExact || !itemsExact) {
        items = std::move(collecting);
        itemsExact = itemsExact || collectingExact;
      }
      collecting.clear();
      pending = member::none;
    } else if (where == place::tags) {
      where = place::item;
      if (tagsField.accept(pendingExact)) {
        tags = std::move(collectingTags);
        tagsField.assign({}, pendingExact);
      }
      collectingTags.clear();
      pending = member::none;
    }
    return true;
  }
};

// The value of the four hex digits at s[at], or -1.
long hex4At(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  long v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int d = text::hexDigitValue(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The end of the number token that starts at s[at] when it is one by the JSON grammar, else at.
size_t numberEnd(std::string_view s, size_t at) {
  size_t i = at;
  if (i < s.size() && s[i] == '-') ++i;
  if (i >= s.size() || !text::isAsciiDigit(s[i])) return at;
  if (s[i] == '0') {
    ++i;
  } else {
    while (i < s.size() && text::isAsciiDigit(s[i])) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    if (i + 1 >= s.size() || !text::isAsciiDigit(s[i + 1])) return at;
    i += 2;
    while (i < s.size() && text::isAsciiDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j >= s.size() || !text::isAsciiDigit(s[j])) return at;
    while (j < s.size() && text::isAsciiDigit(s[j])) ++j;
    i = j;
  }
  return i;
}

// The reader refuses two things that the JSON grammar allows: a \u escape of a lone surrogate,
// and a number beyond the range of a double. Neither may cost a feed its items: a lone surrogate
// stands for U+FFFD, as an invalid byte does elsewhere, and numbers are never used, only their
// type. Such spots are rewritten in a copy of the same length (a number as "0" behind spaces,
// so that every offset stays as it was); text needs a copy only when it has one.
std::string_view readableJson(std::string_view text, std::string& copy) {
  auto rewrite = [&](size_t at, std::string_view with) {
    if (copy.empty()) copy.assign(text);
    copy.replace(at, with.size(), with);
  };
  bool inString = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (inString) {
      if (c == '"') {
        inString = false;
      } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
        long unit = hex4At(text, i + 2);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\' &&
            text[i + 7] == 'u') {
          long low = hex4At(text, i + 8);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            i += 12;  // a surrogate pair
            continue;
          }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) rewrite(i, "\\ufffd");
        i += unit >= 0 ? 6 : 2;
        continue;
      } else if (c == '\\') {
        i += 2;
        continue;
      }
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (c == '-' || text::isAsciiDigit(c)) {
      size_t end = numberEnd(text, i);
      if (end == i) {
        ++i;
        continue;
      }
      // Beyond these the reader may find the value out of range.
      std::string_view number = text.substr(i, end - i);
      size_t exponent = number.find_first_of("eE");
      bool large = number.size() > 300 ||
                   (exponent != std::string_view::npos && number.size() - exponent > 3);
      if (large) rewrite(i, std::string(end - i - 1, ' ') + "0");
      i = end;
      continue;
    }
    ++i;
  }
  return copy.empty() ? text : std::string_view(copy);
}

}  // namespace

bool beginsWithJsonValue(std::string_view text) {
  std::string copy;
  text = readableJson(text, copy);
  rapidjson::MemoryStream stream(text.data(), text.size());
  jsonReader reader;
  rapidjson::BaseReaderHandler<> accept;
  // The structure decides; a string that is not UTF-8 is left for the reader to report with
  // its offset.
  constexpr unsigned structureOnly = parseFlags & ~rapidjson::kParseValidateEncodingFlag;
  return !reader.Parse<structureOnly>(stream, accept).IsError();
}

feedResult parseJsonFeed(std::string_view body) {
  // A byte-order mark before the text is no part of it, as UTF-8 decoding drops it; offsets in
  // messages still count from the body's first byte.
  const size_t start = body.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::string copy;
  std::string_view readable = readableJson(body.substr(start), copy);
  rapidjson::MemoryStream stream(readable.data(), readable.size());
  handler h;
  h.stream = &stream;
  h.body = body;
  h.start = start;
  jsonReader reader;
  rapidjson::ParseResult pr = reader.Parse<parseFlags>(stream, h);
  if (pr.IsError()) {
    if (!h.error.empty()) return {false, std::move(h.error), {}, {}};
    return {false,
            jsonError(body, start + pr.Offset(), rapidjson::GetParseError_En(pr.Code())),
            {},
            {}};
  }
  size_t rest = h.here();
  while (rest < body.size() && text::isJsonSpace(body[rest])) ++rest;
  if (rest < body.size())
    return {false, jsonError(body, rest, "text after the feed object"), {}, {}};
  return {true, {}, std::move(h.items), std::move(h.texts)};
}

}  // namespace quenby::feed
