// The conversion: one walk over the tree in document order. Each node's newest rule has one
// handler (render), called entering the node and, for an element, leaving it; what entering
// decided stays on the stack of open elements for the leaving. The converter's own rules write
// straight into the output; a caller's rule gets the node's content, converted on its own, as a
// string.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "markdown/internal.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::markdown::detail {

namespace {

using html::findAttribute;

// What the walk does with a node: one of the converter's own rules, or a caller's rule (at
// index `from` of the node's list, tried from there towards the older ones).
struct action {
  ownRule rule = keepRule;
  uint32_t from = 0;
};

bool isCheckBoxInItem(const Node* node) {
  const html::Attribute* type = findAttribute(node, "type");
  return type != nullptr && type->value == "checkbox" && isTag(parentElement(node), Tag::li);
}

// The first rule from index `from` down that does not decline before seeing any content.
action resolveFrom(const std::vector<Rule>& rules, size_t from, const Node* node) {
  for (size_t i = from; i-- > 0;) {
    const Rule& rule = rules[i];
    if (rule.function) return {callerRule, static_cast<uint32_t>(i)};
    if (rule.own == declineRule) continue;
    if (rule.own == taskItemRule && (node == nullptr || !isCheckBoxInItem(node))) continue;
    return {static_cast<ownRule>(rule.own), static_cast<uint32_t>(i)};
  }
  return {nothingRule, 0};
}

action fallbackAction(fallback f) {
  switch (f) {
    case fallback::block:
      return {blockRule, 0};
    case fallback::removed:
      return {nothingRule, 0};
    case fallback::list:
      return {listRule, 0};
    case fallback::content:
      break;
  }
  return {keepRule, 0};
}

// The rule lists of a converter by tag id (or, for other names, by name), with what each
// decides for every node of its name found once, unless it looks at the node (the task-item
// rule reads its attributes).
struct ruleLookup {
  struct entry {
    const std::vector<Rule>* rules = nullptr;
    action fixed;
    bool perNode = false;
  };
  std::array<entry, tagCount> byTag{};
  std::vector<std::pair<std::string_view, entry>> byName;
  entry text, comment, doctype;

  static entry entryFor(const std::vector<Rule>* rules, fallback f) {
    entry e;
    e.rules = rules;
    if (rules == nullptr || rules->empty()) {
      e.fixed = fallbackAction(f);
      return e;
    }
    for (const Rule& rule : *rules) e.perNode = e.perNode || rule.own == taskItemRule;
    e.fixed = resolveFrom(*rules, rules->size(), nullptr);
    return e;
  }

  explicit ruleLookup(const Converter& converter) {
    const std::vector<Rule>* lists[tagCount] = {};
    const std::vector<Rule>* nodeLists[3] = {};  // #text, #comment, #doctype
    for (const auto& [name, rules] : converter.rules) {
      if (name == "#text") {
        nodeLists[0] = &rules;
      } else if (name == "#comment") {
        nodeLists[1] = &rules;
      } else if (name == "#doctype") {
        nodeLists[2] = &rules;
      } else if (const Tag tag = html::lookupTag(name); tag != Tag::unknown) {
        lists[static_cast<size_t>(tag)] = &rules;
      } else {
        byName.emplace_back(name, entryFor(&rules, fallback::content));
      }
    }
    for (size_t id = 0; id < tagCount; ++id)
      byTag[id] = entryFor(lists[id], tagTable[id].withoutRules);
    // Nodes that are no elements yield nothing without rules.
    text = entryFor(nodeLists[0], fallback::removed);
    comment = entryFor(nodeLists[1], fallback::removed);
    doctype = entryFor(nodeLists[2], fallback::removed);
  }

  const entry& of(const Node* node) const {
    switch (node->kind) {
      case NodeKind::text:
        return text;
      case NodeKind::comment:
        return comment;
      case NodeKind::doctype:
      case NodeKind::document:
        return doctype;
      case NodeKind::element:
        break;
    }
    const Tag tag = nameTag(node);
    if (tag == Tag::unknown && !byName.empty()) {
      const std::string_view name = html::nameOf(node);
      for (const auto& [known, e] : byName)
        if (known == name) return e;
    }
    return byTag[static_cast<size_t>(tag)];
  }

  action resolve(const Node* node) const {
    const entry& e = of(node);
    return e.perNode ? resolveFrom(*e.rules, e.rules->size(), node) : e.fixed;
  }
};

// A list's start attribute: digits with an optional sign and nothing else; absent, malformed,
// negative or beyond 10^18 gives 1.
uint64_t listStart(const Node* list) {
  const html::Attribute* attribute = findAttribute(list, "start");
  if (attribute == nullptr) return 1;
  std::string_view v = attribute->value;
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return 1;
  uint64_t value = 0;
  for (const char c : v) {
    if (!text::isAsciiDigit(c)) return 1;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 1'000'000'000'000'000'000ULL) return 1;
  }
  return negative && value != 0 ? 1 : value;
}

std::string numberMarker(uint64_t number, size_t width, char delimiter) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  digits += delimiter;
  return digits + ' ';
}

