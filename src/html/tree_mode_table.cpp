// The table family of insertion modes: in table, in table text, in caption, in column group, in
// table body, in row and in cell, with the steps that close each part of a table.
#include "html/tree_construction.h"

namespace quenby::html::detail {

namespace {

// The start tags of a table's parts, which close a caption or a cell that is open.
bool isTablePart(Tag tag) {
  // The table tag is not listed, so a table start tag inside a caption or cell goes on to inBody
  // instead of closing it.
  switch (tag) {
    case Tag::caption:
    case Tag::col:
    case Tag::colgroup:
    case Tag::tbody:
    case Tag::td:
    case Tag::tfoot:
    case Tag::th:
    case Tag::thead:
    case Tag::tr:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The result tells the caller whether anything changed. On false the stack and mode are untouched,
// so handing the same token back to process would come straight back to the same branch without
// end.
bool TreeBuilder::closeTable() {
  if (!inScope(Tag::table, Scope::table)) return false;
  popUntil(Tag::table);
  resetInsertionMode();
  return true;
}

// Undoes what the caption start tag set up in inTableStartTag: the element on the stack, the
// marker in the formatting list and the mode. Clearing to the marker keeps formatting opened in
// the caption from being reopened after it.
bool TreeBuilder::closeCaption() {
  if (!inScope(Tag::caption, Scope::table)) return false;
  generateImpliedEndTags();
  popUntil(Tag::caption);
  clearFormattingToMarker();
  mode_ = Mode::inTable;
  return true;
}

bool TreeBuilder::tableBodyInScope() const {
  return inScope(Tag::tbody, Scope::table) || inScope(Tag::thead, Scope::table) ||
         inScope(Tag::tfoot, Scope::table);
}

// Makes no scope check of its own, unlike closeRow, so callers test for an open row group first.
// Clearing the stack back comes before the pop, so that the pop takes the row group and not
// something still open inside it.
void TreeBuilder::closeTableBody() {
  clearBackToTableBody();
  pop();
  mode_ = Mode::inTable;
}

bool TreeBuilder::closeRow() {
  if (!inScope(Tag::tr, Scope::table)) return false;
  clearBackToRow();
  pop();
  mode_ = Mode::inTableBody;
  return true;
}

// Closes whichever of td and th is innermost, so callers need not know which one is open. The node
// is read before the pop because the test needs it afterwards, and an empty stack also ends the
// loop.
void TreeBuilder::closeCell() {
  generateImpliedEndTags();
  while (!open_.empty()) {
    Node* n = open_.back();
    pop();
    if (is(n, Tag::td) || is(n, Tag::th)) break;
  }
  clearFormattingToMarker();
  mode_ = Mode::inRow;
}

void TreeBuilder::inTable(Token& t) {
  switch (t.kind) {
    case TokenKind::characters:
    case TokenKind::nullCharacter:
      if (is(current(), Tag::table) || is(current(), Tag::tbody) || is(current(), Tag::template_) ||
          is(current(), Tag::tfoot) || is(current(), Tag::thead) || is(current(), Tag::tr)) {
        pendingTableText_.clear();
        pendingTableTextNonSpace_ = false;
        // inTableBody and inRow fall back on this method too, so the mode to return to may be any
        // of the three and has to be saved.
        originalMode_ = mode_;
        mode_ = Mode::inTableText;
        // Nothing has been stored yet: the token goes round again in the new mode, and inTableText
        // puts it in the buffer just emptied.
        return process(t);
      }
      break;
    case TokenKind::comment:
      return insertComment(t);
    case TokenKind::doctype:
      return;
    case TokenKind::startTag:
      if (inTableStartTag(t)) return;
      break;
    case TokenKind::endTag:
      switch (t.tag) {
        case Tag::table:
          closeTable();
          return;
        case Tag::body:
        case Tag::caption:
        case Tag::col:
        case Tag::colgroup:
        case Tag::html:
        case Tag::tbody:
        case Tag::td:
        case Tag::tfoot:
        case Tag::th:
        case Tag::thead:
        case Tag::tr:
          return;
        case Tag::template_:
          return inHead(t);
        default:
          break;
      }
      break;
    case TokenKind::endOfFile:
      return inBody(t);
  }
  // Anything else is read as in body, with what it inserts put in front of the table.
  fosterParenting_ = true;
  // The flag is up for this one call, so that tokens handled later are inserted at their normal
  // place.
  inBody(t);
  fosterParenting_ = false;
}

// True means the token is dealt with, even if it was dropped; false sends it to the foster
// parenting at the end of inTable.
bool TreeBuilder::inTableStartTag(Token& t) {
  switch (t.tag) {
    case Tag::caption:
      clearBackToTable();
      pushMarker();
      insertHtmlElement(t);
      mode_ = Mode::inCaption;
      return true;
    case Tag::colgroup:
      clearBackToTable();
      insertHtmlElement(t);
      mode_ = Mode::inColumnGroup;
      return true;
    case Tag::col:
      clearBackToTable();
      insertFakeElement(Tag::colgroup);
      mode_ = Mode::inColumnGroup;
      process(t);
      return true;
    case Tag::tbody:
    case Tag::tfoot:
    case Tag::thead:
      clearBackToTable();
      insertHtmlElement(t);
      mode_ = Mode::inTableBody;
      return true;
    case Tag::td:
    case Tag::th:
    case Tag::tr:
      clearBackToTable();
      // Missing levels are supplied one mode at a time. For a td directly in a table, this adds
      // the tbody, inTableBody adds the tr, and inRow inserts the td itself. The mode must change
      // before process, or the token would return here.
      insertFakeElement(Tag::tbody);
      mode_ = Mode::inTableBody;
      process(t);
      return true;
    case Tag::table:
      if (closeTable()) process(t);
      return true;
    case Tag::style:
    case Tag::script:
    case Tag::template_:
      inHead(t);
      return true;
    case Tag::input:
      // Only a hidden input may stay inside the table; another input is placed in front of it by
      // the caller.
      if (!isHiddenInput(t)) return false;
      insertEmptyElement(t);
      return true;
    case Tag::form:
      // The form is left empty and off the stack, with form_ remembering it. While a form is
      // remembered or a template is open, the tag is dropped.
      if (!hasOpen(Tag::template_) && !form_) form_ = insertEmptyElement(t);
      return true;
    default:
      return false;
  }
}

void TreeBuilder::inTableText(Token& t) {
  if (t.kind == TokenKind::nullCharacter) return;
  if (t.kind == TokenKind::characters) {
    pendingTableText_.append(t.data);
    // One character that is not white space decides for the whole run. With the pieces "  " and "
    // a", the second has 1 leading space out of 2 characters, so the flag is set and all four
    // characters are foster parented together.
    if (!pendingTableTextNonSpace_ && leadingSpace(t.data) != t.data.size())
      pendingTableTextNonSpace_ = true;
    return;
  }
  if (!pendingTableText_.empty()) {
    // The token and the insertion take a view of the text, and the buffer is cleared next and
    // reused for later runs, so the characters need a copy in the arena.
    std::string_view chars = arena_.copy(pendingTableText_);
    pendingTableText_.clear();
    if (pendingTableTextNonSpace_) {
      Token c;
      c.kind = TokenKind::characters;
      c.data = chars;
      fosterParenting_ = true;
      inBody(c);
      fosterParenting_ = false;
    } else {
      insertCharacters(chars);
    }
  }
  // Restored before process, since the token that ended the run would otherwise be sent back to
  // this method.
  mode_ = originalMode_;
  process(t);
}

void TreeBuilder::inCaption(Token& t) {
  if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::caption:
        closeCaption();
        return;
      case Tag::table:
        // closeCaption leaves the mode in table, where the same end tag then closes the table.
        if (closeCaption()) process(t);
        return;
      case Tag::body:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::tbody:
      case Tag::td:
      case Tag::tfoot:
      case Tag::th:
      case Tag::thead:
      case Tag::tr:
        return;
      default:
        break;
    }
  } else if (t.kind == TokenKind::startTag && isTablePart(t.tag)) {
    if (closeCaption()) process(t);
    return;
  }
  inBody(t);
}

void TreeBuilder::inColumnGroup(Token& t) {
  if (tookSpaceCommentOrDoctype(t)) return;
  switch (t.kind) {
    case TokenKind::startTag:
      if (t.tag == Tag::html) return inBody(t);
      if (t.tag == Tag::col) {
        insertEmptyElement(t);
        return;
      }
      if (t.tag == Tag::template_) return inHead(t);
      break;
    case TokenKind::endTag:
      if (t.tag == Tag::colgroup) {
        if (!is(current(), Tag::colgroup)) return;
        pop();
        mode_ = Mode::inTable;
        return;
      }
      if (t.tag == Tag::col) return;
      if (t.tag == Tag::template_) return inHead(t);
      break;
    case TokenKind::endOfFile:
      return inBody(t);
    default:
      break;
  }
  // Any other token ends the column group without its end tag and is read again in table. If the
  // current node is not a colgroup there is nothing to pop, and the token is dropped.
  if (!is(current(), Tag::colgroup)) return;
  pop();
  mode_ = Mode::inTable;
  process(t);
}

void TreeBuilder::inTableBody(Token& t) {
  if (t.kind == TokenKind::startTag) {
    switch (t.tag) {
      case Tag::tr:
        clearBackToTableBody();
        insertHtmlElement(t);
        mode_ = Mode::inRow;
        return;
      case Tag::th:
      case Tag::td:
        clearBackToTableBody();
        insertFakeElement(Tag::tr);
        mode_ = Mode::inRow;
        return process(t);
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        if (!tableBodyInScope()) return;
        closeTableBody();
        return process(t);
      default:
        break;
    }
  } else if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        // The group named by the tag must itself be in scope: a thead end tag inside a tbody is
        // ignored. Start tags and the table end tag accept any open row group instead.
        if (inScope(t.tag, Scope::table)) closeTableBody();
        return;
      case Tag::table:
        if (!tableBodyInScope()) return;
        closeTableBody();
        return process(t);
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::td:
      case Tag::th:
      case Tag::tr:
        return;
      default:
        break;
    }
  }
  inTable(t);
}

