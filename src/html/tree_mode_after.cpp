// The modes after the body and those of a frameset: after body, in frameset, after frameset,
// after after body and after after frameset.
#include "html/tree_construction.h"

namespace quenby::html::detail {

// Cases that return leave the mode alone. Those that break reach the bottom, where the same token
// is read again as body content.
void TreeBuilder::afterBody(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      if (splitSpace(t, Mode::inBody)) return;
      break;
    case TokenKind::comment:
      // The end tag of body changes only the mode and pops nothing, so the default place would
      // still be inside body. The comment is appended to the root element instead.
      return insertComment(t, {open_[0], nullptr});
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::html) {
        if (context_) return;
        mode_ = Mode::afterAfterBody;
        return;
      }
      break;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      break;
  }
  // The mode has to change before process, or the token would come back here. After </body>, a <p>
  // lands inside the body, which is still on the stack.
  mode_ = Mode::inBody;
  process(t);
}

void TreeBuilder::inFrameset(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      return insertOnlySpace(t);
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::startTag:
      switch (t.tag) {
        case Tag::html:
          return inBody(t);
        case Tag::frameset:
          insertHtmlElement(t);
          return;
        case Tag::frame:
          insertEmptyElement(t);
          return;
        case Tag::noframes:
          return inHead(t);
        default:
          return;
      }
    case TokenKind::endTag:
      if (t.tag == Tag::frameset) {
        // The last element on the stack is never popped here, as other code reads open_[0]
        // unchecked.
        if (open_.size() == 1) return;
        pop();
        // With two nested framesets, the first end tag leaves the outer one current and the mode
        // stays; the second moves on.
        if (!context_ && !is(current(), Tag::frameset)) mode_ = Mode::afterFrameset;
      }
      return;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      return;
  }
}

void TreeBuilder::afterFrameset(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
      return insertOnlySpace(t);
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::noframes) return inHead(t);
      return;
    case TokenKind::endTag:
      if (t.tag == Tag::html) mode_ = Mode::afterAfterFrameset;
      return;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      return;
  }
}

void TreeBuilder::afterAfterBody(Token& t) {
  switch (t.kind) {
    case TokenKind::comment:
      // Appended to the document itself, after the root element, where afterBody would append
      // inside that element.
      return insertComment(t, {doc_.root, nullptr});
    case TokenKind::doctype:
      return inBody(t);
    case TokenKind::characters:
      if (splitSpace(t, Mode::inBody)) return;
      break;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      break;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      break;
  }
  // A second </html> also comes this way: with body in scope, inBody sets afterBody and processes
  // it again, which ends in this mode once more.
  mode_ = Mode::inBody;
  process(t);
}

// Unlike afterAfterBody, no case falls through to inBody: other start tags and all end tags are
// dropped.
void TreeBuilder::afterAfterFrameset(Token& t) {
  switch (t.kind) {
    case TokenKind::comment:
      return insertComment(t, {doc_.root, nullptr});
    case TokenKind::doctype:
      return inBody(t);
    case TokenKind::characters:
      onlySpace(t, Mode::inBody);
      return;
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::noframes) return inHead(t);
      return;
    case TokenKind::endOfFile:
      done_ = true;
      return;
    default:
      return;
  }
}

}  // namespace quenby::html::detail
