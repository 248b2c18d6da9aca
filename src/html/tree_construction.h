// The tree builder of the HTML parser: its state, the standard's shared steps (the stack of open
// elements and its scopes, implied end tags, the insertion place) and the declarations of the
// insertion modes, whose rules live in the tree_mode_*.cpp files by family, beside the list of
// active formatting elements (tree_formatting.cpp) and the making and inserting of nodes
// (tree_insertion.cpp). Internal to the html module; tree_builder.h has its entry points.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/arena.h"
#include "html/html.h"
#include "html/node_edit.h"
#include "html/tags.h"
#include "html/tokenizer.h"
#include "text/ascii.h"

namespace quenby::html::detail {

inline constexpr size_t tagCount = static_cast<size_t>(Tag::count);

constexpr size_t idx(Tag t) {
  return static_cast<size_t>(t);
}

// Properties of HTML-namespace elements by tag, one bit each.
enum : uint8_t {
  special = 1,          // the "special" category of the tree builder
  formatting = 2,       // the formatting elements
  impliedEnd = 4,       // closed by "generate implied end tags"
  impliedThorough = 8,  // closed by "generate all implied end tags thoroughly"
  scopeBoundary = 16,   // ends "has an element in scope"
};

// The formatting elements, which the list of active formatting elements holds.
inline constexpr std::initializer_list<Tag> formattingTags = {
    Tag::a,    Tag::b, Tag::big,   Tag::code,   Tag::em,     Tag::font, Tag::i,
    Tag::nobr, Tag::s, Tag::small, Tag::strike, Tag::strong, Tag::tt,   Tag::u};

constexpr std::array<uint8_t, tagCount> buildProperties() {
  std::array<uint8_t, tagCount> p{};
  for (Tag t :
       {Tag::address,    Tag::applet,   Tag::area,       Tag::article,  Tag::aside,   Tag::base,
        Tag::basefont,   Tag::bgsound,  Tag::blockquote, Tag::body,     Tag::br,      Tag::button,
        Tag::caption,    Tag::center,   Tag::col,        Tag::colgroup, Tag::dd,      Tag::details,
        Tag::dir,        Tag::div,      Tag::dl,         Tag::dt,       Tag::embed,   Tag::fieldset,
        Tag::figcaption, Tag::figure,   Tag::footer,     Tag::form,     Tag::frame,   Tag::frameset,
        Tag::h1,         Tag::h2,       Tag::h3,         Tag::h4,       Tag::h5,      Tag::h6,
        Tag::head,       Tag::header,   Tag::hgroup,     Tag::hr,       Tag::html,    Tag::iframe,
        Tag::img,        Tag::input,    Tag::keygen,     Tag::li,       Tag::link,    Tag::listing,
        Tag::main,       Tag::marquee,  Tag::menu,       Tag::meta,     Tag::nav,     Tag::noembed,
        Tag::noframes,   Tag::noscript, Tag::object,     Tag::ol,       Tag::p,       Tag::param,
        Tag::plaintext,  Tag::pre,      Tag::script,     Tag::search,   Tag::section, Tag::select,
        Tag::source,     Tag::style,    Tag::summary,    Tag::table,    Tag::tbody,   Tag::td,
        Tag::template_,  Tag::textarea, Tag::tfoot,      Tag::th,       Tag::thead,   Tag::title,
        Tag::tr,         Tag::track,    Tag::ul,         Tag::wbr,      Tag::xmp})
    p[idx(t)] |= special;
  for (Tag t : formattingTags) p[idx(t)] |= formatting;
  for (Tag t : {Tag::dd, Tag::dt, Tag::li, Tag::optgroup, Tag::option, Tag::p, Tag::rb, Tag::rp,
                Tag::rt, Tag::rtc})
    p[idx(t)] |= impliedEnd | impliedThorough;
  for (Tag t :
       {Tag::caption, Tag::colgroup, Tag::tbody, Tag::td, Tag::tfoot, Tag::th, Tag::thead, Tag::tr})
    p[idx(t)] |= impliedThorough;
  for (Tag t : {Tag::applet, Tag::caption, Tag::html, Tag::table, Tag::td, Tag::th, Tag::marquee,
                Tag::object, Tag::template_, Tag::select})
    p[idx(t)] |= scopeBoundary;
  return p;
}

inline constexpr std::array<uint8_t, tagCount> properties = buildProperties();

enum class Mode : uint8_t {
  initial,
  beforeHtml,
  beforeHead,
  inHead,
  inHeadNoscript,
  afterHead,
  inBody,
  text,
  inTable,
  inTableText,
  inCaption,
  inColumnGroup,
  inTableBody,
  inRow,
  inCell,
  inTemplate,
  afterBody,
  inFrameset,
  afterFrameset,
  afterAfterBody,
  afterAfterFrameset
};

enum class Scope : uint8_t { normal, listItem, button, table };

inline size_t leadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && text::isHtmlSpace(s[i])) ++i;
  return i;
}

