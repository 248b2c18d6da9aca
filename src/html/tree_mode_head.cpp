// The modes before the body: initial (the doctype and the quirks it implies), before html,
// before head, in head, in head noscript and after head.
#include "html/tree_construction.h"

namespace quenby::html::detail {

namespace {

// Public identifiers of doctypes that put a document in quirks mode, by prefix.
constexpr std::string_view quirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

QuirksMode doctypeQuirks(const Token& t) {
  if (t.forceQuirks || t.name != "html") return QuirksMode::quirks;
  std::string_view pub = t.publicId, sys = t.systemId;
  if (t.hasPublicId) {
    if (text::equalsIgnoringAsciiCase(pub, "-//W3O//DTD W3 HTML Strict 3.0//EN//") ||
        text::equalsIgnoringAsciiCase(pub, "-/W3C/DTD HTML 4.0 Transitional/EN") ||
        text::equalsIgnoringAsciiCase(pub, "HTML"))
      return QuirksMode::quirks;
    for (std::string_view prefix : quirksPublicPrefixes)
      if (text::startsWithIgnoringAsciiCase(pub, prefix)) return QuirksMode::quirks;
    bool html401 = text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD HTML 4.01 Frameset//") ||
                   text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD HTML 4.01 Transitional//");
    if (!t.hasSystemId && html401) return QuirksMode::quirks;
    if (text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD XHTML 1.0 Frameset//") ||
        text::startsWithIgnoringAsciiCase(pub, "-//W3C//DTD XHTML 1.0 Transitional//"))
      return QuirksMode::limitedQuirks;
    if (t.hasSystemId && html401) return QuirksMode::limitedQuirks;
  }
  if (t.hasSystemId && text::equalsIgnoringAsciiCase(
                           sys, "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd"))
    return QuirksMode::quirks;
  return QuirksMode::noQuirks;
}

}  // namespace

void TreeBuilder::initial(Token& t) {
  if (t.kind == TokenKind::characters) {
    t.data.remove_prefix(leadingSpace(t.data));
    if (t.data.empty()) return;
  } else if (t.kind == TokenKind::comment) {
    return insertComment(t, {doc_.root, nullptr});
  } else if (t.kind == TokenKind::doctype) {
    Node* node = newNode(NodeKind::doctype);
    DoctypeRecord* record = arena_.make<DoctypeRecord>();
    *record = {t.name, t.publicId, t.systemId};
    L::setData(node, arena_.offsetOf(record), 0);
    appendChild(doc_.root, node);
    doc_.quirks = doctypeQuirks(t);
    mode_ = Mode::beforeHtml;
    return;
  }
  doc_.quirks = QuirksMode::quirks;
  mode_ = Mode::beforeHtml;
  process(t);
}

void TreeBuilder::beforeHtml(Token& t) {
  switch (t.kind) {
    case TokenKind::doctype:
      return;
    case TokenKind::comment:
      return insertComment(t, {doc_.root, nullptr});
    case TokenKind::characters:
      t.data.remove_prefix(leadingSpace(t.data));
      if (t.data.empty()) return;
      break;
    case TokenKind::startTag:
      if (t.tag == Tag::html) {
        openDocumentElement(createElementForToken(t, Namespace::html));
        mode_ = Mode::beforeHead;
        return;
      }
      break;
    case TokenKind::endTag:
      if (t.tag != Tag::head && t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br)
        return;
      break;
    default:
      break;
  }
  openDocumentElement(createElement(Tag::html, Namespace::html));
  mode_ = Mode::beforeHead;
  process(t);
}

void TreeBuilder::beforeHead(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      t.data.remove_prefix(leadingSpace(t.data));
      if (t.data.empty()) return;
      break;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::head) {
        head_ = insertHtmlElement(t);
        mode_ = Mode::inHead;
        return;
      }
      break;
    case TokenKind::endTag:
      if (t.tag != Tag::head && t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br)
        return;
      break;
    default:
      break;
  }
  head_ = insertFakeElement(Tag::head);
  mode_ = Mode::inHead;
  process(t);
}

void TreeBuilder::inHead(Token& t) {
  if (tookSpaceCommentOrDoctype(t)) return;
  switch (t.kind) {
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::base:
        case Tag::basefont:
        case Tag::bgsound:
        case Tag::link:
        case Tag::meta:
          insertEmptyElement(t);
          return;
        case Tag::title:
          return genericText(t, TokenizerState::rcdata);
        case Tag::noscript:
          if (!scripting_) {
            insertHtmlElement(t);
            mode_ = Mode::inHeadNoscript;
            return;
          }
          return genericText(t, TokenizerState::rawtext);
        case Tag::noframes:
        case Tag::style:
          return genericText(t, TokenizerState::rawtext);
        case Tag::script:
          return genericText(t, TokenizerState::scriptData);
        case Tag::template_:
          insertHtmlElement(t);
          pushMarker();
          framesetOk_ = false;
          mode_ = Mode::inTemplate;
          templateModes_.push_back(Mode::inTemplate);
          return;
        case Tag::head:
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      switch (t.tag) {
        case Tag::head:
          pop();
          mode_ = Mode::afterHead;
          return;
        case Tag::body:
        case Tag::html:
        case Tag::br:
          break;
        case Tag::template_:
          if (!hasOpen(Tag::template_)) return;
          generateImpliedEndTagsThoroughly();
          closeTemplate();
          return;
        default:
          return;
      }
      break;
    default:
      break;
  }
  pop();
  mode_ = Mode::afterHead;
  process(t);
}

void TreeBuilder::inHeadNoscript(Token& t) {
  switch (t.kind) {
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::basefont:
        case Tag::bgsound:
        case Tag::link:
        case Tag::meta:
        case Tag::noframes:
        case Tag::style:
          return inHead(t);
        case Tag::head:
        case Tag::noscript:
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::noscript) {
        pop();
        mode_ = Mode::inHead;
        return;
      }
      if (t.tag != Tag::br) return;
      break;
    case TokenKind::comment:
      return inHead(t);
    case TokenKind::characters:
      if (splitSpace(t, Mode::inHead)) return;
      break;
    default:
      break;
  }
  pop();
  mode_ = Mode::inHead;
  process(t);
}

void TreeBuilder::afterHead(Token& t) {
  if (tookSpaceCommentOrDoctype(t)) return;
  switch (t.kind) {
    case TokenKind::startTag:
      if (isReadInHead(t.tag)) {
        // The head is open again for the element.
        Node* head = head_;
        push(head);
        inHead(t);
        removeFromStack(head);
        return;
      }
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::body:
          insertHtmlElement(t);
          framesetOk_ = false;
          mode_ = Mode::inBody;
          return;
        case Tag::frameset:
          insertHtmlElement(t);
          mode_ = Mode::inFrameset;
          return;
        case Tag::head:
          return;
        default:
          break;
      }
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::template_) return inHead(t);
      if (t.tag != Tag::body && t.tag != Tag::html && t.tag != Tag::br) return;
      break;
    default:
      break;
  }
  insertFakeElement(Tag::body);
  mode_ = Mode::inBody;
  process(t);
}

}  // namespace quenby::html::detail
