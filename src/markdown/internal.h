// Declarations shared by the converter's own source files; not part of the module's interface:
// the table of tag names and their kinds, the facts gathered before the walk, the output writer
// and the escaping of text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"
#include "html/tags.h"
#include "markdown/markdown.h"
#include "text/text.h"

namespace quenby::markdown::detail {

using html::Node;
using html::NodeKind;
using html::Tag;

// The converter's own rules, as Rule::own holds them.
enum ownRule : uint8_t {
  noRule = 0,         // in the tag table: the set has no rule for the tag
  textRule,           // #text: escaped text
  blockRule,          // p, div: a block between empty lines
  headingRule,        // h1-h6
  strongRule,         // strong, b: "**"
  emphasisRule,       // em, i: "_"
  strikethroughRule,  // del, s, strike: "~~"
  inlineCodeRule,     // code, kbd, samp, tt
  codeBlockRule,      // pre
  quotationRule,      // blockquote
  thematicBreakRule,  // hr
  lineBreakRule,      // br
  listRule,           // ul, ol
  itemRule,           // li
  tableRule,          // table
  rowRule,            // tr
  cellRule,           // th, td
  taskItemRule,       // input: a check box in a list item
  declineRule,        // noscript: declines, so the element yields nothing
  keepRule,           // keepContent
  nothingRule,        // yieldNothing
  callerRule,         // in the walk: a caller's function (Rule::function) decides
};

// What an element yields when no rule is registered for its name.
enum class fallback : uint8_t {
  content,  // its content unchanged
  block,    // its content as a block, like a div
  removed,  // nothing, and its children are not converted
  list,     // a bullet list, like a ul
};

enum tagFlag : uint8_t {
  blockFlag = 1,     // starts its lines: a block of its own, and a line break in code text
  inlineParent = 2,  // a p or div inside it is set off by single newlines
  formatting = 4,    // counts as a formatting element for the spacing rule
  listFlag = 8,      // ul, ol, menu, dir: gives its items their markers
  codeSkipped = 16,  // script, style, textarea: left out of code text
};

// One row per tag the converter knows: its base rule and its GFM rule (registered by name by
// createConverter and addGfm), what it yields without rules, and its flags. Tags without a
// row yield their content and have no flags.
struct tagRow {
  Tag tag;
  ownRule base;
  ownRule gfm;
  fallback withoutRules;
  uint8_t flags;
};

// clang-format off
inline constexpr tagRow tagRows[] = {
    {Tag::p,         blockRule,         noRule,            fallback::content, blockFlag},
    {Tag::div,       blockRule,         noRule,            fallback::content, blockFlag},
    {Tag::h1,        headingRule,       noRule,            fallback::content, blockFlag},
    {Tag::h2,        headingRule,       noRule,            fallback::content, blockFlag},
    {Tag::h3,        headingRule,       noRule,            fallback::content, blockFlag},
    {Tag::h4,        headingRule,       noRule,            fallback::content, blockFlag},
    {Tag::h5,        headingRule,       noRule,            fallback::content, blockFlag},
    {Tag::h6,        headingRule,       noRule,            fallback::content, blockFlag},
    {Tag::strong,    strongRule,        noRule,            fallback::content, inlineParent | formatting},
    {Tag::b,         strongRule,        noRule,            fallback::content, inlineParent | formatting},
    {Tag::em,        emphasisRule,      noRule,            fallback::content, inlineParent | formatting},
    {Tag::i,         emphasisRule,      noRule,            fallback::content, inlineParent | formatting},
    {Tag::del,       noRule,            strikethroughRule, fallback::content, formatting},
    {Tag::s,         noRule,            strikethroughRule, fallback::content, formatting},
    {Tag::strike,    noRule,            strikethroughRule, fallback::content, formatting},
    {Tag::code,      inlineCodeRule,    noRule,            fallback::content, inlineParent | formatting},
    {Tag::kbd,       inlineCodeRule,    noRule,            fallback::content, inlineParent},
    {Tag::samp,      inlineCodeRule,    noRule,            fallback::content, inlineParent},
    {Tag::tt,        inlineCodeRule,    noRule,            fallback::content, inlineParent},
    {Tag::pre,       codeBlockRule,     noRule,            fallback::content, blockFlag},
    {Tag::blockquote, quotationRule,     noRule,            fallback::content, blockFlag},
    {Tag::hr,        thematicBreakRule, noRule,            fallback::content, blockFlag},
    {Tag::br,        lineBreakRule,     noRule,            fallback::content, inlineParent},
    {Tag::ul,        listRule,          noRule,            fallback::list,    blockFlag | listFlag},
    {Tag::ol,        listRule,          noRule,            fallback::list,    blockFlag | listFlag},
    {Tag::li,        itemRule,          noRule,            fallback::content, blockFlag},
    {Tag::table,     noRule,            tableRule,         fallback::block,   blockFlag},
    {Tag::tr,        noRule,            rowRule,           fallback::block,   blockFlag},
    {Tag::th,        noRule,            cellRule,          fallback::block,   blockFlag},
    {Tag::td,        noRule,            cellRule,          fallback::block,   blockFlag},
    {Tag::input,     noRule,            taskItemRule,      fallback::content, inlineParent},
    {Tag::noscript,  declineRule,       noRule,            fallback::content, 0},
    {Tag::script,    noRule,            noRule,            fallback::removed, inlineParent | codeSkipped},
    {Tag::style,     noRule,            noRule,            fallback::removed, codeSkipped},
    {Tag::textarea,  noRule,            noRule,            fallback::removed, inlineParent | codeSkipped},
    // What a browser never shows: an iframe's fallback text, noembed, noframes, a title, the
    // options of a datalist.
    {Tag::datalist,  noRule,            noRule,            fallback::removed, codeSkipped},
    {Tag::iframe,    noRule,            noRule,            fallback::removed, codeSkipped},
    {Tag::noembed,   noRule,            noRule,            fallback::removed, codeSkipped},
    {Tag::noframes,  noRule,            noRule,            fallback::removed, codeSkipped},
    {Tag::title,     noRule,            noRule,            fallback::removed, codeSkipped},
    // Lists that HTML renders as bullet lists.
    {Tag::menu,      noRule,            noRule,            fallback::list,    blockFlag | listFlag},
    {Tag::dir,       noRule,            noRule,            fallback::list,    blockFlag | listFlag},
    // Elements that HTML renders as blocks of their own: their text stays apart from the text
    // around them.
    {Tag::address,   noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::article,   noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::aside,     noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::caption,   noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::center,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::dd,        noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::details,   noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::dialog,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::dl,        noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::dt,        noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::fieldset,  noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::figcaption, noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::figure,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::footer,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::form,      noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::header,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::hgroup,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::legend,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::main,      noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::nav,       noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::search,    noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::section,   noRule,            noRule,            fallback::block,   blockFlag},
    {Tag::summary,   noRule,            noRule,            fallback::block,   blockFlag},
    // Inline parents without rules: a p or div inside them stays on the lines around it.
    {Tag::a,         noRule,            noRule,            fallback::content, inlineParent | formatting},
    {Tag::abbr,      noRule,            noRule,            fallback::content, inlineParent},
    {Tag::acronym,   noRule,            noRule,            fallback::content, inlineParent},
    {Tag::bdo,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::big,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::button,    noRule,            noRule,            fallback::content, inlineParent},
    {Tag::cite,      noRule,            noRule,            fallback::content, inlineParent},
    {Tag::dfn,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::img,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::label,     noRule,            noRule,            fallback::content, inlineParent},
    {Tag::map,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::object,    noRule,            noRule,            fallback::content, inlineParent},
    {Tag::q,         noRule,            noRule,            fallback::content, inlineParent},
    {Tag::select,    noRule,            noRule,            fallback::content, inlineParent},
    {Tag::small,     noRule,            noRule,            fallback::content, inlineParent},
    {Tag::span,      noRule,            noRule,            fallback::content, inlineParent},
    {Tag::sub,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::sup,       noRule,            noRule,            fallback::content, inlineParent},
    {Tag::var,       noRule,            noRule,            fallback::content, inlineParent},
};
// clang-format on

inline constexpr size_t tagCount = static_cast<size_t>(Tag::count);

// The row of every tag id; ids without a row of their own get the default row.
inline constexpr std::array<tagRow, tagCount> tagTable = [] {
  std::array<tagRow, tagCount> table{};
  for (size_t id = 0; id < tagCount; ++id)
    table[id] = {static_cast<Tag>(id), noRule, noRule, fallback::content, 0};
  for (const tagRow& row : tagRows) table[static_cast<size_t>(row.tag)] = row;
  return table;
}();

// The tag of an element as the converter sees it. An SVG or MathML element is the HTML
// element of its name only where the name means the same there (a link, a script, a style
// sheet); any other is a tag of its own, whose content passes through.
inline Tag nameTag(const Node* node) {
  if (node == nullptr || node->kind != NodeKind::element) return Tag::unknown;
  const Tag tag = static_cast<Tag>(node->tag);
  if (node->ns == html::Namespace::html) return tag;
  return tag == Tag::a || tag == Tag::script || tag == Tag::style ? tag : Tag::unknown;
}

inline const tagRow& rowOf(const Node* node) {
  return tagTable[static_cast<size_t>(nameTag(node))];
}

inline bool hasFlag(const Node* node, uint8_t flag) {
  return (rowOf(node).flags & flag) != 0;
}

inline bool isTag(const Node* node, Tag tag) {
  return nameTag(node) == tag;
}

inline bool isHeading(Tag tag) {
  return tag >= Tag::h1 && tag <= Tag::h6;
}

// The parent element, or nullptr at the top (the document node is no element).
inline const Node* parentElement(const Node* node) {
  const Node* parent = html::parentOf(node);
  return parent != nullptr && parent->kind == NodeKind::element ? parent : nullptr;
}

inline const Node* nextElementSibling(const Node* node) {
  for (const Node* s = html::nextSiblingOf(node); s != nullptr; s = html::nextSiblingOf(s))
    if (s->kind == NodeKind::element) return s;
  return nullptr;
}

// Facts about every node, by html::indexOf, gathered in one walk before the conversion so that
// no rule has to look at siblings or subtrees: "text" is the concatenation of all text nodes
// below a node (its own characters for a text node).
//
// The spacing rule keeps the delimiters of strong, emphasis, strikethrough and inline code (and
// of a heading written as strong text) apart from the text around them. Of the node's siblings
// before it, nearest first, blank ones are passed over and a br ends the search: the first
// other one asks for a space in front of the delimiters when it is a formatting element (its
// text counts as trimmed) or its text ends in a character other than white space. Of the
// siblings after it, likewise, the first asks for a space after them when it is no formatting
// element (one would put its own space in front) and its text starts with a character that is
// neither white space nor punctuation.
enum factFlag : uint8_t {
  blankText = 1,    // the text is empty or white space
  spaceBefore = 2,  // the spacing rule puts a space in front of the node's delimiters
  spaceAfter = 4,   // and one after them
  holdsTable = 8,   // a table element below the node
};
struct treeFacts {
  std::vector<uint8_t> byNode;  // the flags above, by html::indexOf
  size_t textBytes = 0;         // of all text nodes: what the output's first buffer is sized by
};
treeFacts gatherFacts(const Node* root, uint32_t nodeCount);

// Calls emit(text) with the code text of an element, piece by piece: its text nodes raw, a
// newline for every br, each block element on lines of its own (as a browser shows them), the
// subtrees of script, style and textarea left out.
template <class Emit>
void forEachCodePiece(const Node* element, Emit&& emit) {
  bool lineStart = true;  // nothing emitted yet, or the last piece ended in a newline
  bool pending = false;   // a block ended: what follows starts a new line
  html::walkTree(
      element,
      [&](const Node* node) {
        if (node == element) return true;
        if (node->kind == NodeKind::text) {
          const std::string_view data = html::dataOf(node);
          if (data.empty()) return false;
          if (pending) emit(std::string_view("\n"));
          pending = false;
          emit(data);
          lineStart = data.back() == '\n';
          return false;
        }
        if (node->kind != NodeKind::element) return false;
        const Tag tag = nameTag(node);
        if (tag == Tag::br) {
          if (pending) emit(std::string_view("\n"));
          emit(std::string_view("\n"));
          pending = false;
          lineStart = true;
          return false;
        }
        if (hasFlag(node, codeSkipped)) return false;
        if (hasFlag(node, blockFlag) && !lineStart) {
          emit(std::string_view("\n"));
          pending = false;
          lineStart = true;
        }
        return true;
      },
      [&](const Node* node) {
        if (node != element && hasFlag(node, blockFlag) && !lineStart) pending = true;
      });
}

// Text escaping, piece by piece.
// Where a line of text, as written, must get a backslash so that Markdown does not read it as
// the start of a block (a heading, a list item, a quotation, a setext or table underline), or
// std::string_view::npos.
size_t lineStartEscape(std::string_view line);

// Whether the '&' at s[at] starts something Markdown would read as a character reference.
bool startsReference(std::string_view s, size_t at);

// The first (or last) character of s for the flanking checks; 0 for an empty s.
inline char32_t firstChar(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s.front());
  return c < 0x80 ? c : text::firstCharacter(s);
}
inline char32_t lastChar(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char c = static_cast<unsigned char>(s.back());
  return c < 0x80 ? c : text::lastCharacter(s);
}