struct Location {
  Node* parent = nullptr;
  Node* before = nullptr;  // insert before this child; nullptr appends
};

using L = NodeEdit;

// A text node holds at most this many bytes; longer text continues in the next one. (A size of
// NodeEdit::building marks a text whose characters are collected in TreeBuilder::builders_.)
inline constexpr size_t maxTextLength = 0xFFFFFFFE;

// An element's record: its attributes, behind its own name when its tag is unknown.
struct ElementRecord {
  const void* record = nullptr;
  Attribute* attributes = nullptr;
};

class TreeBuilder {
 public:
  // Tokens from source: the normalized input (std::string_view) or an element's nodes
  // (OuterHtmlTokens&).
  template <class Source>
  TreeBuilder(Document& document, Source&& source, bool scripting)
      : doc_(document),
        arena_(*document.arena),
        tokenizer_(source, *document.arena),
        scripting_(scripting) {
    doc_.root = newNode(NodeKind::document);
  }

  void setFragmentContext(Namespace ns, std::string_view name);
  void run();
  void finish();

  // For tokens of an element of this builder's own document, whose root the builder has
  // replaced: lets subtrees of the element move into the new tree as they are wherever their
  // tokens would build nothing else (tree_moves.cpp).
  void moveSubtreesOf(OuterHtmlTokens& tokens) {
    findMoves(tokens.element());
    tokens.mover = {[](void* builder, const Node* root) {
                      return static_cast<TreeBuilder*>(builder)->moveSubtree(root);
                    },
                    this};
  }
  bool moveSubtree(const Node* root);
  // Puts every subtree that moveSubtree moved back where it was in the element.
  void undoMoves();

 private:
  void findMoves(const Node* element);
  uint16_t copyNeeds(const Node* node) const;

  // Nodes and the tree.
  Node* newNode(NodeKind kind) {
    if (doc_.nodeCount > L::indexMask) throw std::bad_alloc();
    Node* node = arena_.node(doc_.nodeCount);
    L::setIndex(node, doc_.nodeCount++);
    node->kind = kind;
    return node;
  }
  // Storage for an element's attributes; name is kept only for a tag that is not known.
  ElementRecord newRecord(Tag tag, std::string_view name, size_t count) {
    if (tag != Tag::unknown) {
      Attribute* a = arena_.makeArray<Attribute>(count);
      return {a, a};
    }
    void* p =
        arena_.allocate(sizeof(std::string_view) + count * sizeof(Attribute), alignof(Attribute));
    std::string_view* stored = new (p) std::string_view(name);
    Attribute* a = reinterpret_cast<Attribute*>(stored + 1);
    for (size_t i = 0; i < count; ++i) new (a + i) Attribute();
    return {stored, a};
  }
  // The template content fragment is always the node after its template.
  Node* createElement(Tag tag, Namespace ns, ElementRecord record, size_t count) {
    Node* node = newNode(NodeKind::element);
    node->tag = static_cast<uint16_t>(tag);
    node->ns = ns;
    arena_.tagsMade[static_cast<size_t>(tag)] = true;
    L::setData(node, arena_.offsetOf(record.record), static_cast<uint32_t>(count));
    if (ns == Namespace::html && tag == Tag::template_) {
      Node* content = newNode(NodeKind::document);
      L::setParent(content, node);  // not a child: only the way back to the template
    }
    return node;
  }
  Node* createElement(Tag tag, Namespace ns) { return createElement(tag, ns, {}, 0); }
  static Node* templateContent(Node* n) { return const_cast<Node*>(templateContentOf(n)); }
  Node* createElementForToken(const Token& t, Namespace ns);
  static void insertAt(Location loc, Node* node);
  static void appendChild(Node* parent, Node* node) { insertAt({parent, nullptr}, node); }
  // insertAt for a node just made, which stands nowhere yet.
  static void insertNew(Location loc, Node* node) { L::insertBefore(loc.parent, node, loc.before); }

