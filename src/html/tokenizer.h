// The HTML tokenizer (WHATWG HTML, section "Tokenization") over a normalized input: valid UTF-8
// with every CR and CR LF already turned into LF. Internal to the html module; the tree builder
// and the tokenizer conformance runner drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/arena.h"
#include "html/tags.h"

namespace quenby::html::detail {

enum class TokenKind : uint8_t {
  characters,
  nullCharacter,
  startTag,
  endTag,
  comment,
  doctype,
  endOfFile
};

struct TokenAttribute {
  std::string_view name;   // lower-case
  std::string_view value;  // character references decoded
};

// Views in a token stay valid as long as the arena (strings) and until the next call of
// Tokenizer::next (the attribute list).
struct Token {
  TokenKind kind = TokenKind::endOfFile;
  Tag tag = Tag::unknown;
  bool selfClosing = false;
  bool forceQuirks = false;  // doctype
  bool hasName = false;      // doctype
  bool hasPublicId = false;  // doctype
  bool hasSystemId = false;  // doctype
  std::string_view data;     // characters (no U+0000 in them) and comments
  std::string_view name;     // tag name (lower-case) or doctype name
  std::string_view publicId;
  std::string_view systemId;
  const TokenAttribute* attributes = nullptr;
  size_t attributeCount = 0;
};

// The states in which a tokenizer can be started or put by the tree builder.
enum class TokenizerState : uint8_t { data, rcdata, rawtext, scriptData, plaintext, cdataSection };

// Input normalization of the stream: invalid UTF-8 bytes become U+FFFD (one per byte), CR LF
// and lone CR become LF. The result lives in the arena.
std::string_view normalizeInput(std::string_view input, Arena& arena);
// The same, taking over the input's storage when it needs no change (the arena keeps it).
std::string_view normalizeOwnedInput(std::string&& input, Arena& arena);

struct ReferenceMatch {
  size_t length = 0;  // bytes of the name matched, ';' included; 0 when none matched
  std::string_view value;
};
// The longest named character reference at the start of text (text starts after the '&').
ReferenceMatch matchNamedReference(std::string_view text);

// Whether a comment with that data, written between "<!--" and "-->", reads back as a comment
// with the same data.
bool readsBackAsComment(std::string_view data);

// The tree builder's side of OuterHtmlTokens: takes a subtree of the element into the new tree
// as it is, moving it there, when its state lets the subtree's tokens build nothing but the same
// nodes, and says whether it did.
struct SubtreeMover {
  bool (*move)(void* builder, const Node* root) = nullptr;
  void* builder = nullptr;
};

// The tokens the tokenizer would make of an element's outer HTML (serializeOuter), made from the
// element's nodes instead of from the text. The text reads back as those nodes except where the
// tree builder puts the tokenizer in a state that reads it otherwise (raw text that is not read
// raw, an element inside text that is, comments the text would end early, ...): there the
// tokens stop with the end of the file and faithful() turns false. Strings the tokens point to
// lie in the arena's input or are copied into the arena.
class OuterHtmlTokens {
 public:
  OuterHtmlTokens(const Node* element, Arena& arena) : walk_(element), arena_(arena) {}
  Token& next();
  bool faithful() const { return faithful_; }
  const Node* element() const { return walk_.root; }
  // The tokenizer's state, as the tree builder sets it; an end tag puts it back to data.
  TokenizerState state = TokenizerState::data;
  // Offered each subtree below the element before its tokens, when set.
  SubtreeMover mover;

 private:
  enum class Phase : uint8_t { open, afterStart, enter, leave, advance, end };
  inline bool movedAway();
  Token& startTag(const Node* element);
  // A start or end tag token with the element's name, and nothing else set.
  Token& tag(TokenKind kind, const Node* element);
  Token& fresh(TokenKind kind, std::string_view data);
  Token& fail();
  bool readsAsWritten() const;
  std::string_view lowered(std::string_view prefix, std::string_view name);
  std::string_view kept(std::string_view s);