// The output of one conversion (or of one caller's rule's content): one buffer, a stack of
// line prefixes for quotations, list items and headings, and what is held back for the next
// write instead of rewriting what is written: the line breaks asked for, the white space, the
// markers and delimiters not yet opened, the space that a delimiter just closed may need.
// Markers and delimiters open with the first visible content inside their element, so an
// element without any yields nothing.
struct writer {
  std::string out;

  // Contexts: inside a heading (and what stands for one) every line break is a space; inside a
  // table cell it is one "<br>".
  uint32_t flatDepth = 0;
  uint32_t cellDepth = 0;
  bool flat() const { return flatDepth != 0; }
  bool inCell() const { return cellDepth != 0; }

  // Line breaks asked for since the last content: 1, or 2 for an empty line between blocks.
  uint8_t pendingBreak = 0;
  // White space held back: written before the next visible content on the same line, in front
  // of the delimiters not yet opened when there are any, so that delimiters stand tight around
  // their text.
  std::string space;
  bool contentStart = true;             // nothing written since a line, cell or marker began
  size_t lineText = std::string::npos;  // where text began the current line, for escaping

  // Quotations, list items and headings: each has a marker for its first line and a prefix for
  // the lines after it (a heading's is its parent's). containers[0, openedContainers) have written
  // their markers.
  struct container {
    const Node* owner;
    uint32_t markerBegin, markerEnd;  // in markers
    uint32_t prefixEnd;               // prefix[0, prefixEnd) is the prefix of its lines
    uint8_t outerBreak;               // the line break in front of its first line
    uint8_t savedBreak;               // the pending break when it began, for when it yields nothing
    char listMarker;                  // an item: its list's bullet or delimiter; else 0
    char lastList;                    // the marker of a list that is the last block in it, or 0
  };
  std::vector<container> containers;
  char lastListOutside = 0;  // lastList of the output outside every container
  size_t openedContainers = 0;
  std::string markers;
  std::string prefix;