  // The stack of open elements.
  Node* current() const { return open_.empty() ? nullptr : open_.back(); }
  Node* adjustedCurrent() const { return context_ && open_.size() == 1 ? context_ : current(); }
  void push(Node* node) {
    open_.push_back(node);
    enteredStack(node);
  }
  void pop() {
    Node* node = open_.back();
    open_.pop_back();
    leftStack(node);
  }
  void removeFromStack(Node* node) {
    for (size_t i = open_.size(); i-- > 0;)
      if (open_[i] == node) {
        open_.erase(open_.begin() + static_cast<ptrdiff_t>(i));
        leftStack(node);
        return;
      }
  }
  // What the builder keeps about the stack beside it, for a node that came onto it or left it.
  void enteredStack(Node* node) {
    L::mark(node, L::onStack);
    if (node->ns == Namespace::html) ++htmlOpen_[node->tag];
    if (is(node, Tag::select)) openSelects_.push_back(node);
  }
  void leftStack(Node* node) {
    L::unmark(node, L::onStack);
    if (node->ns == Namespace::html) --htmlOpen_[node->tag];
    if (is(node, Tag::select))
      openSelects_.erase(std::find(openSelects_.rbegin(), openSelects_.rend(), node).base() - 1);
    if (!selects_.empty() && is(node, Tag::option)) cloneIntoSelectedContent(node);
  }
  static bool isOnStack(const Node* node) { return L::marked(node, L::onStack); }
  static bool isInList(const Node* node) { return L::marked(node, L::inList); }
  bool hasOpen(Tag t) const { return htmlOpen_[idx(t)] != 0; }
  void popUntil(Tag t) {
    while (!open_.empty()) {
      Node* node = open_.back();
      pop();
      if (is(node, t)) return;
    }
  }
  void popUntilHeading() {
    while (!open_.empty()) {
      Node* node = open_.back();
      pop();
      if (isHeading(node)) return;
    }
  }
  void popUntilNode(Node* target) {
    while (!open_.empty()) {
      Node* node = open_.back();
      pop();
      if (node == target) return;
    }
  }

