/*
 * Builds a Document from HTML text, or from the nodes of an existing element, by feeding tokens
 * one at a time to a state machine. An entry point makes or recycles a Document, normalizes text
 * input with its arena, then calls run and finish on a TreeBuilder in that order; a fragment sets
 * its context before run. Inside run, process picks the foreign content rules or those of mode_,
 * and these change mode_ and the stack open_ that the next token meets.
 */
#include "html/tree_builder.h"

#include <memory>

#include "html/tree_construction.h"

namespace quenby::html {

namespace detail {

// Walks the stack from the innermost element down to the first HTML element that decides a mode:
// with html, body, table, tr, b open, b falls to the default case and tr gives inRow.
void TreeBuilder::resetInsertionMode() {
  for (size_t i = open_.size(); i-- > 0;) {
    Node* node = open_[i];
    bool last = i == 0;
    // In a fragment the bottom entry is the html element pushed by setFragmentContext, so the
    // context is examined in its place.
    if (last && context_) node = context_;
    if (node->ns != Namespace::html) {
      if (last) break;
      continue;
    }
    switch (tagOf(node)) {
      case Tag::td:
      case Tag::th:
        // A cell that is only the context is not on the stack, so inCell would have no cell to
        // close; the walk ends in inBody instead.
        if (!last) {
          mode_ = Mode::inCell;
          return;
        }
        break;
      case Tag::tr:
        mode_ = Mode::inRow;
        return;
      case Tag::tbody:
      case Tag::thead:
      case Tag::tfoot:
        mode_ = Mode::inTableBody;
        return;
      case Tag::caption:
        mode_ = Mode::inCaption;
        return;
      case Tag::colgroup:
        mode_ = Mode::inColumnGroup;
        return;
      case Tag::table:
        mode_ = Mode::inTable;
        return;
      case Tag::template_:
        // Needs a non-empty templateModes_: setFragmentContext pushes its entry before calling
        // here, and closeTemplate first pops the entry of the template it closed.
        mode_ = templateModes_.back();
        return;
      case Tag::head:
        if (!last) {
          mode_ = Mode::inHead;
          return;
        }
        break;
      case Tag::body:
        mode_ = Mode::inBody;
        return;
      case Tag::frameset:
        mode_ = Mode::inFrameset;
        return;
      case Tag::html:
        mode_ = head_ ? Mode::afterHead : Mode::beforeHead;
        return;
      default:
        break;
    }
    if (last) break;
  }
  mode_ = Mode::inBody;
}

void TreeBuilder::setFragmentContext(Namespace ns, std::string_view name) {
  Token t;
  t.name = name;
  // Only the lookup uses lower case; an unknown tag keeps its name as the caller wrote it.
  std::string lower(name);
  for (char& c : lower) c = text::toAsciiLower(c);
  Tag tag = lookupTag(lower);
  context_ = createElement(tag, ns, newRecord(tag, arena_.copy(name), 0), 0);
  // No start tag token comes for the context, so the tokenizer state that such a tag would cause
  // is set here. An SVG title, for example, leaves it unchanged.
  if (ns == Namespace::html) {
    switch (tag) {
      case Tag::title:
      case Tag::textarea:
        tokenizer_.setState(TokenizerState::rcdata);
        break;
      case Tag::style:
      case Tag::xmp:
      case Tag::iframe:
      case Tag::noembed:
      case Tag::noframes:
        tokenizer_.setState(TokenizerState::rawtext);
        break;
      case Tag::script:
        tokenizer_.setState(TokenizerState::scriptData);
        break;
      case Tag::noscript:
        if (scripting_) tokenizer_.setState(TokenizerState::rawtext);
        break;
      case Tag::plaintext:
        tokenizer_.setState(TokenizerState::plaintext);
        break;
      default:
        break;
    }
  }
  openDocumentElement(createElement(Tag::html, Namespace::html));
  if (is(context_, Tag::template_)) templateModes_.push_back(Mode::inTemplate);
  resetInsertionMode();
}

void TreeBuilder::run() {
  while (!done_) {
    Node* acn = adjustedCurrent();
    // Set before next(), because whether a CDATA section is allowed depends on the element the
    // token will land in.
    tokenizer_.cdataAllowed = acn && acn->ns != Namespace::html;
    Token& t = tokenizer_.next();
    // The flag covers just one token, whatever its kind: "\nab" becomes "ab", and a lone "\n" is
    // dropped whole.
    if (skipNewline_) {
      skipNewline_ = false;
      if (t.kind == TokenKind::characters && !t.data.empty() && t.data[0] == '\n') {
        t.data.remove_prefix(1);
        if (t.data.empty()) continue;
      }
    }
    // Comes before process, since it may process an end tag of its own and so change the stack and
    // mode_ that t meets.
    closeForRoom(t);
    process(t);
    if (t.kind == TokenKind::endOfFile) break;
  }
  // Stopping parsing pops every element still open.
  while (!open_.empty()) pop();
}

void TreeBuilder::finish() {
  // Text collected in pieces gets its final storage now that no more characters can come.
  for (auto& [node, text] : builders_) setText(node, text);
}

void TreeBuilder::process(Token& t) {
  if (isForForeignContent(t))
    foreignContent(t);
  else
    processIn(mode_, t);
}

// Takes the mode as an argument so that a token can be read by another mode's rules while mode_
// stays as it is.
void TreeBuilder::processIn(Mode mode, Token& t) {
  switch (mode) {
    case Mode::initial:
      return initial(t);
    case Mode::beforeHtml:
      return beforeHtml(t);
    case Mode::beforeHead:
      return beforeHead(t);
    case Mode::inHead:
      return inHead(t);
    case Mode::inHeadNoscript:
      return inHeadNoscript(t);
    case Mode::afterHead:
      return afterHead(t);
    case Mode::inBody:
      return inBody(t);
    case Mode::text:
      return text(t);
    case Mode::inTable:
      return inTable(t);
    case Mode::inTableText:
      return inTableText(t);
    case Mode::inCaption:
      return inCaption(t);
    case Mode::inColumnGroup:
      return inColumnGroup(t);
    case Mode::inTableBody:
      return inTableBody(t);
    case Mode::inRow:
      return inRow(t);
    case Mode::inCell:
      return inCell(t);
    case Mode::inTemplate:
      return inTemplate(t);
    case Mode::afterBody:
      return afterBody(t);
    case Mode::inFrameset:
      return inFrameset(t);
    case Mode::afterFrameset:
      return afterFrameset(t);
    case Mode::afterAfterBody:
      return afterAfterBody(t);
    case Mode::afterAfterFrameset:
      return afterAfterFrameset(t);
  }
}

// Returns true when the token is used up. For "  ab" the two spaces are processed in spaceMode, t
// keeps "ab" and the result is false.
bool TreeBuilder::splitSpace(Token& t, Mode spaceMode) {
  if (t.kind != TokenKind::characters) return false;
  size_t n = leadingSpace(t.data);
  if (n == 0) return false;
  Token space = t;
  space.data = t.data.substr(0, n);
  processIn(spaceMode, space);
  t.data.remove_prefix(n);
  return t.data.empty();
}

namespace {

// Calls f with each run of white space in s, in order.
template <class F>
void forEachSpaceRun(std::string_view s, F&& f) {
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    while (i < s.size() && text::isHtmlSpace(s[i])) ++i;
    // The run is empty when s starts with other text: "a b" gives nothing at 0, then " " at 1.
    if (i > start) f(s.substr(start, i - start));
    while (i < s.size() && !text::isHtmlSpace(s[i])) ++i;
  }
}

}  // namespace

void TreeBuilder::onlySpace(Token& t, Mode mode) {
  if (t.kind != TokenKind::characters) return;
  forEachSpaceRun(t.data, [&](std::string_view run) {
    Token space = t;
    space.data = run;
    processIn(mode, space);
  });
}

void TreeBuilder::insertOnlySpace(const Token& t) {
  forEachSpaceRun(t.data, [&](std::string_view run) { insertCharacters(run); });
}

bool TreeBuilder::insertLeadingSpace(Token& t) {
  const size_t n = leadingSpace(t.data);
  insertCharacters(t.data.substr(0, n));
  t.data.remove_prefix(n);
  return t.data.empty();
}

Document parseFragmentIn(std::string_view input, Namespace contextNamespace,
                         std::string_view contextName, bool scripting) {
  Document document;
  std::string_view source = normalizeInput(input, *document.arena);
  TreeBuilder builder(document, source, scripting);
  builder.setFragmentContext(contextNamespace, contextName);
  builder.run();
  builder.finish();
  // The fragment's nodes are the children of the html element; hand them to the root.
  Node* root = document.root;
  Node* html = firstChildOf(root);
  // Detaching brings the next child to the front, and inserting before nullptr appends, so the
  // order is kept.
  while (Node* child = firstChildOf(html)) {
    NodeEdit::detach(child);
    NodeEdit::insertBefore(root, child, nullptr);
  }
  NodeEdit::detach(html);
  return document;
}

}  // namespace detail