// A list being walked: what its items are numbered from, and how many of them have been
// passed. Its items are the li elements below it with only inline elements between (DocBook
// puts its anchors around items), as a browser numbers them. What stands in it after an item,
// other than the next item, continues that item (a browser shows it there, indented): the
// item's container stays open until the next item or the list's end.
struct listPlace {
  const Node* owner;
  bool ordered;
  uint64_t start;
  size_t width;  // digits of the count of its items
  // The position of its last item with text: in an ordered list an item without content
  // before it keeps its number, so that the numbers after it stay the page's.
  uint64_t lastWithText;
  bool textBesideItems;  // text stands in it outside its items
  uint64_t position = 0;
  char marker = 0;                 // the bullet or the delimiter after the number, once chosen
  const Node* openItem = nullptr;  // the item whose container is still open
  size_t openItemWriter = 0;       // in writers[openItemWriter - 1]
  bool openItemBlank = false;      // it holds no text
  bool continued = false;          // text beside the items has continued the open item
  bool besideItems = false;        // text beside the items stands before the first item
};

bool isCell(const Node* node) {
  return isTag(node, Tag::td) || isTag(node, Tag::th);
}

// A colspan or rowspan value as a browser reads it: after white space an optional sign and
// digits, whatever follows ignored; 1 when malformed or negative, at most `most`, and zeroIs
// for 0.
uint32_t spanValue(std::string_view v, uint32_t most, uint32_t zeroIs) {
  size_t i = 0;
  while (i < v.size() && text::isHtmlSpace(v[i])) ++i;
  const bool negative = i < v.size() && v[i] == '-';
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
  if (i == v.size() || !text::isAsciiDigit(v[i])) return 1;
  uint32_t value = 0;
  for (; i < v.size() && text::isAsciiDigit(v[i]); ++i)
    value = std::min<uint32_t>(most + 1, value * 10 + static_cast<uint32_t>(v[i] - '0'));
  if (value == 0) return zeroIs;
  return negative ? 1 : std::min(value, most);
}

// The columns and rows a cell spans: 1 to 1000 columns, up to 65534 rows (0: the rest of its
// row group). Its attributes are read in one pass, since most cells have none of these.
struct cellSpan {
  uint32_t columns = 1;
  uint32_t rows = 1;
};

cellSpan spanOf(const Node* cell) {
  cellSpan span;
  for (const html::Attribute& attribute : html::attributesOf(cell)) {
    if (attribute.name == "colspan")
      span.columns = spanValue(attribute.value, 1000, 1);
    else if (attribute.name == "rowspan")
      span.rows = spanValue(attribute.value, 65534, 0);
  }
  return span;
}

// Where the cells of a pipe table stand, as a browser lays them out: each cell in the first
// column of its row that no cell of an earlier row spans into, spanning up to 1000 columns and
// up to 65534 rows of its row group (rowspan 0: the rest of the group).
struct cellGrid {
  const Node* group = nullptr;  // the row group (thead, tbody, tfoot or the table) of the row
  uint32_t row = 0;             // the row's place in its group
  size_t column = 0;            // the first column of the row not yet passed
  // By column: the first row of the group that no cell of an earlier row reaches.
  std::vector<uint32_t> coveredUntil;

  void startRow(const Node* tr) {
    if (const Node* g = html::parentOf(tr); g != group) {
      group = g;
      row = 0;
      coveredUntil.clear();
    } else {
      ++row;
    }
    column = 0;
  }
  // Whether a cell of an earlier row spans into the column.
  bool covered() const { return column < coveredUntil.size() && coveredUntil[column] > row; }
  // Places a cell at the column, which is not covered, and returns how many columns it spans.
  size_t place(const Node* cell) {
    const auto [columns, rows] = spanOf(cell);
    if (rows != 1) {
      if (coveredUntil.size() < column + columns) coveredUntil.resize(column + columns, 0);
      std::fill_n(coveredUntil.begin() + static_cast<std::ptrdiff_t>(column), columns,
                  rows == 0 ? UINT32_MAX : row + rows);
    }
    return columns;
  }
};

// A table being walked. A GFM table is written as pipe rows with one heading row (its first
// row, when that is in a thead or made of th cells, or else an empty one) and a separator as
// wide as its widest row, each cell in its column of the grid and the columns a cell spans
// into empty; any other table is written as the blocks its cells hold.
struct tablePlace {
  const Node* owner;
  bool gfm;
  size_t columns;
  const Node* headingRow;
  const Node* row = nullptr;  // the row being walked
  cellGrid grid{};
  size_t cellEnd = 0;  // the column after the cell being walked
};

template <class F>
void forEachRow(const Node* table, F&& f) {
  for (const Node* c = html::firstChildOf(table); c != nullptr; c = html::nextSiblingOf(c)) {
    if (isTag(c, Tag::tr)) {
      f(c);
    } else if (isTag(c, Tag::thead) || isTag(c, Tag::tbody) || isTag(c, Tag::tfoot)) {
      for (const Node* r = html::firstChildOf(c); r != nullptr; r = html::nextSiblingOf(r))
        if (isTag(r, Tag::tr)) f(r);
    }
  }
}

