#include "html/tokenizer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include <emmintrin.h>

#include "html/html.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::html::detail {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

void appendReplacingNull(std::string& field, char c) {
  if (c == '\0')
    field += replacement;
  else
    field += c;
}

// A table with one flag per byte value. Indexes go through unsigned char, since a plain char above
// 0x7F may be negative and would index before the array.
struct StopSet {
  bool stop[256] = {};
  constexpr StopSet(std::string_view chars, bool upper = false) {
    for (char c : chars) stop[static_cast<unsigned char>(c)] = true;
    for (char c = 'A'; upper && c <= 'Z'; ++c) stop[static_cast<unsigned char>(c)] = true;
  }
};

// Characters that end a run of ordinary text or of a name, per state. '\0' is in every set:
// it is replaced or reported in each of them.
constexpr StopSet rawtextStops(std::string_view("<\0", 2));
// The length is spelled out in these sets because a string_view built from the literal alone would
// end before the U+0000; here six visible stops and the U+0000 make 7.
constexpr StopSet tagNameStops(std::string_view("\t\n\f />\0", 7));
constexpr StopSet attributeNameStops(std::string_view("\t\n\f />=\0", 8));
// The same with the upper-case letters, which names nearly never hold: a name scanned with
// these is known to be in lower case when it stops at one of the others.
constexpr StopSet tagNameOrUpperStops(std::string_view("\t\n\f />\0", 7), true);
constexpr StopSet attributeNameOrUpperStops(std::string_view("\t\n\f />=\0", 8), true);
// The quoted sets are for decodeAttributeValue, after attributeValueQuoted has met a reference or
// a U+0000; a value without either gets by with scan3.
constexpr StopSet doubleQuotedStops(std::string_view("\"&\0", 3));
constexpr StopSet singleQuotedStops(std::string_view("'&\0", 3));
// Just white space and '>' end an unquoted value. The other stops make attributeValueUnquoted hand
// over to decodeAttributeValue, which decodes or keeps them. '/' is not a stop, so it is part of
// the value.
constexpr StopSet unquotedStops(std::string_view("\t\n\f &>\0\"'<=`", 12));

// The first position at or after pos holding a, b or c (or s.size()), sixteen bytes a step.
size_t scan3(std::string_view s, size_t pos, char a, char b, char c) {
  const size_t n = s.size();
  const char* p = s.data();
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  // A block is loaded only when 16 whole bytes remain, so the load does not read past the view;
  // the tail is compared byte by byte below.
  while (pos + 16 <= n) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                               _mm_cmpeq_epi8(chunk, vc));
    int mask = _mm_movemask_epi8(hit);
    // Bit i of the mask stands for byte i of the chunk, so the lowest set bit is the first hit:
    // matches at bytes 2 and 5 give mask 0b100100, and ctz returns 2. ctz is undefined for 0,
    // hence the test first.
    if (mask) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
  while (pos < n && p[pos] != a && p[pos] != b && p[pos] != c) ++pos;
  return pos;
}

// The first position at or after pos whose byte is marked in stop, or s.size(). The table takes
// sets of any size, where scan3 is limited to three characters; four bytes are tested per round.
size_t scan(std::string_view s, size_t pos, const bool* stop) {
  const size_t n = s.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  while (pos + 4 <= n) {
    if (stop[p[pos]]) return pos;
    if (stop[p[pos + 1]]) return pos + 1;
    if (stop[p[pos + 2]]) return pos + 2;
    if (stop[p[pos + 3]]) return pos + 3;
    pos += 4;
  }
  while (pos < n && !stop[p[pos]]) ++pos;
  return pos;
}

}  // namespace

enum class Tokenizer::State : uint8_t {
  data,
  rcdata,
  rawtext,
  scriptData,
  plaintext,
  tagOpen,
  endTagOpen,
  tagName,
  beforeAttributeName,
  attributeName,
  afterAttributeName,
  beforeAttributeValue,
  attributeValueDoubleQuoted,
  attributeValueSingleQuoted,
  attributeValueUnquoted,
  afterAttributeValueQuoted,
  selfClosingStartTag,
  bogusComment,
  markupDeclarationOpen,
  endOfFile,
  // The states of a comment, a doctype, escaped script data and a CDATA section: each group
  // stands together, in this order, and one function goes through it (step() tells them apart
  // by their ranges). Where a state would only look at the next character or two, the state
  // before it looks ahead instead, so such states are left out.
  commentStart,
  commentStartDash,
  comment,
  commentLessThan,  // with the bang, bang dash and bang dash dash states
  commentEndDash,
  commentEnd,
  commentEndBang,
  beforeDoctypeName,  // with the DOCTYPE state before it and the DOCTYPE name state after it
  afterDoctypeName,
  // These three read either identifier, the one doctypeId_ names.
  beforeDoctypeId,  // with the state after the PUBLIC or SYSTEM keyword
  doctypeIdQuoted,  // in doctypeQuote_
  afterDoctypeId,   // for the public identifier, with the state between the two
  bogusDoctype,
  scriptDataEscaped,          // with the escaped dash and less-than sign states
  scriptDataEscapedDashDash,  // after "<!--", which the script data state reads ahead
  scriptDataDoubleEscapeStart,
  scriptDataDoubleEscaped,  // with its dash, dash dash and less-than sign states
  scriptDataDoubleEscapeEnd,
  cdataSection  // with the CDATA section bracket and end states
};

namespace {

// True when the input needs no normalization: valid UTF-8 without CR.
bool isClean(std::string_view input) {
  if (std::memchr(input.data(), '\r', input.size())) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data());
  size_t i = 0, n = input.size();
  while (i < n) {
    if (i + 16 <= n) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const int high = _mm_movemask_epi8(chunk);
      if (high == 0) {
        i += 16;
        continue;
      }
      i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));  // ASCII before it
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    size_t at = i;
    if (text::decodeUtf8(input, at) == text::replacementCharacter &&
        !(at - i == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD))
      return false;
    i = at;
  }
  return true;
}

