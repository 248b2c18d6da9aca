// The body family of insertion modes: in body, with its start tags in groups that share their
// rules, text (the content of raw-text and RCDATA elements) and in template.
#include "html/tree_construction.h"

namespace quenby::html::detail {

namespace {

// How in body reads a start tag: one group per set of tag names that share their rules.
enum class BodyStart : uint8_t {
  other,       // an ordinary element, inserted after the formatting is reconstructed
  ignored,     // parts of a table, frame and head, which have no place here
  head,        // elements of the head, read by its rules
  document,    // html, body and frameset, which lend their attributes or replace the body
  block,       // elements that close an open p element first
  formatting,  // elements that go onto the list of active formatting elements
  control,     // button, select, option and optgroup, which close one of their own kind
  empty,       // elements that are closed as soon as they are inserted
  rawText,     // elements whose content the tokenizer reads as text
  ruby,        // the parts of a ruby annotation
  foreign,     // math and svg, which open foreign content
  scoping,     // applet, marquee, object and table, which open a scope of their own
};

// A group for every tag, other where none is set.
template <class Group>
struct TagGroups {
  std::array<Group, tagCount> of{};
  constexpr TagGroups& set(std::initializer_list<Tag> tags, Group group) {
    for (Tag t : tags) of[idx(t)] = group;
    return *this;
  }
  constexpr Group operator[](Tag t) const { return of[idx(t)]; }
};

constexpr TagGroups<BodyStart> bodyStartGroups =
    TagGroups<BodyStart>()
        .set({Tag::caption, Tag::col, Tag::colgroup, Tag::frame, Tag::head, Tag::tbody, Tag::td,
              Tag::tfoot, Tag::th, Tag::thead, Tag::tr},
             BodyStart::ignored)
        .set({Tag::base, Tag::basefont, Tag::bgsound, Tag::link, Tag::meta, Tag::noframes,
              Tag::script, Tag::style, Tag::template_, Tag::title},
             BodyStart::head)
        .set({Tag::html, Tag::body, Tag::frameset}, BodyStart::document)
        .set({Tag::address,  Tag::article,    Tag::aside,    Tag::blockquote, Tag::center,
              Tag::details,  Tag::dialog,     Tag::dir,      Tag::div,        Tag::dl,
              Tag::fieldset, Tag::figcaption, Tag::figure,   Tag::footer,     Tag::header,
              Tag::hgroup,   Tag::main,       Tag::menu,     Tag::nav,        Tag::ol,
              Tag::p,        Tag::search,     Tag::section,  Tag::summary,    Tag::ul,
              Tag::h1,       Tag::h2,         Tag::h3,       Tag::h4,         Tag::h5,
              Tag::h6,       Tag::pre,        Tag::listing,  Tag::form,       Tag::li,
              Tag::dd,       Tag::dt,         Tag::plaintext},
             BodyStart::block)
        .set(formattingTags, BodyStart::formatting)
        .set({Tag::button, Tag::select, Tag::option, Tag::optgroup}, BodyStart::control)
        .set({Tag::area, Tag::br, Tag::embed, Tag::img, Tag::keygen, Tag::wbr, Tag::input,
              Tag::param, Tag::source, Tag::track, Tag::hr, Tag::image},
             BodyStart::empty)
        .set({Tag::textarea, Tag::xmp, Tag::iframe, Tag::noembed, Tag::noscript},
             BodyStart::rawText)
        .set({Tag::rb, Tag::rtc, Tag::rp, Tag::rt}, BodyStart::ruby)
        .set({Tag::math, Tag::svg}, BodyStart::foreign)
        .set({Tag::applet, Tag::marquee, Tag::object, Tag::table}, BodyStart::scoping);

// How in body reads an end tag, by the same kind of groups.
enum class BodyEnd : uint8_t {
  other,       // any other end tag: closes the element with that name, if nothing special is open
  block,       // closes the element of that name that is in scope, with what it holds
  formatting,  // the adoption agency
  heading,     // closes any open heading
  listItem,    // li, dd and dt: close their own kind
  scoping,     // applet, marquee and object: close their scope
  own,         // body, html, template, form, p and br, each with a rule of its own
};

constexpr TagGroups<BodyEnd> bodyEndGroups =
    TagGroups<BodyEnd>()
        .set({Tag::address, Tag::article,  Tag::aside,      Tag::blockquote, Tag::button,
              Tag::center,  Tag::details,  Tag::dialog,     Tag::dir,        Tag::div,
              Tag::dl,      Tag::fieldset, Tag::figcaption, Tag::figure,     Tag::footer,
              Tag::header,  Tag::hgroup,   Tag::listing,    Tag::main,       Tag::menu,
              Tag::nav,     Tag::ol,       Tag::pre,        Tag::search,     Tag::section,
              Tag::select,  Tag::summary,  Tag::ul},
             BodyEnd::block)
        .set(formattingTags, BodyEnd::formatting)
        .set({Tag::h1, Tag::h2, Tag::h3, Tag::h4, Tag::h5, Tag::h6}, BodyEnd::heading)
        .set({Tag::li, Tag::dd, Tag::dt}, BodyEnd::listItem)
        .set({Tag::applet, Tag::marquee, Tag::object}, BodyEnd::scoping)
        .set({Tag::body, Tag::html, Tag::template_, Tag::form, Tag::p, Tag::br}, BodyEnd::own);

}  // namespace

bool TreeBuilder::isReadInHead(Tag tag) {
  return bodyStartGroups[tag] == BodyStart::head;
}

void TreeBuilder::inBody(Token& t) {
  switch (t.kind) {
    case TokenKind::nullCharacter:
      return;
    case TokenKind::characters:
      reconstructFormatting();
      insertCharacters(t.data);
      noteTextForFrameset(t.data);
      return;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      return inBodyStartTag(t);
    case TokenKind::endTag:
      return inBodyEndTag(t);
    case TokenKind::endOfFile:
      if (!templateModes_.empty()) return inTemplate(t);
      done_ = true;
      return;
  }
}

void TreeBuilder::inBodyStartTag(Token& t) {
  switch (bodyStartGroups[t.tag]) {
    case BodyStart::other:
      break;
    case BodyStart::ignored:
      return;
    case BodyStart::head:
      return inHead(t);
    case BodyStart::document:
      return bodyStartDocument(t);
    case BodyStart::block:
      return bodyStartBlock(t);
    case BodyStart::formatting:
      return bodyStartFormatting(t);
    case BodyStart::control:
      return bodyStartControl(t);
    case BodyStart::empty:
      return bodyStartEmpty(t);
    case BodyStart::rawText:
      return bodyStartRawText(t);
    case BodyStart::ruby:
      if (inScope(Tag::ruby))
        generateImpliedEndTags(t.tag == Tag::rp || t.tag == Tag::rt ? Tag::rtc : Tag::unknown);
      insertHtmlElement(t);
      return;
    case BodyStart::foreign:
      reconstructFormatting();
      insertForeignElement(t, t.tag == Tag::math ? Namespace::mathml : Namespace::svg);
      if (t.selfClosing) pop();
      return;
    case BodyStart::scoping:
      if (t.tag == Tag::table) {
        if (doc_.quirks != QuirksMode::quirks) closePIfInButtonScope();
        insertHtmlElement(t);
        framesetOk_ = false;
        mode_ = Mode::inTable;
        return;
      }
      reconstructFormatting();
      insertHtmlElement(t);
      pushMarker();
      framesetOk_ = false;
      return;
  }
  // noscript when scripting is off, and every tag without rules of its own.
  reconstructFormatting();
  insertHtmlElement(t);
}

void TreeBuilder::bodyStartDocument(Token& t) {
  const bool bodyOpen = open_.size() >= 2 && is(open_[1], Tag::body);
  switch (t.tag) {
    case Tag::html:
      if (!hasOpen(Tag::template_)) mergeAttributes(open_[0], t);
      return;
    case Tag::body:
      if (!bodyOpen || hasOpen(Tag::template_)) return;
      framesetOk_ = false;
      mergeAttributes(open_[1], t);
      return;
    default:  // frameset
      if (!bodyOpen || !framesetOk_) return;
      L::detach(open_[1]);
      while (open_.size() > 1) pop();
      insertHtmlElement(t);
      mode_ = Mode::inFrameset;
      return;
  }
}

void TreeBuilder::bodyStartBlock(Token& t) {
  const bool inTemplate = hasOpen(Tag::template_);
  if (t.tag == Tag::form && form_ && !inTemplate) return;
  if (t.tag == Tag::li || t.tag == Tag::dd || t.tag == Tag::dt) closeListItemFor(t.tag);
  closePIfInButtonScope();
  if (isHeading(t.tag) && isHeading(current())) pop();
  Node* element = insertHtmlElement(t);
  switch (t.tag) {
    case Tag::pre:
    case Tag::listing:
      skipNewline_ = true;
      framesetOk_ = false;
      return;
    case Tag::form:
      if (!inTemplate) form_ = element;
      return;
    case Tag::plaintext:
      tokenizer_.setState(TokenizerState::plaintext);
      return;
    default:
      return;
  }
}

// A new list item closes the open one of its kind (li, or dd and dt), unless a special element
// other than address, div and p stands between.
void TreeBuilder::closeListItemFor(Tag tag) {
  framesetOk_ = false;
  if (const Node* item = listItemToClose(tag)) {
    const Tag open = tagOf(item);
    generateImpliedEndTags(open);
    popUntil(open);
  }
}

Node* TreeBuilder::listItemToClose(Tag tag) const {
  for (size_t i = open_.size(); i-- > 0;) {
    Node* node = open_[i];
    if (tag == Tag::li ? is(node, Tag::li) : (is(node, Tag::dd) || is(node, Tag::dt))) return node;
    if (endsListItemSearch(node)) return nullptr;
  }
  return nullptr;
}

void TreeBuilder::bodyStartFormatting(Token& t) {
  if (t.tag == Tag::a) {
    // An a inside an a closes the outer one first, as its end tag would.
    for (size_t i = sectionHasTag(Tag::a) ? formatting_.size() : 0; i-- > 0;) {
      Node* n = formatting_[i];
      if (!n) break;
      if (is(n, Tag::a)) {
        endFormattingElement(t);
        removeFormatting(n);
        removeFromStack(n);
        break;
      }
    }
  }
  reconstructFormatting();
  if (t.tag == Tag::nobr && inScope(Tag::nobr)) {
    endFormattingElement(t);
    reconstructFormatting();
  }
  pushFormatting(insertHtmlElement(t));
}

// Runs the end tag of the formatting element that t starts.
void TreeBuilder::endFormattingElement(const Token& t) {
  Token end = t;
  end.kind = TokenKind::endTag;
  if (!adoptionAgency(end)) anyOtherEndTag(end);
}

void TreeBuilder::bodyStartControl(Token& t) {
  switch (t.tag) {
    case Tag::button:
      if (inScope(Tag::button)) {
        generateImpliedEndTags();
        popUntil(Tag::button);
      }
      framesetOk_ = false;
      break;
    case Tag::select:
      if (context_ && is(context_, Tag::select)) return;
      if (inScope(Tag::select)) {
        popUntil(Tag::select);
        return;
      }
      framesetOk_ = false;
      break;
    default:  // option, optgroup
      if (inScope(Tag::select))
        generateImpliedEndTags(t.tag == Tag::option ? Tag::optgroup : Tag::unknown);
      else if (is(current(), Tag::option))
        pop();
      break;
  }
  reconstructFormatting();
  insertHtmlElement(t);
}

void TreeBuilder::bodyStartEmpty(Token& t) {
  switch (t.tag) {
    case Tag::image:  // read as img
      t.tag = Tag::img;
      t.name = "img";
      return process(t);
    case Tag::param:
    case Tag::source:
    case Tag::track:
      insertEmptyElement(t);
      return;
    case Tag::hr:
      closePIfInButtonScope();
      if (inScope(Tag::select)) generateImpliedEndTags();
      insertEmptyElement(t);
      framesetOk_ = false;
      return;
    case Tag::input:
      if (context_ && is(context_, Tag::select)) return;
      if (inScope(Tag::select)) popUntil(Tag::select);
      reconstructFormatting();
      insertEmptyElement(t);
      if (!isHiddenInput(t)) framesetOk_ = false;
      return;
    default:  // area, br, embed, img, keygen, wbr
      reconstructFormatting();
      insertEmptyElement(t);
      framesetOk_ = false;
      return;
  }
}

void TreeBuilder::bodyStartRawText(Token& t) {
  switch (t.tag) {
    case Tag::textarea:
      insertHtmlElement(t);
      skipNewline_ = true;
      tokenizer_.setState(TokenizerState::rcdata);
      originalMode_ = mode_;
      framesetOk_ = false;
      mode_ = Mode::text;
      return;
    case Tag::xmp:
      closePIfInButtonScope();
      reconstructFormatting();
      framesetOk_ = false;
      return genericText(t, TokenizerState::rawtext);
    case Tag::iframe:
      framesetOk_ = false;
      return genericText(t, TokenizerState::rawtext);
    case Tag::noembed:
      return genericText(t, TokenizerState::rawtext);
    default:  // noscript: raw text only when scripts run
      if (scripting_) return genericText(t, TokenizerState::rawtext);
      reconstructFormatting();
      insertHtmlElement(t);
      return;
  }
}

void TreeBuilder::inBodyEndTag(Token& t) {
  switch (bodyEndGroups[t.tag]) {
    case BodyEnd::other:
      return anyOtherEndTag(t);
    case BodyEnd::block:
      if (!inScope(t.tag)) return;
      generateImpliedEndTags();
      popUntil(t.tag);
      return;
    case BodyEnd::formatting:
      if (!adoptionAgency(t)) anyOtherEndTag(t);
      return;
    case BodyEnd::heading:
      if (!headingInScope()) return;
      generateImpliedEndTags();
      popUntilHeading();
      return;
    case BodyEnd::listItem:
      if (!inScope(t.tag, t.tag == Tag::li ? Scope::listItem : Scope::normal)) return;
      generateImpliedEndTags(t.tag);
      popUntil(t.tag);
      return;
    case BodyEnd::scoping:
      if (!inScope(t.tag)) return;
      generateImpliedEndTags();
      popUntil(t.tag);
      clearFormattingToMarker();
      return;
    case BodyEnd::own:
      return bodyEndOwn(t);
  }
}

void TreeBuilder::bodyEndOwn(Token& t) {
  switch (t.tag) {
    case Tag::template_:
      return inHead(t);
    case Tag::body:
    case Tag::html:
      if (!inScope(Tag::body)) return;
      mode_ = Mode::afterBody;
      if (t.tag == Tag::html) process(t);
      return;
    case Tag::form:
      if (hasOpen(Tag::template_)) {
        if (!inScope(Tag::form)) return;
        generateImpliedEndTags();
        popUntil(Tag::form);
      } else {
        Node* node = std::exchange(form_, nullptr);
        if (!node || !nodeInScope(node)) return;
        generateImpliedEndTags();
        removeFromStack(node);
      }
      return;
    case Tag::p:
      if (!inScope(Tag::p, Scope::button)) insertFakeElement(Tag::p);
      closePElement();
      return;
    default: {  // br: read as a br start tag
      Token start;
      start.kind = TokenKind::startTag;
      start.tag = Tag::br;
      start.name = "br";
      return inBodyStartTag(start);
    }
  }
}

void TreeBuilder::anyOtherEndTag(const Token& t) {
  for (size_t i = open_.size(); i-- > 0;) {
    Node* node = open_[i];
    bool same = node->ns == Namespace::html &&
                (t.tag != Tag::unknown ? node->tag == idx(t.tag)
                                       : node->tag == 0 && nameOf(node) == t.name);
    if (same) {
      generateImpliedEndTags(t.tag == Tag::unknown ? Tag::count : t.tag);
      // generateImpliedEndTags stops at the node itself, which has the token's name.
      popUntilNode(node);
      return;
    }
    if (isSpecial(node)) return;
  }
}

void TreeBuilder::text(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      return insertCharacters(t.data);
    case TokenKind::endOfFile:
      pop();
      mode_ = originalMode_;
      return process(t);
    case TokenKind::endTag:
      pop();
      mode_ = originalMode_;
      return;
    default:
      return;
  }
}

void TreeBuilder::inTemplate(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
    case TokenKind::nullCharacter:
    case TokenKind::comment:
    case TokenKind::doctype:
      return inBody(t);
    case TokenKind::startTag: {
      if (isReadInHead(t.tag)) return inHead(t);
      // A table part decides what the template holds, and so the mode it is read in.
      Mode next = Mode::inBody;
      switch (t.tag) {
        case Tag::caption:
        case Tag::colgroup:
        case Tag::tbody:
        case Tag::tfoot:
        case Tag::thead:
          next = Mode::inTable;
          break;
        case Tag::col:
          next = Mode::inColumnGroup;
          break;
        case Tag::tr:
          next = Mode::inTableBody;
          break;
        case Tag::td:
        case Tag::th:
          next = Mode::inRow;
          break;
        default:
          break;
      }
      templateModes_.back() = next;
      mode_ = next;
      return process(t);
    }
    case TokenKind::endTag:
      if (t.tag == Tag::template_) return inHead(t);
      return;
    case TokenKind::endOfFile:
      if (!hasOpen(Tag::template_)) {
        done_ = true;
        return;
      }
      closeTemplate();
      return process(t);
  }
}

}  // namespace quenby::html::detail