std::string_view alignMarker(const Node* cell) {
  if (cell != nullptr) {
    if (const html::Attribute* align = findAttribute(cell, "align")) {
      if (align->value == "left") return ":--";
      if (align->value == "right") return "--:";
      if (align->value == "center") return ":-:";
    }
  }
  return "---";
}

// The longest run of backticks in code text, and whether the code is empty, all spaces, or
// starts or ends with a space or backtick (then a space inside each fence keeps it intact).
struct codeShape {
  size_t longestRun = 0;
  size_t run = 0;  // the run of backticks at the end so far
  size_t size = 0;
  bool empty = true;
  bool allSpaces = true;
  char front = 0, back = 0;  // newlines counted as spaces
  bool endsInNewline = false;

  void add(std::string_view piece) {
    if (piece.empty()) return;
    size += piece.size();
    const auto seen = [](char c) { return c == '\n' || c == '\r' ? ' ' : c; };
    if (empty) front = seen(piece.front());
    empty = false;
    back = seen(piece.back());
    endsInNewline = piece.back() == '\n';
    if (allSpaces) allSpaces = piece.find_first_not_of(" \n\r") == std::string_view::npos;
    // The runs of backticks; one that ends the piece goes on in the next.
    for (size_t i = 0, at; (at = piece.find('`', i)) != std::string_view::npos;) {
      if (at != i) run = 0;
      i = piece.find_first_not_of('`', at);
      run += (i == std::string_view::npos ? piece.size() : i) - at;
      longestRun = std::max(longestRun, run);
      if (i == std::string_view::npos) return;
    }
    run = 0;
  }
  bool pad() const {
    return !allSpaces && (front == ' ' || front == '`' || back == ' ' || back == '`');
  }
};

codeShape shapeOf(std::string_view code) {
  codeShape shape;
  shape.add(code);
  return shape;
}

// The shape of an element's code text, and its pieces, for writing it without another walk.
codeShape measureCode(const Node* element, std::vector<std::string_view>& pieces) {
  codeShape shape;
  pieces.clear();
  forEachCodePiece(element, [&](std::string_view piece) {
    shape.add(piece);
    pieces.push_back(piece);
  });
  return shape;
}

// A code block's language: the class of the first code element inside, its first "language-"
// removed; white space and backticks would break the fence line, so they go.
std::string codeLanguage(const Node* pre) {
  const Node* code = html::nextInSubtree(pre, pre);
  while (code != nullptr && !isTag(code, Tag::code)) code = html::nextInSubtree(code, pre);
  const html::Attribute* cls = code != nullptr ? findAttribute(code, "class") : nullptr;
  if (cls == nullptr) return {};
  std::string language(cls->value);
  if (const size_t at = language.find("language-"); at != std::string::npos)
    language.erase(at, std::string_view("language-").size());
  for (char& c : language)
    if (text::isAsciiWhiteSpace(c)) c = ' ';
  std::erase(language, '`');
  return language;
}

// The code text of a pre as a browser shows it, piece by piece: without the newline that ends
// it.
template <class Emit>
void forEachShownCodePiece(const std::vector<std::string_view>& pieces, const codeShape& shape,
                           Emit&& emit) {
  const size_t size = shape.size - (shape.endsInNewline ? 1 : 0);
  size_t written = 0;
  for (std::string_view piece : pieces) {
    piece = piece.substr(0, std::min(piece.size(), size - written));
    written += piece.size();
    if (!piece.empty()) emit(piece);
  }
}

// How entering an element went, kept on the stack of open elements for its leaving.
enum class entered : uint8_t {
  asIs,       // nothing to undo
  block,      // set off by empty lines
  lines,      // set off by single line breaks: a p or div inside an item or an inline element
  asText,     // inside a heading or cell, where it only keeps the texts around it apart
  bold,       // a heading inside a link or a cell, written as strong text
  heading,    // an ATX heading
  container,  // a quotation or list item, with its marker and line prefix
  pipeRow,    // a row of a pipe table
  pipeCell,   // a cell of a pipe table
  capture,    // a caller's rule: its content goes into a writer of its own
};

// An element open in the walk.
struct openElement {
  const Node* node;
  const Node* block;  // the innermost open block element, this one included; nullptr for none
  uint32_t from;      // a caller's rule: where it was found in the node's list
  ownRule rule;
  entered how;
  bool listItem;  // an li that is an item of the list being walked
};

struct conversion {
  conversion(const ruleLookup& r, const std::vector<uint8_t>& f) : rules(r), facts(f) {}

  const ruleLookup& rules;
  const std::vector<uint8_t>& facts;
  std::vector<writer> writers{1};
  std::vector<openElement> open;
  std::vector<listPlace> listPlaces;
  std::vector<tablePlace> tablePlaces;
  uint32_t links = 0;        // a elements open in the walk, the node itself included
  uint32_t headings = 0;     // h1-h6 elements open in the walk, the node itself included
  std::string cellCodeLine;  // a line of a code block written in a cell
  std::vector<std::string_view> codePieces;  // the code text being written, piece by piece