// Writes the normalized input to out (when out is not null) and returns its length.
size_t normalize(std::string_view input, char* out) {
  // normalizedCopy runs this twice, first with a null out to learn the length and then to write.
  // Both runs must take the same path, so put() counts the bytes whether or not it copies them.
  size_t length = 0;
  auto put = [&](const char* bytes, size_t count) {
    if (out) std::memcpy(out + length, bytes, count);
    length += count;
  };
  for (size_t i = 0; i < input.size();) {
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == '\r') {
      put("\n", 1);
      ++i;
      // CR LF becomes one LF and a lone CR becomes one too: "a\r\nb\rc", 6 bytes, becomes
      // "a\nb\nc", 5 bytes.
      if (i < input.size() && input[i] == '\n') ++i;
    } else if (c < 0x80) {
      // A whole run of ASCII goes out in one put(); the run ends at a CR or at a byte that starts
      // a multi-byte sequence.
      size_t end = i + 1;
      while (end < input.size() && static_cast<unsigned char>(input[end]) < 0x80 &&
             input[end] != '\r')
        ++end;
      put(input.data() + i, end - i);
      i = end;
    } else {
      size_t at = i;
      // A malformed sequence shorter than three bytes grows here, so the output can be longer than
      // the input and its size has to be measured beforehand. A genuine U+FFFD is rewritten to the
      // same bytes.
      if (text::decodeUtf8(input, at) == text::replacementCharacter)
        put(replacement.data(), replacement.size());
      else
        put(input.data() + i, at - i);
      i = at;
    }
  }
  return length;
}

// The input normalized into the arena's owned input, where node offsets count from.
std::string_view normalizedCopy(std::string_view input, Arena& arena) {
  if (isClean(input)) {
    arena.ownedInput.assign(input);
  } else {
    arena.ownedInput.resize(normalize(input, nullptr));
    normalize(input, arena.ownedInput.data());
  }
  // The string must have its final contents before this point: the view returned below, and every
  // token view cut from it, would dangle if ownedInput were resized or reassigned later.
  arena.setSource(arena.ownedInput);
  return arena.ownedInput;
}

}  // namespace

// For input the caller keeps: the bytes are copied even when clean, so the tokenizer can write
// into its copy without changing the caller's. The result is what the Tokenizer constructor
// expects.
std::string_view normalizeInput(std::string_view input, Arena& arena) {
  return normalizedCopy(input, arena);
}

// For input the caller gives up: a clean string is moved into the arena without copying its text,
// and one that needs changes goes through normalizedCopy. In both cases input no longer holds the
// text afterwards.
std::string_view normalizeOwnedInput(std::string&& input, Arena& arena) {
  if (!isClean(input)) {
    const std::string_view copy = normalizedCopy(input, arena);
    std::string().swap(input);  // the caller's bytes are no longer needed
    return copy;
  }
  arena.ownedInput = std::move(input);
  // The source is taken from the arena's string and not from a view made before the move: a short
  // string may store its characters inside the object, so they change address when moved.
  arena.setSource(arena.ownedInput);
  return arena.ownedInput;
}

// src_ and buffer_ name the same bytes, so a write through buffer_ shows up in views cut from
// src_. The memory behind normalizedInput must therefore be writable and used by nobody who
// expects the original text.
Tokenizer::Tokenizer(std::string_view normalizedInput, Arena& arena)
    : src_(normalizedInput),
      // The input is the tree's own copy, made by normalizeInput; references are decoded
      // into it in place, over the bytes they were written with.
      buffer_(const_cast<char*>(normalizedInput.data())),
      arena_(arena),
      state_(State::data) {}

Tokenizer::Tokenizer(OuterHtmlTokens& tokens, Arena& arena)
    : outer_(&tokens), buffer_(nullptr), arena_(arena), state_(State::data) {}

void Tokenizer::setState(TokenizerState state) {
  if (outer_) {
    outer_->state = state;
    return;
  }
  switch (state) {
    case TokenizerState::data:
      state_ = State::data;
      break;
    case TokenizerState::rcdata:
      state_ = State::rcdata;
      break;
    case TokenizerState::rawtext:
      state_ = State::rawtext;
      break;
    case TokenizerState::scriptData:
      state_ = State::scriptData;
      break;
    case TokenizerState::plaintext:
      state_ = State::plaintext;
      break;
    case TokenizerState::cdataSection:
      state_ = State::cdataSection;
      break;
  }
}

Token& Tokenizer::next() {
  if (outer_) return outer_->next();
  while (pendingCount_ == 0) step();
  Token& token = pending_[pendingHead_];
  pendingHead_ = (pendingHead_ + 1) % 8;
  --pendingCount_;
  return token;
}

// Claims the next slot of the ring of eight and resets it, except for kind, which the caller must
// set. With head 6 and 3 pending the slot is (6 + 3) % 8 = 1. A full ring is not detected, so a
// single step must not queue more than eight tokens.
Token& Tokenizer::queue() {
  Token& token = pending_[(pendingHead_ + pendingCount_) % 8];
  ++pendingCount_;
  // Field by field: assigning a whole empty Token compiles to a slow block fill.
  token.tag = Tag::unknown;
  token.selfClosing = token.forceQuirks = false;
  token.hasName = token.hasPublicId = token.hasSystemId = false;
  // One by one: a chained assignment reads the zeros back from the store just made, which
  // stalls on every token.
  token.data = {};
  token.name = {};
  token.publicId = {};
  token.systemId = {};
  token.attributes = nullptr;
  token.attributeCount = 0;
  return token;
}

// Adds the source range [start, end) to the pending text. That text lies at [textStart_,
// textEnd_), and shift_ counts the bytes saved by references decoded within it, so textEnd_ +
// shift_ is the source position where it left off. Take "a&amp;b": the reference at [1, 6) leaves
// '&' at 1, textEnd_ 2 and shift_ 4; 'b' at 6 equals 2 + 4, so it moves down to 2 and the text is
// the three bytes "a&b".
void Tokenizer::emitSource(size_t start, size_t end) {
  // An empty range must not start a run, or flushText would queue an empty characters token.
  if (start == end) return;
  if (textPending_ && textEnd_ + shift_ == start) {
    // Without a saving the bytes already lie in place. memmove is needed because a run longer than
    // shift_ overlaps its own destination.
    if (shift_) std::memmove(buffer_ + textEnd_, buffer_ + start, end - start);
    textEnd_ += end - start;
    return;
  }
  // The source skipped something, such as a tag, since the pending text. One view cannot cover the
  // gap, so the old run becomes a token and a new one begins.
  flushText();
  textPending_ = true;
  textStart_ = start;
  textEnd_ = end;
}