  static bool is(const Node* n, Tag t) {
    return n && n->ns == Namespace::html && n->tag == static_cast<uint16_t>(t);
  }
  static Tag tagOf(const Node* n) { return static_cast<Tag>(n->tag); }
  static bool isHeading(Tag t) { return idx(t) >= idx(Tag::h1) && idx(t) <= idx(Tag::h6); }
  static bool isHeading(const Node* n) {
    return n->ns == Namespace::html && isHeading(static_cast<Tag>(n->tag));
  }
  static bool isSpecial(const Node* n) {
    if (n->ns == Namespace::html) return properties[n->tag] & special;
    if (n->ns == Namespace::mathml)
      return n->tag == idx(Tag::mi) || n->tag == idx(Tag::mo) || n->tag == idx(Tag::mn) ||
             n->tag == idx(Tag::ms) || n->tag == idx(Tag::mtext) ||
             n->tag == idx(Tag::annotationXml);
    return n->tag == idx(Tag::foreignObject) || n->tag == idx(Tag::desc) ||
           n->tag == idx(Tag::title);
  }
  static bool isBoundary(const Node* n, Scope scope) {
    if (scope == Scope::table)
      return n->ns == Namespace::html && (n->tag == idx(Tag::html) || n->tag == idx(Tag::table) ||
                                          n->tag == idx(Tag::template_));
    if (n->ns == Namespace::html) {
      if (properties[n->tag] & scopeBoundary) return true;
      if (scope == Scope::listItem) return n->tag == idx(Tag::ol) || n->tag == idx(Tag::ul);
      if (scope == Scope::button) return n->tag == idx(Tag::button);
      return false;
    }
    return isSpecial(n);  // the MathML and SVG members of "special" are all scope boundaries
  }
  static bool isMathmlTextIntegrationPoint(const Node* n) {
    return n->ns == Namespace::mathml &&
           (n->tag == idx(Tag::mi) || n->tag == idx(Tag::mo) || n->tag == idx(Tag::mn) ||
            n->tag == idx(Tag::ms) || n->tag == idx(Tag::mtext));
  }
  static bool isHtmlIntegrationPoint(const Node* n) {
    if (n->ns == Namespace::svg)
      return n->tag == idx(Tag::foreignObject) || n->tag == idx(Tag::desc) ||
             n->tag == idx(Tag::title);
    if (n->ns == Namespace::mathml && n->tag == idx(Tag::annotationXml)) {
      for (const Attribute& a : attributesOf(n))
        if (a.ns == AttributeNamespace::none && a.name == "encoding")
          return text::equalsIgnoringAsciiCase(a.value, "text/html") ||
                 text::equalsIgnoringAsciiCase(a.value, "application/xhtml+xml");
    }
    return false;
  }

  bool inScope(Tag t, Scope scope = Scope::normal) const {
    if (!hasOpen(t)) return false;
    for (size_t i = open_.size(); i-- > 0;) {
      const Node* n = open_[i];
      if (is(n, t)) return true;
      if (isBoundary(n, scope)) return false;
    }
    return false;
  }
  // Where target is on the stack when it is in scope, open_.size() when not.
  size_t positionInScope(const Node* target) const {
    for (size_t i = open_.size(); i-- > 0;) {
      const Node* n = open_[i];
      if (n == target) return i;
      if (isBoundary(n, Scope::normal)) break;
    }
    return open_.size();
  }
  bool nodeInScope(const Node* target) const { return positionInScope(target) < open_.size(); }
  bool headingInScope() const {
    for (size_t i = open_.size(); i-- > 0;) {
      const Node* n = open_[i];
      if (isHeading(n)) return true;
      if (isBoundary(n, Scope::normal)) return false;
    }
    return false;
  }

  void generateImpliedEndTags(Tag except = Tag::unknown) {
    while (!open_.empty()) {
      Node* n = open_.back();
      if (n->ns != Namespace::html || !(properties[n->tag] & impliedEnd) || n->tag == idx(except))
        return;
      pop();
    }
  }
  void generateImpliedEndTagsThoroughly() {
    while (!open_.empty()) {
      Node* n = open_.back();
      if (n->ns != Namespace::html || !(properties[n->tag] & impliedThorough)) return;
      pop();
    }
  }
  void closePElement() {
    generateImpliedEndTags(Tag::p);
    popUntil(Tag::p);
  }
  void closePIfInButtonScope() {
    if (inScope(Tag::p, Scope::button)) closePElement();
  }
  void clearStackBackTo(std::initializer_list<Tag> tags) {
    while (!open_.empty()) {
      Node* n = open_.back();
      if (n->ns == Namespace::html)
        for (Tag t : tags)
          if (n->tag == idx(t)) return;
      pop();
    }
  }
  void clearBackToTable() { clearStackBackTo({Tag::table, Tag::template_, Tag::html}); }
  void clearBackToTableBody() {
    clearStackBackTo({Tag::tbody, Tag::tfoot, Tag::thead, Tag::template_, Tag::html});
  }
  void clearBackToRow() { clearStackBackTo({Tag::tr, Tag::template_, Tag::html}); }
  // Closes the template element that is open, and the section of the list it began.
  void closeTemplate() {
    popUntil(Tag::template_);
    clearFormattingToMarker();
    templateModes_.pop_back();
    resetInsertionMode();
  }
  // The steps that close a part of a table (tree_mode_table.cpp). Those that return a bool do
  // nothing and return false when that part is not in table scope.
  bool closeTable();
  bool closeCaption();
  bool tableBodyInScope() const;
  void closeTableBody();
  bool closeRow();
  void closeCell();