  writer& w() { return writers.back(); }
  bool fact(const Node* node, uint8_t flag) const {
    return (facts[html::indexOf(node)] & flag) != 0;
  }

  bool enter(const Node* node);
  void leave(const Node* node);
  void applyRules(const openElement& e, std::string content);
  // The handler of e's rule, entering or leaving e; entering, whether to walk its children.
  bool render(openElement& e, bool entering);

  openElement openFor(const Node* node, action a);
  void pushPlaces(const Node* node);
  void popPlaces(const Node* node);
  std::string itemMarker(const openElement& item, bool padded);
  void closeItem(listPlace& list);
  bool keptWithoutContent(const listPlace& list, const Node* item) const;
  bool besideItems(const Node* node, const Node* parent, action a) const;
  void breakBesideItems(listPlace& list);
  bool blockBreakIsSingle(const Node* node);

  void text(const Node* node);
  bool block(openElement& e, bool entering);
  bool heading(openElement& e, bool entering);
  bool span(openElement& e, char mark, bool entering);
  void leaveSpan(const Node* node);
  bool quotation(openElement& e, bool entering);
  void thematicBreak();
  bool list(openElement& e, bool entering);
  bool item(openElement& e, bool entering);
  void enterListItem(const openElement& e);
  void leaveListItem(const Node* item);
  bool table(openElement& e, bool entering);
  bool row(openElement& e, bool entering);
  bool cell(openElement& e, bool entering);
  void inlineCode(const Node* node);
  void codeBlock(const Node* node);
  void codeSpans(const codeShape& shape);
  void fencedCode(const Node* pre, const codeShape& shape);
  void separatorRow(const tablePlace& table);
  void enterTable(const Node* node);
  tablePlace* gfmTable();
  bool isGfmCell(const Node* node);
};

// Calls item(li) for the items of a list, the li elements below it through inline elements
// only, and beside(node) for every other node on the way. The walk stops at every block, so
// each node is looked at for one list at most.
template <class Item, class Beside>
void forEachItem(const Node* list, Item&& item, Beside&& beside) {
  for (const Node* node = html::firstChildOf(list); node != nullptr;) {
    if (isTag(node, Tag::li))
      item(node);
    else
      beside(node);
    node = node->kind == NodeKind::element && !hasFlag(node, blockFlag)
               ? html::nextInSubtree(node, list)
               : html::nextOutsideSubtree(node, list);
  }
}

// The open element for a node about to be entered; an li is an item of the list being walked
// when that list is the innermost block around it.
openElement conversion::openFor(const Node* node, action a) {
  const Node* outside = open.empty() ? nullptr : open.back().block;
  const bool listItem = outside != nullptr && isTag(node, Tag::li) && !listPlaces.empty() &&
                        listPlaces.back().owner == outside;
  const Node* block = hasFlag(node, blockFlag) ? node : outside;
  return openElement{node, block, a.from, a.rule, entered::asIs, listItem};
}

void conversion::pushPlaces(const Node* node) {
  const Tag tag = nameTag(node);
  if (open.back().listItem) ++listPlaces.back().position;
  if (tag == Tag::table) tablePlaces.push_back(tablePlace{node, false, 0, nullptr});
  if (hasFlag(node, listFlag)) {
    const bool ordered = tag == Tag::ol;
    uint64_t count = 0, lastWithText = 0;
    bool textBesideItems = false;
    forEachItem(
        node,
        [&](const Node* item) {
          ++count;
          if (!fact(item, blankText)) lastWithText = count;
        },
        [&](const Node* other) { textBesideItems = textBesideItems || !fact(other, blankText); });
    listPlaces.push_back(listPlace{node, ordered, ordered ? listStart(node) : 1,
                                   std::to_string(count).size(), lastWithText, textBesideItems});
  }
  if (tag == Tag::a) ++links;
  if (isHeading(tag)) ++headings;
}

void conversion::popPlaces(const Node* node) {
  if (!listPlaces.empty() && listPlaces.back().owner == node) listPlaces.pop_back();
  if (!tablePlaces.empty() && tablePlaces.back().owner == node) tablePlaces.pop_back();
  if (isTag(node, Tag::a)) --links;
  if (isHeading(nameTag(node))) --headings;
}

// The marker of an item: its bullet in a bullet list, its number and delimiter in an ordered
// one (padded with zeros to the digits of the list's item count, unless in a cell); "" outside
// lists.
std::string conversion::itemMarker(const openElement& item, bool padded) {
  if (!item.listItem) return {};
  const listPlace& list = listPlaces.back();
  if (!list.ordered) return {list.marker == 0 ? '-' : list.marker, ' '};
  return numberMarker(list.start + list.position - 1, padded ? list.width : 0,
                      list.marker == 0 ? '.' : list.marker);
}