// The decoded characters of the reference at [start, end) continue the pending text when they
// fit in the reference's own bytes (all but two named references do).
void Tokenizer::emitDecoded(size_t start, size_t end, std::string_view decoded) {
  // Writing a longer result in place would overwrite source not yet read. It becomes a token of
  // its own, copied to the arena because decoded is the caller's scratch buffer.
  if (decoded.size() > end - start) return emitString(arena_.copy(decoded));
  // Either no text is pending or it does not reach up to this reference: begin an empty run at the
  // '&', which the decoded bytes then fill.
  if (!textPending_ || textEnd_ + shift_ != start) {
    flushText();
    textPending_ = true;
    textStart_ = textEnd_ = start;
  }
  std::memcpy(buffer_ + textEnd_, decoded.data(), decoded.size());
  textEnd_ += decoded.size();
  // The bytes the reference did not need add to the distance by which later text of this run has
  // to move down. It cannot go negative, as longer results have left above.
  shift_ += (end - start) - decoded.size();
}

// Turns the pending range into a characters token. The view shows the decoded bytes because they
// were written into the memory src_ refers to.
void Tokenizer::flushText() {
  if (!textPending_) return;
  textPending_ = false;
  // The shift belongs to one run; carried over, it would make emitSource misjudge where the next
  // run continues.
  shift_ = 0;
  Token& token = queue();
  token.kind = TokenKind::characters;
  token.data = src_.substr(textStart_, textEnd_ - textStart_);
}

// Queues s as a token of its own, after any pending text, so one stretch of text may reach the
// caller as several characters tokens. s is not copied and must outlive the token: callers pass an
// arena copy or the static replacement string.
void Tokenizer::emitString(std::string_view s) {
  flushText();
  Token& token = queue();
  token.kind = TokenKind::characters;
  token.data = s;
}

// Reports U+0000 under its own kind instead of replacing it, leaving the choice to the caller. The
// data state and CDATA sections use this; the other text states emit U+FFFD.
void Tokenizer::emitNull() {
  flushText();
  Token& token = queue();
  token.kind = TokenKind::nullCharacter;
  token.data = std::string_view("\0", 1);
}

// Ends the input from any state. A tag still being read is dropped, since the tag handlers call
// this without emitTag; comments and doctypes are emitted by their handlers first.
void Tokenizer::emitEndOfFile() {
  flushText();
  Token& token = queue();
  token.kind = TokenKind::endOfFile;
  state_ = State::endOfFile;
}

// Resets everything collected per tag. Clearing attributes_ ends the life of the array the
// previous tag token points to, and the emptied nameSlots_ makes addAttributeName rebuild its
// table from this tag's attributes.
void Tokenizer::startTag(TokenKind kind) {
  tagKind_ = kind;
  tagName_ = {};
  selfClosing_ = false;
  attributes_.clear();
  nameSlots_.clear();
  dropAttribute_ = false;
}

// Queues the collected tag, after the text that preceded it. The token borrows the attributes_
// array, which stays intact until the next startTag().
void Tokenizer::emitTag() {
  flushText();
  Token& token = queue();
  token.kind = tagKind_;
  token.name = tagName_;
  token.tag = lookupTag(tagName_);
  token.selfClosing = selfClosing_;
  token.attributes = attributes_.data();
  token.attributeCount = attributes_.size();
  // tryAppropriateEndTag compares against this name, so end tags must not change it.
  if (tagKind_ == TokenKind::startTag) lastStartTag_ = tagName_;
  state_ = State::data;
}

// scratch_ holds the finished comment text and commentStart_ the place where it should begin in
// the source. The position merely helps to save a copy: when the bytes there differ, the text is
// taken from scratch_.
void Tokenizer::emitComment() {
  flushText();
  Token& token = queue();
  token.kind = TokenKind::comment;
  // A comment is nearly always its own bytes in the input (only U+0000 changes): then a view
  // of them saves the copy.
  if (src_.compare(commentStart_, scratch_.size(), scratch_) == 0)
    token.data = src_.substr(commentStart_, scratch_.size());
  else
    token.data = arena_.copy(scratch_);
}

void Tokenizer::emitDoctype() {
  flushText();
  Token& token = queue();
  token.kind = TokenKind::doctype;
  token.hasName = hasDoctypeName_;
  token.name = arena_.copy(doctypeName_);
  token.hasPublicId = hasDoctypeId_[publicId];
  token.publicId = arena_.copy(doctypeIds_[publicId]);
  token.hasSystemId = hasDoctypeId_[systemId];
  token.systemId = arena_.copy(doctypeIds_[systemId]);
  token.forceQuirks = forceQuirks_;
}

// A name (tag or attribute) from `from` up to the first stop character that is not U+0000:
// ASCII upper case lowered, U+0000 replaced. Leaves pos_ at the stop character (or the end).
std::string_view Tokenizer::scanName(const bool* stop, const bool* stopOrUpper, size_t from) {
  size_t start = pos_;
  size_t end = scan(src_, from, stopOrUpper);
  if (end >= src_.size() || !text::isAsciiUpper(src_[end])) {
    if (end >= src_.size() || src_[end] != '\0') {
      pos_ = end;
      return src_.substr(start, end - start);
    }
  } else {
    end = scan(src_, end, stop);
  }
  bool plain = end >= src_.size() || src_[end] != '\0';
  if (plain) {
    pos_ = end;
    char* p = static_cast<char*>(arena_.allocate(end - start, 1));
    for (size_t i = start; i < end; ++i) p[i - start] = text::toAsciiLower(src_[i]);
    return {p, end - start};
  }
  std::string name;
  for (;;) {
    for (size_t i = start; i < end; ++i) name += text::toAsciiLower(src_[i]);
    if (end < src_.size() && src_[end] == '\0') {
      name += replacement;
      start = end + 1;
      end = scan(src_, start, stop);
      continue;
    }
    break;
  }
  pos_ = end;
  return arena_.copy(name);
}