  // Active formatting elements (nullptr is a marker).
  void pushFormatting(Node* element);
  void reconstructFormatting();
  void clearFormattingToMarker() {
    while (!formatting_.empty()) {
      Node* n = formatting_.back();
      formatting_.pop_back();
      if (!n) {
        if (sectionCounts_.size() > 1) sectionCounts_.pop_back();
        return;
      }
      L::unmark(n, L::inList);
    }
    sectionCounts_.resize(1);
    sectionCounts_[0] = Section{};
  }
  void pushMarker() {
    formatting_.emplace_back(nullptr);
    sectionCounts_.emplace_back();
  }
  // Small sections are searched; a large one keeps counts of its equal elements by signature.
  static constexpr uint32_t indexThreshold = 32;
  // Counts by signature in an open-addressing table, kept at most half full; a signature of 0
  // is counted as 1, so that 0 marks an empty slot.
  struct SignatureCounts {
    std::vector<std::pair<uint64_t, uint32_t>> slots;
    size_t used = 0;
    uint32_t& operator[](uint64_t signature);
    uint32_t count(uint64_t signature) const;
    size_t find(uint64_t key) const;
    void grow();
  };
  struct Section {
    std::array<uint32_t, 16> tags{};  // by formattingSlot
    uint32_t size = 0;
    bool indexed = false;
    SignatureCounts signatures;
  };
  // The formatting tags as 0-13; the list holds nothing else.
  static size_t formattingSlot(uint16_t tag);
  bool sectionHasTag(Tag tag) const {
    return sectionCounts_.back().tags[formattingSlot(static_cast<uint16_t>(idx(tag)))] > 0;
  }
  // Every change to the list goes through these, which keep the in-list flags and the counts
  // of equal elements after the last marker (every change happens after it).
  void indexSection();
  void listInsert(size_t i, Node* element);
  void listErase(size_t i);
  void listReplace(size_t i, Node* element);  // element equals the one it replaces
  size_t listIndex(const Node* element) const;
  void removeFormatting(Node* element);
  static uint64_t signatureOf(const Node* element);
  static bool equalElements(const Node* a, const Node* b);
  bool adoptionAgency(const Token& t);
  void adoptFurthestBlock(size_t fi, size_t fsi, size_t fbi);
  // A copy of the element without children. Its attributes get storage of their own, since
  // consumers may change an attribute's value in place.
  Node* cloneElement(const Node* element) {
    const std::span<const Attribute> attributes = attributesOf(element);
    ElementRecord record = newRecord(tagOf(element), nameOf(element), attributes.size());
    std::copy(attributes.begin(), attributes.end(), record.attributes);
    return createElement(tagOf(element), element->ns, record, attributes.size());
  }