// Whether an item is written even without content: in an ordered list when an item with text
// follows, so that it keeps its number; and when text beside the items continues it.
bool conversion::keptWithoutContent(const listPlace& list, const Node* item) const {
  if (list.ordered && list.position < list.lastWithText) return true;
  if (!list.textBesideItems) return false;
  for (const Node* s = html::nextSiblingOf(item); s != nullptr && !isTag(s, Tag::li);
       s = html::nextSiblingOf(s))
    if (!fact(s, blankText)) return true;
  return false;
}

// Ends the open item of a list: the next item starts, or the list ends.
void conversion::closeItem(listPlace& list) {
  if (list.openItem == nullptr || list.openItemWriter != writers.size()) return;
  w().leaveContainer(list.openItem, 1);
  list.openItem = nullptr;
  list.continued = false;
}

// A p or div inside a list item or an inline element stays on the lines of its siblings.
bool conversion::blockBreakIsSingle(const Node* node) {
  const Node* parent = parentElement(node);
  if (parent == nullptr) return false;
  return isTag(parent, Tag::li) || hasFlag(parent, inlineParent);
}

// Text or an inline element standing in a list beside its items (not one that wraps items).
// After an item it continues that item, after an empty line, since on the line after the item
// it would continue the item's text; before the first item its run is a block of its own.
bool conversion::besideItems(const Node* node, const Node* parent, action a) const {
  // A list's place is the innermost, and only a list has one.
  if (listPlaces.empty() || parent == nullptr || listPlaces.back().owner != parent ||
      a.rule == nothingRule || fact(node, blankText))
    return false;
  if (node->kind == NodeKind::text) return true;
  if (node->kind != NodeKind::element || isTag(node, Tag::li) || hasFlag(node, blockFlag))
    return false;
  for (const Node* c = html::firstChildOf(node); c != nullptr; c = html::nextSiblingOf(c))
    if (isTag(c, Tag::li)) return false;
  return true;
}

// The line break in front of a run of text beside a list's items: an empty line, unless the
// run continues an item without text, which has only its marker line (an empty line after that
// would end it).
void conversion::breakBesideItems(listPlace& list) {
  if (list.openItem == nullptr) {
    if (!list.besideItems) w().requestBreak(2);
    list.besideItems = true;
    return;
  }
  if (!list.continued) {
    if (list.openItemBlank)
      w().ensureBreak(1);
    else
      w().requestBreak(2);
  }
  list.continued = true;
}

bool conversion::enter(const Node* node) {
  if (node->kind == NodeKind::document) return true;
  // The open elements are the node's ancestors: the innermost is its parent, unless that is the
  // document.
  const Node* parent = open.empty() ? nullptr : open.back().node;
  const action a = rules.resolve(node);
  if (node->kind == NodeKind::element) {
    open.push_back(openFor(node, a));
    if (open.back().listItem) closeItem(listPlaces.back());
    pushPlaces(node);
  }
  if (besideItems(node, parent, a)) breakBesideItems(listPlaces.back());
  if (a.rule == callerRule) {
    if (node->kind != NodeKind::element || html::firstChildOf(node) == nullptr) {
      applyRules(node->kind == NodeKind::element ? open.back() : openFor(node, a), std::string());
      return false;
    }
    open.back().how = entered::capture;
    writers.emplace_back();
    return true;
  }
  if (node->kind == NodeKind::element) return render(open.back(), true);
  if (a.rule == textRule) {  // most nodes: text, written without the handler's frame
    text(node);
    return false;
  }
  openElement e = openFor(node, a);
  return render(e, true);
}

void conversion::leave(const Node* node) {
  if (node->kind != NodeKind::element) return;
  openElement e = open.back();
  open.pop_back();
  if (e.how == entered::capture) {
    std::string content = w().finish();
    writers.pop_back();
    applyRules(e, std::move(content));
  } else {
    render(e, false);
  }
  popPlaces(node);
}

// The rules of a node from index e.from down, on its content: the first that yields gives the
// output; one of the converter's own rules writes itself around the content.
void conversion::applyRules(const openElement& e, std::string content) {
  const Node* node = e.node;
  const std::vector<Rule>& list = *rules.of(node).rules;
  for (size_t left = e.from + 1; left > 0;) {
    const action a = resolveFrom(list, left, node);
    if (a.rule == callerRule) {
      if (std::optional<std::string> out = list[a.from].function(content, *node)) {
        w().literal(*out);
        return;
      }
      left = a.from;
      continue;
    }
    openElement own = e;
    own.rule = a.rule;
    own.how = entered::asIs;
    if (render(own, true)) w().literal(content);
    render(own, false);
    return;
  }
}