// At '&': decodes a character reference into out and advances past it, or returns false (and
// leaves pos_ at the '&') when the text is not one, in which case the '&' is an ordinary
// character.
bool Tokenizer::characterReference(std::string& out, bool inAttribute) {
  size_t p = pos_ + 1;
  if (p < src_.size() && src_[p] == '#') {
    ++p;
    bool hex = p < src_.size() && (src_[p] | 0x20) == 'x';
    if (hex) ++p;
    size_t digits = p;
    uint64_t value = 0;
    while (p < src_.size() &&
           (hex ? text::isAsciiHexDigit(src_[p]) : text::isAsciiDigit(src_[p]))) {
      const auto d = static_cast<unsigned>(text::hexDigitValue(src_[p]));
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + d;
      ++p;
    }
    if (p == digits) return false;
    if (p < src_.size() && src_[p] == ';') ++p;
    text::appendUtf8(out, numericReferenceValue(value));
    pos_ = p;
    return true;
  }
  ReferenceMatch match = matchNamedReference(src_.substr(pos_ + 1));
  if (match.length == 0) return false;
  size_t after = pos_ + 1 + match.length;
  if (inAttribute && src_[after - 1] != ';' && after < src_.size() &&
      (src_[after] == '=' || text::isAsciiAlphanumeric(src_[after])))
    return false;
  out.append(match.value);
  pos_ = after;
  return true;
}

void Tokenizer::step() {
  switch (state_) {
    case State::data:
    case State::rcdata:
      return dataState(/*references=*/true);
    case State::rawtext:
    case State::scriptData:
      return dataState(/*references=*/false);
    case State::plaintext:
      return plaintextState();
    case State::tagOpen:
      return tagOpen();
    case State::endTagOpen:
      return endTagOpen();
    case State::tagName:
      return tagName();
    case State::beforeAttributeName:
      return beforeAttributeName();
    case State::attributeName:
      return attributeName();
    case State::afterAttributeName:
      return afterAttributeName();
    case State::beforeAttributeValue:
      return beforeAttributeValue();
    case State::attributeValueDoubleQuoted:
      return attributeValueQuoted('"');
    case State::attributeValueSingleQuoted:
      return attributeValueQuoted('\'');
    case State::attributeValueUnquoted:
      return attributeValueUnquoted();
    case State::afterAttributeValueQuoted:
      return afterAttributeValueQuoted();
    case State::selfClosingStartTag:
      return selfClosingStartTag();
    case State::markupDeclarationOpen:
      return markupDeclarationOpen();
    case State::bogusComment:
      return bogusComment();
    case State::endOfFile:
      return emitEndOfFile();
    default:
      break;
  }
  if (state_ <= State::commentEndBang) return commentStates();
  if (state_ <= State::bogusDoctype) return doctypeStates();
  if (state_ <= State::scriptDataDoubleEscapeEnd) return scriptDataStates();
  return cdataStates();
}

// The data, RCDATA, RAWTEXT and script data states: a run of text up to '<', '&' (where
// references count) or U+0000, then that character.
void Tokenizer::dataState(bool references) {
  size_t end = references ? scan3(src_, pos_, '<', '&', '\0') : scan3(src_, pos_, '<', '\0', '\0');
  emitSource(pos_, end);
  pos_ = end;
  if (pos_ >= src_.size()) return emitEndOfFile();
  char c = src_[pos_];
  if (c == '\0') {
    ++pos_;
    if (state_ == State::data) return emitNull();
    return emitString(replacement);
  }
  if (c == '&' && references) {
    scratch_.clear();
    size_t at = pos_;
    if (characterReference(scratch_, false)) return emitDecoded(at, pos_, scratch_);
    pos_ = at + 1;
    return emitSource(at, at + 1);
  }
  // '<'
  if (state_ == State::data) {
    ++pos_;
    // The usual start or end tag goes straight to its name, not through a step for each state
    // on the way.
    if (pos_ < src_.size() && text::isAsciiAlpha(src_[pos_])) {
      startTag(TokenKind::startTag);
      return tagName();
    }
    if (pos_ + 1 < src_.size() && src_[pos_] == '/' && text::isAsciiAlpha(src_[pos_ + 1])) {
      ++pos_;
      startTag(TokenKind::endTag);
      return tagName();
    }
    state_ = State::tagOpen;
    return;
  }
  if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '/' && tryAppropriateEndTag()) return;
  // "<!" and "<!-" are script data like any other; "<!--" escapes it.
  if (state_ == State::scriptData && pos_ + 3 < src_.size() && src_[pos_ + 1] == '!' &&
      src_[pos_ + 2] == '-' && src_[pos_ + 3] == '-') {
    emitSource(pos_, pos_ + 4);
    pos_ += 4;
    state_ = State::scriptDataEscapedDashDash;
    return;
  }
  emitSource(pos_, pos_ + 1);
  ++pos_;
}

// No branch leads out of this state except the end of input, so once selected it turns all the
// remaining input into text.
void Tokenizer::plaintextState() {
  size_t end = scan(src_, pos_, rawtextStops.stop);
  // '<' means nothing in PLAINTEXT; only U+0000 and the end stop the run.
  while (end < src_.size() && src_[end] == '<') end = scan(src_, end + 1, rawtextStops.stop);
  emitSource(pos_, end);
  pos_ = end;
  if (pos_ >= src_.size()) return emitEndOfFile();
  ++pos_;
  emitString(replacement);
}

// At "</" in RCDATA, RAWTEXT, script data or escaped script data: when the letters that follow
// name the last start tag and end where a tag name may end, starts that end tag and returns
// true; otherwise consumes nothing and returns false.
bool Tokenizer::tryAppropriateEndTag() {
  size_t p = pos_ + 2;
  size_t start = p;
  while (p < src_.size() && text::isAsciiAlpha(src_[p])) ++p;
  if (p == start || p >= src_.size() || lastStartTag_.size() != p - start) return false;
  for (size_t i = 0; i < p - start; ++i)
    if (text::toAsciiLower(src_[start + i]) != lastStartTag_[i]) return false;
  char c = src_[p];
  if (!text::isHtmlSpace(c) && c != '/' && c != '>') return false;
  flushText();
  startTag(TokenKind::endTag);
  tagName_ = lastStartTag_;
  pos_ = p;
  afterTagNameChar();
  return true;
}