  // Open emphasis, strong and strikethrough: at most one of each kind, since a delimiter
  // inside the same delimiter adds nothing. Closed at every line break and cell edge and
  // opened again with the next content. Those written on the current line come first.
  struct span {
    const Node* owner;
    char mark;         // '*' ("**"), '_' or '~' ("~~")
    bool written;      // its opening delimiter stands on the current line
    bool everWritten;  // it has been written at all
    bool spacing;      // the spacing rule's space goes in front of it
  };
  std::vector<span> spans;

  // A closing delimiter just written (at is where it ends): the next character decides whether
  // a space must follow so that it closes.
  struct closing {
    char mark = 0;
    bool afterPunctuation = false;
    size_t at = std::string::npos;
  } closed;
  // A backslash written as it is before a space held back: if anything but that space
  // follows, it gets a second backslash.
  bool rawBackslash = false;
  bool codeAfterNewline = false;  // a code span's last character written was a line break

  // Writes s, after settling the backslash held back. Text and code runs are appended to out
  // directly once it is settled, and endLine puts a line's escape into the line it ends; every
  // other byte goes through here.
  void put(std::string_view s) {
    if (rawBackslash) settleBackslash(s);
    out.append(s);
  }
  void put(char c) {
    if (rawBackslash) settleBackslash(std::string_view(&c, 1));
    out.push_back(c);
  }