bool conversion::render(openElement& e, bool entering) {
  switch (e.rule) {
    case noRule:
    case callerRule:
    case declineRule:
    case nothingRule:
      return false;
    case keepRule:
      return true;
    case textRule:
      if (entering) text(e.node);
      return false;
    case blockRule:
      return block(e, entering);
    case headingRule:
      return heading(e, entering);
    case strongRule:
      return span(e, '*', entering);
    case emphasisRule:
      return span(e, '_', entering);
    case strikethroughRule:
      return span(e, '~', entering);
    case inlineCodeRule:
      if (entering) inlineCode(e.node);
      return false;
    case codeBlockRule:
      if (entering) codeBlock(e.node);
      return false;
    case quotationRule:
      return quotation(e, entering);
    case thematicBreakRule:
      if (entering) thematicBreak();
      return false;
    case lineBreakRule:
      if (entering) w().requestBreak(2);
      return false;
    case listRule:
      return list(e, entering);
    case itemRule:
      return item(e, entering);
    case tableRule:
      return table(e, entering);
    case rowRule:
      return row(e, entering);
    case cellRule:
      return cell(e, entering);
    case taskItemRule:
      if (entering) w().taskMarker(findAttribute(e.node, "checked") != nullptr ? "[x]" : "[ ]");
      return false;
  }
  return true;
}

void conversion::text(const Node* node) {
  if (node->kind != NodeKind::text) return;
  // White space between the rows and cells of a pipe table has no place in it.
  if (gfmTable() != nullptr && !isCell(parentElement(node)) && !w().inCell()) return;
  w().text(html::dataOf(node), fact(node, blankText));
}

bool conversion::block(openElement& e, bool entering) {
  if (entering) e.how = blockBreakIsSingle(e.node) ? entered::lines : entered::block;
  w().requestBreak(e.how == entered::lines ? 1 : 2);
  return true;
}

bool conversion::heading(openElement& e, bool entering) {
  writer& out = w();
  if (entering) {
    if (headings > 1) {
      e.how = entered::asText;  // a heading inside a heading is its text, set off by spaces
      ++out.flatDepth;
      out.requestBreak(2);
    } else if (links > 0 || out.inCell()) {
      e.how = entered::bold;
      if (out.inCell()) out.requestBreak(2);
      ++out.flatDepth;
      out.enterSpan(e.node, '*', fact(e.node, spaceBefore));
    } else {
      e.how = entered::heading;
      out.enterHeading(e.node, static_cast<uint8_t>(static_cast<int>(nameTag(e.node)) -
                                                    static_cast<int>(Tag::h1) + 1));
    }
    return true;
  }
  switch (e.how) {
    case entered::asText:
      out.requestBreak(2);
      --out.flatDepth;
      break;
    case entered::bold:
      leaveSpan(e.node);
      --out.flatDepth;
      if (out.inCell()) out.requestBreak(2);
      break;
    default:
      out.leaveHeading(e.node);
      break;
  }
  return true;
}

bool conversion::span(openElement& e, char mark, bool entering) {
  if (entering)
    w().enterSpan(e.node, mark, fact(e.node, spaceBefore));
  else
    leaveSpan(e.node);
  return true;
}

// The end of a span; the spacing rule's space after it counts only when its delimiters were
// written.
void conversion::leaveSpan(const Node* node) {
  if (w().leaveSpan(node) && fact(node, spaceAfter)) w().addSpace(" ");
}

bool conversion::quotation(openElement& e, bool entering) {
  writer& out = w();
  if (entering) {
    e.how = out.flat() || out.inCell() ? entered::asText : entered::container;
    if (e.how == entered::container)
      out.enterContainer(e.node, "> ", "> ", 2);
    else
      out.requestBreak(2);
  } else if (e.how == entered::container) {
    out.leaveContainer(e.node, 2);
  } else {
    out.requestBreak(2);
  }
  return true;
}

void conversion::thematicBreak() {
  writer& out = w();
  if (headings > 0 || out.flat() || out.inCell()) {
    // Inside a heading or a cell the rule only keeps the texts around it apart.
    out.ensureBreak(1);
    return;
  }
  out.requestBreak(2);
  out.markup("* * *");
  out.requestBreak(2);
}

bool conversion::list(openElement& e, bool entering) {
  writer& out = w();
  if (!entering) {
    if (!listPlaces.empty() && listPlaces.back().owner == e.node) closeItem(listPlaces.back());
    out.requestBreak(2);
    return true;
  }
  // A list that ends an item follows the item's text on the next line, and so does one that
  // stands in a list right after an item, which it continues.
  const Node* parent = parentElement(e.node);
  listPlace* around = listPlaces.size() >= 2 && listPlaces.back().owner == e.node
                          ? &listPlaces[listPlaces.size() - 2]
                          : nullptr;
  if (around != nullptr && around->owner == parent && around->openItem != nullptr) {
    around->continued = true;
    out.ensureBreak(1);
  } else if (isTag(parent, Tag::li) && nextElementSibling(e.node) == nullptr) {
    out.ensureBreak(1);
  } else {
    out.requestBreak(2);
  }
  return true;
}

bool conversion::item(openElement& e, bool entering) {
  writer& out = w();
  if (!entering) {
    if (e.how == entered::asText)
      out.ensureBreak(1);
    else if (e.how == entered::block)
      out.requestBreak(2);
    else
      leaveListItem(e.node);
    return true;
  }
  // In a heading an item is a part of the line; in a cell a line of its own, its marker
  // written as text.
  if (out.flat()) {
    e.how = entered::asText;
    out.ensureBreak(1);
  } else if (out.inCell()) {
    e.how = entered::asText;
    out.ensureBreak(1);
    if (const std::string marker = itemMarker(e, false); !marker.empty()) {
      out.literal(std::string_view(marker).substr(0, marker.size() - 1));
      out.addSpace(" ");
    }
  } else if (!e.listItem) {
    e.how = entered::block;
    out.requestBreak(2);  // outside a list an item is a block like a div
  } else {
    e.how = entered::container;
    enterListItem(e);
  }
  return true;
}