void TreeBuilder::inRow(Token& t) {
  if (t.kind == TokenKind::startTag) {
    switch (t.tag) {
      case Tag::th:
      case Tag::td:
        clearBackToRow();
        insertHtmlElement(t);
        mode_ = Mode::inCell;
        // The marker fences off the cell's formatting elements; both ways of leaving a cell,
        // closeCell and the matching end tag in inCell, clear back to it.
        pushMarker();
        return;
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
      case Tag::tr:
        // For a tr, closeRow ends the current row and switches to the table body mode, where the
        // same token opens the next row.
        if (closeRow()) process(t);
        return;
      default:
        break;
    }
  } else if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::tr:
        closeRow();
        return;
      case Tag::table:
        if (closeRow()) process(t);
        return;
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
        // The scope test comes first, so an end tag for a row group that is not open leaves the
        // row open as well.
        if (inScope(t.tag, Scope::table) && closeRow()) process(t);
        return;
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
      case Tag::td:
      case Tag::th:
        return;
      default:
        break;
    }
  }
  inTable(t);
}

void TreeBuilder::inCell(Token& t) {
  if (t.kind == TokenKind::endTag) {
    switch (t.tag) {
      case Tag::td:
      case Tag::th:
        // The end tag must match an open cell of its own kind, so a th end tag in a lone td is
        // ignored.
        if (!inScope(t.tag, Scope::table)) return;
        generateImpliedEndTags();
        popUntil(t.tag);
        clearFormattingToMarker();
        mode_ = Mode::inRow;
        return;
      case Tag::body:
      case Tag::caption:
      case Tag::col:
      case Tag::colgroup:
      case Tag::html:
        return;
      case Tag::table:
      case Tag::tbody:
      case Tag::tfoot:
      case Tag::thead:
      case Tag::tr:
        if (!inScope(t.tag, Scope::table)) return;
        closeCell();
        // Each mode closes one level and passes the token on: a table end tag in a cell closes the
        // cell here, the row in inRow, the row group in inTableBody and the table in inTable.
        return process(t);
      default:
        break;
    }
  } else if (t.kind == TokenKind::startTag && isTablePart(t.tag)) {
    // closeCell pops until it meets a td or th, so one must be in table scope before it is called
    // here.
    if (!inScope(Tag::td, Scope::table) && !inScope(Tag::th, Scope::table)) return;
    closeCell();
    return process(t);
  }
  inBody(t);
}

}  // namespace quenby::html::detail