Document parseDocument(std::string_view input, bool scripting) {
  Document document;
  std::string_view source = detail::normalizeInput(input, *document.arena);
  detail::TreeBuilder builder(document, source, scripting);
  builder.run();
  builder.finish();
  return document;
}

Document parseOwnedDocument(std::string input, bool scripting) {
  return parseOwnedDocument(std::move(input), scripting, Document());
}

Document parseOwnedDocument(std::string input, bool scripting, Document&& recycled) {
  Document document = std::move(recycled);
  if (document.arena)
    document.arena->reset();
  else
    document.arena = std::make_unique<Arena>();
  // The old root lay in the arena just reset, and newNode takes nodeCount as the next index, so
  // both start over.
  document.root = nullptr;
  document.nodeCount = 0;
  document.quirks = QuirksMode::noQuirks;
  std::string_view source = detail::normalizeOwnedInput(std::move(input), *document.arena);
  detail::TreeBuilder builder(document, source, scripting);
  builder.run();
  builder.finish();
  return document;
}

Document parseOuterHtml(const Node* element, bool scripting, Document&& page) {
  Document recycled = std::move(page);
  // In the page itself, the element's subtrees move into the new tree; it then is the page's.
  const bool inPage =
      recycled.arena && detail::NodeAccess::table(element) == &recycled.arena->table;
  Document fresh;
  Document& document = inPage ? recycled : fresh;
  // In the page's own arena nodeCount is not reset, so new nodes get indexes after the existing
  // ones and the element stays readable while it is tokenized.
  detail::OuterHtmlTokens tokens(element, *document.arena);
  {
    detail::TreeBuilder builder(document, tokens, scripting);
    if (inPage) builder.moveSubtreesOf(tokens);
    builder.run();
    builder.finish();
    // document is a reference, so the move has to be written out.
    if (tokens.faithful()) return std::move(document);
    // The element must be whole again before it is serialized below.
    builder.undoMoves();
  }
  // The arguments are complete before the callee resets the arena, so an element inside the page
  // is still there to serialize; afterwards its nodes are gone.
  return parseOwnedDocument(serializeOuter(element), scripting, std::move(recycled));
}

// The context decides the starting mode: with "tr" parsing begins in inRow, as if the input stood
// inside a table row.
Document parseFragment(std::string_view input, std::string_view contextTag, bool scripting) {
  return detail::parseFragmentIn(input, Namespace::html, contextTag, scripting);
}

}  // namespace quenby::html