// An item of the list being walked: a container with its marker, and its later lines indented
// by the marker's width.
void conversion::enterListItem(const openElement& e) {
  writer& out = w();
  listPlace& list = listPlaces.back();
  const bool first = list.marker == 0;
  if (first) {
    // A list right after another list of the same marker would continue it: it takes the other
    // bullet or delimiter.
    const char primary = list.ordered ? '.' : '-', other = list.ordered ? ')' : '+';
    list.marker = out.listEndingHere() == primary ? other : primary;
  }
  // After text beside the items the item follows an empty line; so does a first item that could
  // not start a list on the line after text (an empty one, or a number other than 1).
  const bool keptEmpty = fact(e.node, blankText) && keptWithoutContent(list, e.node);
  if (list.besideItems ||
      (first && (keptEmpty || (list.ordered && list.start + list.position - 1 != 1))))
    out.requestBreak(2);
  list.besideItems = false;
  const std::string marker = itemMarker(e, true);
  // Its lines are indented by the marker's width: at most 20 digits, a delimiter and a space.
  static constexpr std::string_view indent = "                                ";
  out.enterContainer(e.node, marker, indent.substr(0, marker.size()), 0, list.marker);
}

// The item's container stays open for what stands in the list after it, until the next item or
// the list's end (closeItem).
void conversion::leaveListItem(const Node* item) {
  writer& out = w();
  listPlace& list = listPlaces.back();
  if (!out.endItem(item, out.markersWritten() || keptWithoutContent(list, item))) {
    // An item without content and without items with text after it yields nothing.
  } else if (list.openItem == nullptr) {
    list.openItem = item;
    list.openItemWriter = writers.size();
    list.openItemBlank = fact(item, blankText);
  } else {
    out.leaveContainer(item, 1);  // another item stays open in a caller's rule's output
  }
}

bool conversion::table(openElement& e, bool entering) {
  if (entering)
    enterTable(e.node);
  else
    w().requestBreak(2);
  return true;
}

bool conversion::row(openElement& e, bool entering) {
  writer& out = w();
  tablePlace* table = gfmTable();
  if (entering) {
    e.how = table != nullptr ? entered::pipeRow : entered::block;
    if (table != nullptr) {
      table->row = e.node;
      table->grid.startRow(e.node);
      out.ensureBreak(1);
    } else {
      out.requestBreak(2);
    }
    return true;
  }
  if (e.how != entered::pipeRow || table == nullptr || table->row != e.node) {
    out.requestBreak(2);
    return true;
  }
  if (e.node == table->headingRow && table->grid.column != 0) {
    // The heading row as wide as the widest row, then the separator.
    for (size_t c = table->grid.column; c < table->columns; ++c) out.put(" |");
    separatorRow(*table);
  }
  table->row = nullptr;
  return true;
}

// The row under a pipe table's heading row: a marker for each column, aligned as the heading
// row's cell in it asks.
void conversion::separatorRow(const tablePlace& table) {
  std::string separator = "|";
  size_t column = 0;
  if (table.headingRow != nullptr) {
    for (const Node* c = html::firstChildOf(table.headingRow); c != nullptr;
         c = html::nextSiblingOf(c)) {
      if (!isCell(c)) continue;
      separator += ' ';
      separator += alignMarker(c);
      separator += " |";
      const size_t end = column + spanOf(c).columns;
      for (++column; column < end; ++column) separator += " --- |";
    }
  }
  for (; column < table.columns; ++column) separator += " --- |";
  w().ensureBreak(1);
  w().markup(separator);
}

bool conversion::cell(openElement& e, bool entering) {
  writer& out = w();
  if (entering) {
    e.how = isGfmCell(e.node) ? entered::pipeCell : entered::block;
    if (e.how == entered::pipeCell) {
      tablePlace& table = *gfmTable();
      cellGrid& grid = table.grid;
      for (; grid.covered(); ++grid.column) out.emptyCell(grid.column == 0);
      out.enterCell(grid.column == 0);
      table.cellEnd = grid.column + grid.place(e.node);
    } else {
      out.requestBreak(2);
    }
  } else if (e.how == entered::pipeCell && out.inCell()) {
    out.leaveCell();
    tablePlace& table = *gfmTable();
    for (++table.grid.column; table.grid.column < table.cellEnd; ++table.grid.column)
      out.emptyCell(false);
  } else {
    out.requestBreak(2);
  }
  return true;
}

tablePlace* conversion::gfmTable() {
  if (tablePlaces.empty() || !tablePlaces.back().gfm) return nullptr;
  return &tablePlaces.back();
}