void Tokenizer::tagOpen() {
  if (pos_ >= src_.size()) {
    emitSource(pos_ - 1, pos_);
    return emitEndOfFile();
  }
  char c = src_[pos_];
  if (c == '!') {
    ++pos_;
    state_ = State::markupDeclarationOpen;
  } else if (c == '/') {
    ++pos_;
    state_ = State::endTagOpen;
  } else if (text::isAsciiAlpha(c)) {
    startTag(TokenKind::startTag);
    state_ = State::tagName;
  } else if (c == '?') {
    scratch_.clear();
    commentStart_ = pos_;
    state_ = State::bogusComment;
  } else {
    emitSource(pos_ - 1, pos_);
    state_ = State::data;
  }
}

void Tokenizer::endTagOpen() {
  if (pos_ >= src_.size()) {
    emitSource(pos_ - 2, pos_);
    return emitEndOfFile();
  }
  char c = src_[pos_];
  if (text::isAsciiAlpha(c)) {
    startTag(TokenKind::endTag);
    state_ = State::tagName;
  } else if (c == '>') {
    ++pos_;
    state_ = State::data;
  } else {
    scratch_.clear();
    commentStart_ = pos_;
    state_ = State::bogusComment;
  }
}

void Tokenizer::tagName() {
  tagName_ = scanName(tagNameStops.stop, tagNameOrUpperStops.stop, pos_);
  afterTagNameChar();
}

// At the character that ended a tag name.
void Tokenizer::afterTagNameChar() {
  // The input ended inside the tag, so neither the tag nor its name is reported.
  if (pos_ >= src_.size()) return emitEndOfFile();
  char c = src_[pos_++];
  if (c == '/')
    state_ = State::selfClosingStartTag;
  else if (c == '>')
    emitTag();
  else
    state_ = State::beforeAttributeName;
}

// Past 16 attributes the names are looked up in an open-addressing table, kept at most half
// full, whose slots hold the name's hash (high half) and its index in attributes_ plus one
// (low half; 0 for an empty slot), so that a probe rarely reads an attribute.
bool Tokenizer::addAttributeName(std::string_view name) {
  const auto hashOf = [](std::string_view s) { return std::hash<std::string_view>{}(s); };
  // Linear probing: take the next slot until an empty one turns up. The mask works because the
  // table size is a power of two, and the search ends because at least half of the slots are
  // empty.
  const auto place = [this](uint64_t hash, uint32_t entry) {
    size_t slot = hash & (nameSlots_.size() - 1);
    while (nameSlots_[slot]) slot = (slot + 1) & (nameSlots_.size() - 1);
    nameSlots_[slot] = (hash >> 32 << 32) | entry;
  };
  // Room for the new name is checked before the lookup. The 17th attribute finds the table empty
  // and gets bit_ceil(4 * 17) = 128 slots, enough until the 65th, when 2 * 65 exceeds 128 and it
  // grows to 512. Refilling from attributes_ also enters the first 16 names, which startAttribute
  // compared one by one.
  if (nameSlots_.size() < 2 * (attributes_.size() + 1)) {
    nameSlots_.assign(std::bit_ceil(std::max<size_t>(64, 4 * (attributes_.size() + 1))), 0);
    for (size_t i = 0; i < attributes_.size(); ++i)
      place(hashOf(attributes_[i].name), static_cast<uint32_t>(i + 1));
  }
  const uint64_t hash = hashOf(name);
  // The low bits of the hash choose the slot and the high half is compared before the string, so
  // names that merely share a slot are mostly told apart without touching attributes_. Reaching an
  // empty slot proves the name is new.
  for (size_t slot = hash & (nameSlots_.size() - 1); nameSlots_[slot];
       slot = (slot + 1) & (nameSlots_.size() - 1))
    if (nameSlots_[slot] >> 32 == hash >> 32 &&
        attributes_[(nameSlots_[slot] & 0xFFFFFFFF) - 1].name == name)
      return false;
  // Records the index the attribute will have, so the caller must push it right after a true
  // return, as startAttribute does.
  place(hash, static_cast<uint32_t>(attributes_.size() + 1));
  return true;
}

// The first of several attributes with the same name wins. A duplicate is not stored, but its
// value still has to be read past, so dropAttribute_ tells finishAttributeValue to discard it. A
// new attribute starts with an empty value and keeps it when no '=' follows.
void Tokenizer::startAttribute(std::string_view name) {
  dropAttribute_ = false;
  // For a handful of names a plain comparison is enough, and the hash table is not built.
  if (attributes_.size() < 16) {
    for (const TokenAttribute& a : attributes_)
      if (a.name == name) dropAttribute_ = true;
  } else {
    dropAttribute_ = !addAttributeName(name);
  }
  if (!dropAttribute_) attributes_.push_back({name, {}});
}

// The value belongs to the last attribute pushed. For a dropped duplicate that would be some other
// attribute, so nothing is stored.
void Tokenizer::finishAttributeValue(std::string_view value) {
  if (!dropAttribute_) attributes_.back().value = value;
  dropAttribute_ = false;
}

// Passes white space; false at the end of the input.
bool Tokenizer::skipHtmlSpace() {
  while (pos_ < src_.size() && text::isHtmlSpace(src_[pos_])) ++pos_;
  return pos_ < src_.size();
}

void Tokenizer::beforeAttributeName() {
  if (!skipHtmlSpace() || src_[pos_] == '/' || src_[pos_] == '>') {
    state_ = State::afterAttributeName;
    return;
  }
  state_ = State::attributeName;
}

// Reads src_[pos_] without a bounds check: the two states that lead here, beforeAttributeName and
// afterAttributeName, have both made sure that a character is left. Because of the leading '='
// rule, "=x" is a name of two characters.
void Tokenizer::attributeName() {
  // A '=' right at the start belongs to the name.
  std::string_view name = scanName(attributeNameStops.stop, attributeNameOrUpperStops.stop,
                                   src_[pos_] == '=' ? pos_ + 1 : pos_);
  startAttribute(name);
  if (pos_ < src_.size() && src_[pos_] == '=') {
    ++pos_;
    state_ = State::beforeAttributeValue;
  } else {
    state_ = State::afterAttributeName;
  }
}