  // Insertion.
  Location appropriatePlace(Node* overrideTarget = nullptr);
  // Keeps the stack of open elements, and with it the tree, from growing past maxOpenElements:
  // a start tag that comes when the stack is full is preceded by the end tag of the current
  // node, as if the page had closed it, so the element it opens becomes that node's next
  // sibling. The end tag is read like any other, so the insertion mode stays what the stack
  // says (a cell closes, then a table, ...).
  // A void element needs no room, since it is closed as soon as it is inserted; but in
  // foreign content the same name opens an element that stays open unless the tag closes it.
  void closeForRoom(const Token& t) {
    if (t.kind == TokenKind::startTag && open_.size() >= maxOpenElements) makeRoom(t);
  }
  // Kept out of line: the check above comes with every token, this nearly never.
  [[gnu::noinline]] void makeRoom(const Token& t) {
    // An image start tag is read as img.
    if ((isVoidElement(t.tag) || t.tag == Tag::image) &&
        (t.selfClosing || !isForForeignContent(t) || breaksOutOfForeignContent(t)))
      return;
    while (open_.size() >= maxOpenElements) {
      const size_t before = open_.size();
      Token end;
      end.kind = TokenKind::endTag;
      end.tag = tagOf(current());
      end.name = nameOf(current());
      process(end);
      if (open_.size() >= before) break;  // not closed that way: the stack grows past it
    }
  }
  Node* insertHtmlElement(const Token& t) {
    Node* element = createElementForToken(t, Namespace::html);
    insertNew(appropriatePlace(), element);
    push(element);
    if ((t.tag == Tag::selectedcontent || (t.tag == Tag::option && !selects_.empty())))
      trackSelectedContent(element);
    return element;
  }
  void trackSelectedContent(Node* element);
  void cloneIntoSelectedContent(Node* option);
  // An element that is closed as soon as it is inserted.
  Node* insertEmptyElement(const Token& t) {
    Node* element = insertHtmlElement(t);
    pop();
    return element;
  }
  // The html element, the document's child and the bottom of the stack.
  void openDocumentElement(Node* html) {
    appendChild(doc_.root, html);
    push(html);
  }
  Node* insertFakeElement(Tag tag) {
    Token t;
    t.kind = TokenKind::startTag;
    t.tag = tag;
    t.name = tagName(tag);
    return insertHtmlElement(t);
  }
  Node* insertForeignElement(const Token& t, Namespace ns);
  void insertCharacters(std::string_view s);
  void insertComment(const Token& t, Location loc);
  void insertComment(const Token& t) { insertComment(t, appropriatePlace()); }
  bool appendText(Node* textNode, std::string_view s);
  void setText(Node* node, std::string_view s);
  void genericText(const Token& t, TokenizerState state) {
    insertHtmlElement(t);
    tokenizer_.setState(state);
    originalMode_ = mode_;
    mode_ = Mode::text;
  }
  void mergeAttributes(Node* element, const Token& t);

  void resetInsertionMode();

  // Token processing.
  void process(Token& t);
  // Whether the token is read by the rules for foreign content rather than the insertion mode's.
  bool isForForeignContent(const Token& t) const {
    const Node* acn = adjustedCurrent();
    return acn && acn->ns != Namespace::html && isForForeignContent(acn, t);
  }
  bool isForForeignContent(const Node* acn, const Token& t) const;
  static bool breaksOutOfForeignContent(const Token& t);
  void popForeignElements();
  void processIn(Mode mode, Token& t);
  void foreignContent(Token& t);
  void initial(Token& t);
  void beforeHtml(Token& t);
  void beforeHead(Token& t);
  void inHead(Token& t);
  void inHeadNoscript(Token& t);
  void afterHead(Token& t);
  void inBody(Token& t);
  void inBodyStartTag(Token& t);
  void inBodyEndTag(Token& t);
  void anyOtherEndTag(const Token& t);
  void text(Token& t);
  void inTable(Token& t);
  void inTableText(Token& t);
  void inCaption(Token& t);
  void inColumnGroup(Token& t);
  void inTableBody(Token& t);
  void inRow(Token& t);
  void inCell(Token& t);
  void inTemplate(Token& t);
  void afterBody(Token& t);
  void inFrameset(Token& t);
  void afterFrameset(Token& t);
  void afterAfterBody(Token& t);
  void afterAfterFrameset(Token& t);
  // In body's start tags by group, and the steps they share (tree_mode_body.cpp).
  void bodyStartDocument(Token& t);
  void bodyStartBlock(Token& t);
  void closeListItemFor(Tag tag);
  // The open list item that a start tag of tag (li, or dd or dt) closes, or nullptr.
  Node* listItemToClose(Tag tag) const;
  // Where that start tag's look down the stack ends: a special element other than address, div
  // and p.
  static bool endsListItemSearch(const Node* n) {
    return isSpecial(n) && !is(n, Tag::address) && !is(n, Tag::div) && !is(n, Tag::p);
  }
  void bodyStartFormatting(Token& t);
  void endFormattingElement(const Token& t);
  void bodyStartControl(Token& t);
  void bodyStartEmpty(Token& t);
  void bodyStartRawText(Token& t);
  void bodyEndOwn(Token& t);
  // Start tags that in body, after head and in template are read by the rules of in head.
  static bool isReadInHead(Tag tag);
  // In table's start tags; false for those read as anything else.
  bool inTableStartTag(Token& t);
  static bool isHiddenInput(const Token& t) {
    bool hidden = false;
    for (size_t i = 0; i < t.attributeCount; ++i)
      if (t.attributes[i].name == "type")
        hidden = text::equalsIgnoringAsciiCase(t.attributes[i].value, "hidden");
    return hidden;
  }