  TreeWalk<WalkChildren::templateContents> walk_;  // a template's children are its content's
  Arena& arena_;
  Phase phase_ = Phase::open;
  const Node* first_ = nullptr;  // the first child of the element just started
  bool rawText_ = false;         // whether it writes its text as it is
  bool faithful_ = true;
  Token token_;
  std::vector<TokenAttribute> attributes_;
};

class Tokenizer {
 public:
  Tokenizer(std::string_view normalizedInput, Arena& arena);
  // A tokenizer whose tokens come from an element's nodes.
  Tokenizer(OuterHtmlTokens& tokens, Arena& arena);

  // The next token; it stays valid until the following call.
  Token& next();
  void setState(TokenizerState state);
  void setLastStartTag(std::string_view name) { lastStartTag_ = name; }
  // Set by the tree builder: whether the adjusted current node is outside the HTML namespace,
  // which makes "<![CDATA[" open a CDATA section instead of a bogus comment.
  bool cdataAllowed = false;

 private:
  enum class State : uint8_t;

  void step();
  void dataState(bool references);
  void plaintextState();
  bool tryAppropriateEndTag();
  void tagOpen();
  void endTagOpen();
  void tagName();
  void afterTagNameChar();
  void beforeAttributeName();
  void attributeName();
  void afterAttributeName();
  void beforeAttributeValue();
  void attributeValueQuoted(char quote);
  void attributeValueUnquoted();
  void afterAttributeValueQuoted();
  void selfClosingStartTag();
  void markupDeclarationOpen();
  void bogusComment();
  // The steps below marked inline are defined in tokenizer.cpp alone, where they are no calls.
  inline bool skipHtmlSpace();
  // Each construct's states are gone through by one function's loop.
  void commentStates();
  inline void commentStart();
  inline void commentText();
  inline void commentLessThan();
  inline void commentEnd();
  void finishComment();
  void doctypeStates();
  inline void doctypeName();
  inline void afterDoctypeName();
  inline void beforeDoctypeId();
  inline void doctypeIdQuoted();
  inline void afterDoctypeId();
  inline void bogusDoctype();
  void startDoctypeId(char quote);
  void finishDoctype(bool quirks);
  void scriptDataStates();
  inline void escapedScriptData(bool doubled);
  inline void doubleEscapeName(bool start);
  void cdataStates();

  void emitSource(size_t start, size_t end);
  void emitString(std::string_view s);
  void emitDecoded(size_t start, size_t end, std::string_view decoded);
  std::string_view decodeAttributeValue(size_t start, const bool* stop, char quote);
  void emitNull();
  void flushText();
  void emitTag();
  void emitComment();
  void emitDoctype();
  void emitEndOfFile();
  void startTag(TokenKind kind);
  void startAttribute(std::string_view name);
  bool addAttributeName(std::string_view name);
  void finishAttributeValue(std::string_view value);
  std::string_view scanName(const bool* stop, const bool* stopOrUpper, size_t from);
  bool characterReference(std::string& out, bool inAttribute);
  Token& queue();

  OuterHtmlTokens* outer_ = nullptr;
  std::string_view src_;
  char* buffer_;  // src_, writable
  Arena& arena_;
  size_t pos_ = 0;
  State state_;
  std::string_view lastStartTag_;

  size_t textStart_ = 0;
  size_t textEnd_ = 0;
  size_t shift_ = 0;  // how far the pending text's end lags behind the input consumed for it
  bool textPending_ = false;

  Token pending_[8];
  size_t pendingHead_ = 0;
  size_t pendingCount_ = 0;

  TokenKind tagKind_ = TokenKind::startTag;
  std::string_view tagName_;
  bool selfClosing_ = false;
  std::vector<TokenAttribute> attributes_;
  std::vector<uint64_t> nameSlots_;
  bool dropAttribute_ = false;

  std::string scratch_;      // comment data, doctype fields and decoded attribute values
  size_t commentStart_ = 0;  // where the comment being read starts in the input
  enum DoctypeId : uint8_t { publicId, systemId };
  std::string doctypeName_;
  std::string doctypeIds_[2];
  bool hasDoctypeName_ = false, hasDoctypeId_[2] = {}, forceQuirks_ = false;
  DoctypeId doctypeId_ = publicId;  // the identifier being read
  char doctypeQuote_ = '"';         // the quote it is in
};

}  // namespace quenby::html::detail