void Tokenizer::afterAttributeName() {
  if (!skipHtmlSpace()) return emitEndOfFile();
  char c = src_[pos_];
  if (c == '/') {
    ++pos_;
    state_ = State::selfClosingStartTag;
  } else if (c == '=') {
    ++pos_;
    state_ = State::beforeAttributeValue;
  } else if (c == '>') {
    ++pos_;
    emitTag();
  } else {
    state_ = State::attributeName;
  }
}

void Tokenizer::beforeAttributeValue() {
  char c = skipHtmlSpace() ? src_[pos_] : 0;
  if (c == '"') {
    ++pos_;
    state_ = State::attributeValueDoubleQuoted;
  } else if (c == '\'') {
    ++pos_;
    state_ = State::attributeValueSingleQuoted;
  } else if (c == '>') {
    ++pos_;
    finishAttributeValue({});
    emitTag();
  } else {
    state_ = State::attributeValueUnquoted;
  }
}

void Tokenizer::attributeValueQuoted(char quote) {
  const bool* stop = quote == '"' ? doubleQuotedStops.stop : singleQuotedStops.stop;
  size_t start = pos_;
  // The fast path: when the quote comes before any '&' or U+0000, the value is a plain view of the
  // source.
  size_t end = scan3(src_, pos_, quote, '&', '\0');
  if (end < src_.size() && src_[end] == quote) {
    finishAttributeValue(src_.substr(start, end - start));
    pos_ = end + 1;
    state_ = State::afterAttributeValueQuoted;
    return;
  }
  // The quote is never closed, so everything up to the end has been read as the value, and the tag
  // is dropped with it.
  if (end >= src_.size()) {
    pos_ = end;
    return emitEndOfFile();
  }
  pos_ = end;
  // pos_ is at the '&' or U+0000, and the part from start up to it is already final.
  std::string_view value = decodeAttributeValue(start, stop, quote);
  if (pos_ >= src_.size()) return emitEndOfFile();
  ++pos_;  // the closing quote
  finishAttributeValue(value);
  state_ = State::afterAttributeValueQuoted;
}

// From pos_, at the first '&' or U+0000 of a value that began at start, to the character that
// ends the value (the quote, or white space or '>' when quote is 0), where it leaves pos_.
// References are decoded in place over the value's own bytes while the result fits; the rare
// value that grows (U+0000 becomes three bytes) is finished in the scratch buffer.
std::string_view Tokenizer::decodeAttributeValue(size_t start, const bool* stop, char quote) {
  size_t write = pos_;
  bool inScratch = false;
  auto append = [&](std::string_view piece, size_t sourceEnd) {
    if (!inScratch && write + piece.size() <= sourceEnd) {
      std::memmove(buffer_ + write, piece.data(), piece.size());
      write += piece.size();
      return;
    }
    if (!inScratch) {
      scratch_.assign(buffer_ + start, write - start);
      inScratch = true;
    }
    scratch_.append(piece);
  };
  std::string decoded;
  for (;;) {
    if (pos_ >= src_.size()) break;
    char c = src_[pos_];
    if (quote ? c == quote : (text::isHtmlSpace(c) || c == '>')) break;
    if (c == '\0') {
      ++pos_;
      append(replacement, pos_);
    } else if (c == '&') {
      decoded.clear();
      if (characterReference(decoded, true)) {
        append(decoded, pos_);
      } else {
        ++pos_;
        append("&", pos_);
      }
    } else {
      // '"', '\'', '<', '=' and '`' in an unquoted value: errors, kept.
      ++pos_;
      append(src_.substr(pos_ - 1, 1), pos_);
    }
    size_t end = scan(src_, pos_, stop);
    append(src_.substr(pos_, end - pos_), end);
    pos_ = end;
  }
  if (inScratch) return arena_.copy(scratch_);
  return src_.substr(start, write - start);
}

void Tokenizer::attributeValueUnquoted() {
  size_t start = pos_;
  size_t end = scan(src_, pos_, unquotedStops.stop);
  pos_ = end;
  std::string_view value = src_.substr(start, end - start);
  if (pos_ < src_.size() && !text::isHtmlSpace(src_[pos_]) && src_[pos_] != '>')
    value = decodeAttributeValue(start, unquotedStops.stop, 0);
  if (pos_ >= src_.size()) return emitEndOfFile();
  char c = src_[pos_++];
  finishAttributeValue(value);
  if (c == '>')
    emitTag();
  else
    state_ = State::beforeAttributeName;
}

void Tokenizer::afterAttributeValueQuoted() {
  if (pos_ >= src_.size()) return emitEndOfFile();
  char c = src_[pos_];
  if (text::isHtmlSpace(c)) {
    ++pos_;
    state_ = State::beforeAttributeName;
  } else if (c == '/') {
    ++pos_;
    state_ = State::selfClosingStartTag;
  } else if (c == '>') {
    ++pos_;
    emitTag();
  } else {
    state_ = State::beforeAttributeName;
  }
}

// Only "/>" marks the tag as self-closing. A '/' followed by anything else is dropped and acts as
// a separator between attributes.
void Tokenizer::selfClosingStartTag() {
  if (pos_ >= src_.size()) return emitEndOfFile();
  if (src_[pos_] == '>') {
    ++pos_;
    selfClosing_ = true;
    emitTag();
  } else {
    state_ = State::beforeAttributeName;
  }
}

void Tokenizer::markupDeclarationOpen() {
  scratch_.clear();
  commentStart_ = pos_;
  if (src_.substr(pos_, 2) == "--") {
    pos_ += 2;
    commentStart_ = pos_;
    state_ = State::commentStart;
  } else if (text::startsWithIgnoringAsciiCase(src_.substr(pos_), "doctype")) {
    pos_ += 7;
    doctypeName_.clear();
    for (DoctypeId id : {publicId, systemId}) {
      doctypeIds_[id].clear();
      hasDoctypeId_[id] = false;
    }
    hasDoctypeName_ = forceQuirks_ = false;
    state_ = State::beforeDoctypeName;
  } else if (src_.substr(pos_, 7) == "[CDATA[") {
    pos_ += 7;
    if (cdataAllowed) {
      state_ = State::cdataSection;
    } else {
      scratch_ = "[CDATA[";
      commentStart_ = pos_ - 7;
      state_ = State::bogusComment;
    }
  } else {
    state_ = State::bogusComment;
  }
}