  // Asks for line breaks: request adds to what is pending (a text's newline, a block inside a
  // list item), ensure only makes sure that many are pending (a nested list, an item's end).
  void requestBreak(uint8_t n);
  void ensureBreak(uint8_t n);
  // Holds back white space (ASCII runs become one space); where a line, block or cell starts it
  // is dropped.
  void addSpace(std::string_view ws);

  // Makes the output ready for block markup: pending line breaks, prefixes and markers.
  void flushBlock();
  // The same, and the delimiters and white space held back, for visible inline content that
  // starts with character first.
  void flushInline(char32_t first);
  // Closes the delimiters written on the current line, innermost first; they open again with
  // the next content.
  void closeWritten();
  // The escaping check of the line that ends here.
  void endLine();

  // Escaped text of a text node; blank says the whole node is white space.
  void text(std::string_view s, bool blank);
  // Markdown written as it is (a caller's rule's output): newlines become line breaks.
  void literal(std::string_view s);
  // Block markup at the start of a line or cell (a fence, a table row's pipes).
  void markup(std::string_view s);
  // A task item's check box, in front of the delimiters not yet opened.
  void taskMarker(std::string_view marker);
  // A code span: its fence, its code piece by piece (newlines written as spaces, and in a
  // cell "|" as "\|"), its fence; pad puts a space inside each fence.
  void openCode(size_t fence, bool pad);
  void codePiece(std::string_view code);
  void closeCode(size_t fence, bool pad);
  // Code block text, each line after a newline with the prefix of its line; and a new line
  // of a code block holding s.
  void codeText(std::string_view code);
  void codeLine(std::string_view s);