  // The white space of character tokens.
  // The rows several modes share: white space is inserted (and taken off the token, whose rest
  // is read as anything else), comments are inserted, doctypes dropped. True when nothing of
  // the token is left.
  bool tookSpaceCommentOrDoctype(Token& t) {
    switch (t.kind) {
      case TokenKind::characters:
        return insertLeadingSpace(t);
      case TokenKind::comment:
        insertComment(t);
        return true;
      case TokenKind::doctype:
        return true;
      default:
        return false;
    }
  }
  // Processes only the white space of a character token in mode (the rest is dropped).
  void onlySpace(Token& t, Mode mode);
  // Inserts only the white space of a character token.
  void insertOnlySpace(const Token& t);
  // Inserts the leading white space of a character token and takes it off; true when nothing
  // is left.
  bool insertLeadingSpace(Token& t);
  // Splits a character token: its leading white space goes to `space`, and t keeps the rest.
  bool splitSpace(Token& t, Mode spaceMode);
  // Text other than white space ends the chance of a frameset.
  void noteTextForFrameset(std::string_view s) {
    if (framesetOk_ && leadingSpace(s) != s.size()) framesetOk_ = false;
  }

  Document& doc_;
  Arena& arena_;
  Tokenizer tokenizer_;
  bool scripting_;
  Mode mode_ = Mode::initial;
  Mode originalMode_ = Mode::initial;
  std::vector<Node*> open_;
  std::vector<Node*> formatting_;
  size_t reopened_ = 0;            // elements made by reconstructFormatting so far
  bool reopeningStopped_ = false;  // the document has had all the reopened elements it gets
  // Per section of the list (the part after each marker): its entries counted by tag and, when
  // it is large, by signature.
  std::vector<Section> sectionCounts_ = std::vector<Section>(1);
  std::vector<Mode> templateModes_;
  std::array<uint32_t, tagCount> htmlOpen_{};
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  Node* context_ = nullptr;
  bool framesetOk_ = true;
  bool fosterParenting_ = false;
  bool skipNewline_ = false;
  bool done_ = false;
  std::string pendingTableText_;
  bool pendingTableTextNonSpace_ = false;
  std::vector<std::pair<Node*, std::string>> builders_;  // text nodes built from pieces
  // Select elements that hold a selectedcontent element, and the options that belong to them.
  struct SelectState {
    Node* select;
    Node* first = nullptr;     // the first option
    Node* selected = nullptr;  // the last option with a selected attribute
    Node* target = nullptr;    // the first selectedcontent element
  };
  std::vector<SelectState> selects_;
  std::unordered_map<const Node*, size_t> optionSelect_;  // option -> index in selects_
  std::unordered_map<const Node*, size_t> selectIndex_;   // select -> index in selects_
  std::vector<Node*> openSelects_;                        // the select elements on the stack
  // What each node of an element whose subtrees may move needs for that (tree_moves.cpp), by
  // index, and the moves made, to be undone. A move is two indices, since a page can move one
  // subtree for every few bytes: the node, and its next sibling where it was or, when it was the
  // last child, its parent marked with movedLast.
  std::vector<uint16_t> copies_;
  struct Move {
    uint32_t node;
    uint32_t place;
  };
  static constexpr uint32_t movedLast = 0x80000000;  // above every index
  std::vector<Move> moves_;
  const Node* moving_ = nullptr;  // the element whose subtrees move
};

}  // namespace quenby::html::detail