// Collects up to the first '>' whatever stands before it, replacing each U+0000. At the end of
// input the comment is still emitted, ahead of the endOfFile token.
void Tokenizer::bogusComment() {
  for (;;) {
    size_t end = pos_;
    while (end < src_.size() && src_[end] != '>' && src_[end] != '\0') ++end;
    scratch_.append(src_.data() + pos_, end - pos_);
    pos_ = end;
    if (pos_ >= src_.size()) {
      emitComment();
      return emitEndOfFile();
    }
    ++pos_;
    if (src_[pos_ - 1] == '>') {
      state_ = State::data;
      return emitComment();
    }
    scratch_ += replacement;
  }
}

void Tokenizer::finishComment() {
  ++pos_;  // the '>'
  state_ = State::data;
  emitComment();
}

// The comment start and comment start dash states: "<!-->" and "<!--->" are empty comments.
void Tokenizer::commentStart() {
  const bool dash = state_ == State::commentStartDash;
  const char c = src_[pos_];
  if (c == '>') return finishComment();
  if (c == '-') {
    ++pos_;
    state_ = dash ? State::commentEnd : State::commentStartDash;
    return;
  }
  if (dash) scratch_ += '-';
  state_ = State::comment;
}

// The comment state: text up to '<', '-' or U+0000.
void Tokenizer::commentText() {
  const size_t end = scan3(src_, pos_, '<', '-', '\0');
  scratch_.append(src_.data() + pos_, end - pos_);
  pos_ = end;
  if (pos_ >= src_.size()) return;
  const char c = src_[pos_++];
  if (c == '<') {
    scratch_ += '<';
    state_ = State::commentLessThan;
  } else if (c == '-') {
    state_ = State::commentEndDash;
  } else {
    scratch_ += replacement;
  }
}

// After '<' in a comment. A nested "<!--" (an error) is read as "<!" and then the "--" that
// may end the comment, "<!-" as "<!" and then a dash.
void Tokenizer::commentLessThan() {
  const char c = src_[pos_];
  if (c == '<') {
    ++pos_;
    scratch_ += '<';
    return;
  }
  if (c != '!') {
    state_ = State::comment;
    return;
  }
  ++pos_;
  scratch_ += '!';
  size_t dashes = 0;
  while (dashes < 2 && pos_ < src_.size() && src_[pos_] == '-') {
    ++dashes;
    ++pos_;
  }
  state_ = dashes == 2 ? State::commentEnd : dashes == 1 ? State::commentEndDash : State::comment;
}

// The comment end dash, comment end and comment end bang states, which hold back what they
// have read ("-", "--" or "--!") until it proves to be the comment's end or part of its data.
void Tokenizer::commentEnd() {
  const size_t held = state_ == State::commentEndDash ? 1 : state_ == State::commentEnd ? 2 : 3;
  const char c = src_[pos_];
  if (c == '>' && held > 1) return finishComment();
  if (c == '-' || (c == '!' && held == 2)) {
    ++pos_;
    if (c == '!') {
      state_ = State::commentEndBang;
    } else if (held == 1) {
      state_ = State::commentEnd;
    } else if (held == 2) {
      scratch_ += '-';  // "---": the first dash is data
    } else {
      scratch_ += "--!";
      state_ = State::commentEndDash;
    }
    return;
  }
  scratch_.append("--!", held);
  state_ = State::comment;
}

void Tokenizer::commentStates() {
  while (state_ >= State::commentStart && state_ <= State::commentEndBang) {
    // The end of the input ends the comment, in every state, with the data read so far.
    if (pos_ >= src_.size()) {
      emitComment();
      return emitEndOfFile();
    }
    switch (state_) {
      case State::commentStart:
      case State::commentStartDash:
        commentStart();
        break;
      case State::comment:
        commentText();
        break;
      case State::commentLessThan:
        commentLessThan();
        break;
      default:
        commentEnd();
        break;
    }
  }
}

void Tokenizer::finishDoctype(bool quirks) {
  ++pos_;  // the '>'
  if (quirks) forceQuirks_ = true;
  state_ = State::data;
  emitDoctype();
}

void Tokenizer::startDoctypeId(char quote) {
  ++pos_;
  hasDoctypeId_[doctypeId_] = true;
  doctypeIds_[doctypeId_].clear();
  doctypeQuote_ = quote;
  state_ = State::doctypeIdQuoted;
}

// The name, in lower case, up to white space or '>'.
void Tokenizer::doctypeName() {
  if (!skipHtmlSpace()) return;
  if (src_[pos_] == '>') return finishDoctype(/*quirks=*/true);
  hasDoctypeName_ = true;
  for (; pos_ < src_.size() && !text::isHtmlSpace(src_[pos_]) && src_[pos_] != '>'; ++pos_)
    appendReplacingNull(doctypeName_, text::toAsciiLower(src_[pos_]));
  if (pos_ >= src_.size()) return;
  if (src_[pos_] == '>') return finishDoctype(/*quirks=*/false);
  ++pos_;
  state_ = State::afterDoctypeName;
}

// "PUBLIC" or "SYSTEM", in any case, comes before the identifier it names.
void Tokenizer::afterDoctypeName() {
  if (!skipHtmlSpace()) return;
  if (src_[pos_] == '>') return finishDoctype(/*quirks=*/false);
  for (DoctypeId id : {publicId, systemId}) {
    if (text::startsWithIgnoringAsciiCase(src_.substr(pos_),
                                          id == publicId ? "public" : "system")) {
      pos_ += 6;
      doctypeId_ = id;
      state_ = State::beforeDoctypeId;
      return;
    }
  }
  forceQuirks_ = true;
  state_ = State::bogusDoctype;
}