  // listMarker: for a list item, its list's bullet or the delimiter after its number.
  void enterContainer(const Node* owner, std::string_view marker, std::string_view linePrefix,
                      uint8_t breakBefore, char listMarker = 0);
  // False when it never opened (it yields nothing).
  bool leaveContainer(const Node* owner, uint8_t breakAfter);
  // The end of a list item's content. Its container stays for what continues it, until
  // leaveContainer, and an item without content writes its marker, when keepWhenEmpty; false
  // when the item yields nothing and its container is gone.
  bool endItem(const Node* owner, bool keepWhenEmpty);
  // Whether every open container has written its marker.
  bool markersWritten() const { return openedContainers == containers.size(); }
  // The marker of the list that is the last block written where a new container would go (a
  // list starting there with the same marker would continue it), or 0.
  char listEndingHere() const {
    return containers.empty() ? lastListOutside : containers.back().lastList;
  }
  void enterHeading(const Node* owner, uint8_t level);
  void leaveHeading(const Node* owner);
  // A cell of a pipe table: its opening pipe (first in its row) or space, its content on one
  // line, its closing pipe.
  void enterCell(bool firstInRow);
  void leaveCell();
  // An empty cell: a column that a cell before it or above it spans.
  void emptyCell(bool firstInRow) { markup(firstInRow ? "| |" : " |"); }
  void enterSpan(const Node* owner, char mark, bool spacing);
  // Whether the delimiter was written (so the spacing rule's space after it counts).
  bool leaveSpan(const Node* owner);

  // Ends the output: the last line's check. The result still needs the final pass.
  std::string finish();

 private:
  // The backslash held back before what comes next: doubled unless a space or tab follows.
  void settleBackslash(std::string_view next);
  char& lastListAt(size_t level) {
    return level == 0 ? lastListOutside : containers[level - 1].lastList;
  }
  std::string_view linePrefix() const {
    return std::string_view(prefix).substr(
        0, openedContainers == 0 ? 0 : containers[openedContainers - 1].prefixEnd);
  }
  // What a line break asked for becomes here: a space in a heading, one "<br>" in a cell,
  // else pending as given.
  void askBreak(uint8_t pending);
  void writeBreak(uint8_t n);
  void settleClose(char32_t next) {
    if (closed.mark != 0) settleClosing(next);
  }
  void settleClosing(char32_t next);
  // The character before an opening delimiter about to be written, as the delimiter run sees
  // it: the last one written, except that with strikethrough on cmark-gfm reads a "_" next to
  // a run of unescaped tildes as if the character beyond the run stood next to it.
  char32_t charBefore(char mark) const;
  // Whether the character at s[i], one the text rule may escape, gets a backslash; raw is set
  // for a backslash left single before a space or tab.
  bool escapes(std::string_view s, size_t i, bool& raw) const;
};

// The final pass over a whole result: trimmed, runs of newlines made one empty line, every
// line's trailing white space removed.
std::string finalPass(std::string s);

// The conversion of a parsed tree, its passes done: the Markdown after the final pass.
std::string convertTree(const Converter& converter, const html::Document& document);

// The caption pass of the GFM extension.
void captionPass(html::Document& document);

}  // namespace quenby::markdown::detail