bool conversion::isGfmCell(const Node* node) {
  const tablePlace* table = gfmTable();
  return table != nullptr && table->row != nullptr && html::parentOf(node) == table->row;
}

// Whether a table is written as a pipe table, as wide as its grid, and which row is its heading
// row: the first row with cells, when it is in a thead or all its cells are th.
void measureTable(tablePlace& place) {
  const Node* firstRow = nullptr;
  cellGrid grid;
  forEachRow(place.owner, [&](const Node* row) {
    grid.startRow(row);
    for (const Node* c = html::firstChildOf(row); c != nullptr; c = html::nextSiblingOf(c)) {
      if (!isCell(c)) continue;
      while (grid.covered()) ++grid.column;
      grid.column += grid.place(c);
    }
    if (grid.column == 0) return;
    if (firstRow == nullptr) firstRow = row;
    place.columns = std::max(place.columns, grid.column);
  });
  place.gfm = place.columns != 0;
  if (firstRow == nullptr) return;
  bool allHeadings = true;
  for (const Node* c = html::firstChildOf(firstRow); c != nullptr; c = html::nextSiblingOf(c))
    if (isTag(c, Tag::td)) allHeadings = false;
  if (allHeadings || isTag(parentElement(firstRow), Tag::thead)) place.headingRow = firstRow;
}

void conversion::enterTable(const Node* node) {
  writer& out = w();
  // Every table element has its place from pushPlaces; an element of another name given the
  // table rule by a caller gets one here.
  if (tablePlaces.empty() || tablePlaces.back().owner != node)
    tablePlaces.push_back(tablePlace{node, false, 0, nullptr});
  tablePlace& place = tablePlaces.back();
  if (!out.flat() && !out.inCell() && !fact(node, holdsTable)) measureTable(place);
  out.requestBreak(2);
  if (place.gfm && place.headingRow == nullptr) {
    // A pipe table needs a heading row: an empty one goes in front.
    std::string heading = "|";
    for (size_t i = 0; i < place.columns; ++i) heading += "     |";
    out.markup(heading);
    separatorRow(place);
  }
}

void conversion::inlineCode(const Node* node) {
  const codeShape shape = measureCode(node, codePieces);
  if (shape.empty) return;
  writer& out = w();
  if (fact(node, spaceBefore)) out.addSpace(" ");
  const size_t fence = shape.longestRun + 1;
  out.openCode(fence, shape.pad());
  for (const std::string_view piece : codePieces) out.codePiece(piece);
  out.closeCode(fence, shape.pad());
  if (fact(node, spaceAfter)) out.addSpace(" ");
}

void conversion::codeBlock(const Node* node) {
  const codeShape shape = measureCode(node, codePieces);
  writer& out = w();
  out.requestBreak(2);  // a space in a heading, a <br> in a cell
  if (out.flat() || out.inCell())
    codeSpans(shape);
  else
    fencedCode(node, shape);
  out.requestBreak(2);
}

// A code block where only inline content fits: one code span per line in a cell, one for all
// the code in a heading.
void conversion::codeSpans(const codeShape& shape) {
  writer& out = w();
  const size_t fence = shape.longestRun + 1;
  auto span = [&](std::string_view code) {
    if (code.empty()) return;
    const bool pad = shapeOf(code).pad();
    out.openCode(fence, pad);
    out.codePiece(code);
    out.closeCode(fence, pad);
  };
  std::string& line = cellCodeLine;
  line.clear();
  forEachShownCodePiece(codePieces, shape, [&](std::string_view piece) {
    for (size_t at; out.inCell() && (at = piece.find('\n')) != std::string_view::npos;) {
      line.append(piece, 0, at);
      span(line);
      line.clear();
      out.requestBreak(1);
      piece.remove_prefix(at + 1);
    }
    line += piece;
  });
  span(line);
}

// A code block between fences one backtick longer than the longest run of backticks in it
// (three at the least), the opening one followed by its language.
void conversion::fencedCode(const Node* pre, const codeShape& shape) {
  writer& out = w();
  const std::string fence(std::max<size_t>(3, shape.longestRun + 1), '`');
  out.markup(fence + codeLanguage(pre));
  if (shape.size > (shape.endsInNewline ? 1 : 0)) {
    out.codeLine({});
    forEachShownCodePiece(codePieces, shape, [&](std::string_view piece) { out.codeText(piece); });
  }
  out.codeLine(fence);
}

}  // namespace

std::string convertTree(const Converter& converter, const html::Document& document) {
  const ruleLookup rules(converter);
  const treeFacts facts = gatherFacts(document.root, document.nodeCount);
  conversion c(rules, facts.byNode);
  // Markdown is about as long as the text it holds: sized for it, the buffer is written once
  // instead of being copied as it grows, and the pages it never reaches are never touched.
  c.writers.front().out.reserve(facts.textBytes + facts.textBytes / 4 + 4096);
  html::walkTree(
      document.root, [&](const Node* node) { return c.enter(node); },
      [&](const Node* node) { c.leave(node); });
  return finalPass(c.writers.front().finish());
}

}  // namespace quenby::markdown::detail