void Tokenizer::beforeDoctypeId() {
  if (!skipHtmlSpace()) return;
  const char c = src_[pos_];
  if (c == '"' || c == '\'') return startDoctypeId(c);
  if (c == '>') return finishDoctype(/*quirks=*/true);
  forceQuirks_ = true;
  state_ = State::bogusDoctype;
}

void Tokenizer::doctypeIdQuoted() {
  for (; pos_ < src_.size(); ++pos_) {
    const char c = src_[pos_];
    if (c == doctypeQuote_) {
      ++pos_;
      state_ = State::afterDoctypeId;
      return;
    }
    if (c == '>') return finishDoctype(/*quirks=*/true);
    appendReplacingNull(doctypeIds_[doctypeId_], c);
  }
}

// The system identifier may follow the public one, with or without white space between.
void Tokenizer::afterDoctypeId() {
  if (!skipHtmlSpace()) return;
  const char c = src_[pos_];
  if (c == '>') return finishDoctype(/*quirks=*/false);
  const bool afterPublic = doctypeId_ == publicId;
  if (afterPublic && (c == '"' || c == '\'')) {
    doctypeId_ = systemId;
    return startDoctypeId(c);
  }
  // Anything else after the system identifier is only passed by.
  if (afterPublic) forceQuirks_ = true;
  state_ = State::bogusDoctype;
}

void Tokenizer::bogusDoctype() {
  pos_ = std::min(src_.find('>', pos_), src_.size());
  if (pos_ < src_.size()) finishDoctype(/*quirks=*/false);
}

void Tokenizer::doctypeStates() {
  while (state_ >= State::beforeDoctypeName && state_ <= State::bogusDoctype) {
    // The end of the input ends the doctype, a quirky one unless it was bogus already.
    if (pos_ >= src_.size()) {
      if (state_ != State::bogusDoctype) forceQuirks_ = true;
      emitDoctype();
      return emitEndOfFile();
    }
    switch (state_) {
      case State::beforeDoctypeName:
        doctypeName();
        break;
      case State::afterDoctypeName:
        afterDoctypeName();
        break;
      case State::beforeDoctypeId:
        beforeDoctypeId();
        break;
      case State::doctypeIdQuoted:
        doctypeIdQuoted();
        break;
      case State::afterDoctypeId:
        afterDoctypeId();
        break;
      default:
        bogusDoctype();
        break;
    }
  }
}

// The script data escaped states (double escaped ones when doubled), after "<!--": text, in
// which "-->" ends the escape, and '<' may start the end tag (escaped) or a name that switches
// between escaped and double escaped ("<script" and "</script").
void Tokenizer::escapedScriptData(bool doubled) {
  size_t dashes = state_ == State::scriptDataEscapedDashDash ? 2 : 0;
  state_ = doubled ? State::scriptDataDoubleEscaped : State::scriptDataEscaped;
  for (;;) {
    if (dashes >= 2 && pos_ < src_.size() && src_[pos_] == '>') {
      emitSource(pos_, pos_ + 1);
      ++pos_;
      state_ = State::scriptData;
      return;
    }
    const size_t end = scan3(src_, pos_, '<', '-', '\0');
    if (end != pos_) dashes = 0;
    emitSource(pos_, end);
    pos_ = end;
    if (pos_ >= src_.size()) return;
    const char c = src_[pos_];
    if (c == '-') {
      ++dashes;
      emitSource(pos_, pos_ + 1);
      ++pos_;
      continue;
    }
    if (c == '\0') {
      ++pos_;
      return emitString(replacement);
    }
    dashes = 0;
    const char after = pos_ + 1 < src_.size() ? src_[pos_ + 1] : '\0';
    if (!doubled && after == '/' && tryAppropriateEndTag()) return;
    const bool slash = doubled && after == '/';
    emitSource(pos_, pos_ + 1 + slash);
    pos_ += 1 + slash;
    if (slash) {
      state_ = State::scriptDataDoubleEscapeEnd;
      return;
    }
    if (!doubled && text::isAsciiAlpha(after)) {
      state_ = State::scriptDataDoubleEscapeStart;
      return;
    }
  }
}

// The script data double escape start and end states: the letters after "<" (start) or "</"
// (end), then white space, '/' or '>' after "script" switches between escaped and double
// escaped.
void Tokenizer::doubleEscapeName(bool start) {
  size_t end = pos_;
  while (end < src_.size() && text::isAsciiAlpha(src_[end])) ++end;
  const bool script = text::equalsIgnoringAsciiCase(src_.substr(pos_, end - pos_), "script");
  emitSource(pos_, end);
  pos_ = end;
  if (pos_ >= src_.size()) return;
  const char c = src_[pos_];
  const bool ends = text::isHtmlSpace(c) || c == '/' || c == '>';
  if (ends) {
    emitSource(pos_, pos_ + 1);
    ++pos_;
  }
  state_ = (ends && script) == start ? State::scriptDataDoubleEscaped : State::scriptDataEscaped;
}

void Tokenizer::scriptDataStates() {
  while (pendingCount_ == 0 && state_ >= State::scriptDataEscaped &&
         state_ <= State::scriptDataDoubleEscapeEnd) {
    if (pos_ >= src_.size()) return emitEndOfFile();
    switch (state_) {
      case State::scriptDataEscaped:
      case State::scriptDataEscapedDashDash:
        escapedScriptData(/*doubled=*/false);
        break;
      case State::scriptDataDoubleEscaped:
        escapedScriptData(/*doubled=*/true);
        break;
      default:
        doubleEscapeName(/*start=*/state_ == State::scriptDataDoubleEscapeStart);
        break;
    }
  }
}

// The CDATA section states: text up to "]]>", U+0000 a token of its own.
void Tokenizer::cdataStates() {
  while (pendingCount_ == 0) {
    const size_t end = scan3(src_, pos_, ']', '\0', '\0');
    emitSource(pos_, end);
    pos_ = end;
    if (pos_ >= src_.size()) return emitEndOfFile();
    if (src_[pos_] == '\0') {
      ++pos_;
      return emitNull();
    }
    if (src_.compare(pos_, 3, "]]>") == 0) {
      pos_ += 3;
      state_ = State::data;
      return flushText();
    }
    emitSource(pos_, pos_ + 1);
    ++pos_;
  }
}

}  // namespace quenby::html::detail
