#include "reading.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "allowances.h"
#include "text/ascii.h"
#include "text/text.h"

namespace quenby::oracle {

namespace {

struct roleRow {
  std::string_view name;
  role shownAs;
};

// How a browser shows these names (the kept differences aside, allowances.cpp); other names
// are inline text.
constexpr std::array<roleRow, 78> roleTable = {{
    {"head", role::hidden},      {"title", role::hidden},
    {"script", role::hidden},    {"style", role::hidden},
    {"template", role::hidden},  {"noframes", role::hidden},
    {"iframe", role::hidden},    {"noembed", role::hidden},
    {"datalist", role::hidden},  {"address", role::block},
    {"article", role::block},    {"aside", role::block},
    {"blockquote", role::block}, {"body", role::block},
    {"center", role::block},     {"details", role::block},
    {"dialog", role::block},     {"dd", role::block},
    {"dir", role::block},        {"div", role::block},
    {"dl", role::block},         {"dt", role::block},
    {"fieldset", role::block},   {"figcaption", role::block},
    {"figure", role::block},     {"footer", role::block},
    {"form", role::block},       {"header", role::block},
    {"hgroup", role::block},     {"hr", role::block},
    {"html", role::block},       {"legend", role::block},
    {"listing", role::block},    {"main", role::block},
    {"menu", role::block},       {"nav", role::block},
    {"optgroup", role::block},   {"option", role::block},
    {"p", role::block},          {"plaintext", role::block},
    {"search", role::block},     {"section", role::block},
    {"summary", role::block},    {"xmp", role::block},
    {"caption", role::block},    {"thead", role::block},
    {"tbody", role::block},      {"tfoot", role::block},
    {"colgroup", role::hidden},  {"br", role::lineBreak},
    {"h1", role::heading},       {"h2", role::heading},
    {"h3", role::heading},       {"h4", role::heading},
    {"h5", role::heading},       {"h6", role::heading},
    {"ul", role::list},          {"ol", role::list},
    {"li", role::item},          {"table", role::table},
    {"tr", role::row},           {"td", role::cell},
    {"th", role::cell},          {"em", role::emphasis},
    {"i", role::emphasis},       {"strong", role::strong},
    {"b", role::strong},         {"del", role::strikethrough},
    {"s", role::strikethrough},  {"strike", role::strikethrough},
    {"code", role::code},        {"kbd", role::code},
    {"samp", role::code},        {"tt", role::code},
    {"pre", role::codeBlock},    {"input", role::checkbox},
    {"img", role::hidden},       {"wbr", role::inlineText},
}};

bool isSpanRole(role r) {
  return r == role::emphasis || r == role::strong || r == role::strikethrough || r == role::code;
}

// Callers must pass a role that isSpanRole accepts: anything else falls into the default and comes
// back as code without notice.
spanKind kindOf(role r) {
  switch (r) {
    case role::emphasis:
      return spanKind::emphasis;
    case role::strong:
      return spanKind::strong;
    case role::strikethrough:
      return spanKind::strikethrough;
    default:
      return spanKind::code;
  }
}

// Hidden elements, line breaks and checkboxes are not blockish. place uses this inside a code
// block to choose between a block and inline text.
bool isBlockish(role r) {
  return r == role::block || r == role::heading || r == role::list || r == role::item ||
         r == role::table || r == role::row || r == role::cell || r == role::codeBlock;
}

// Collapses a run of white space and marks into at most one unit. A run with white space becomes a
// space unit, while a run of span marks alone puts its edge flag on the next character: "a",
// closeMark, "b" gives two units, the second with edge set. With "a", openMark, " ", "b" there are
// three, and the space has both edge and inside set.
std::vector<textUnit> foldUnits(const std::u32string& unfolded) {
  std::vector<textUnit> units;
  // The run of white space and marks before the next character.
  bool inRun = false, runSpace = false, runBlock = false, runEdge = false, runInside = false;
  bool openSeen = false, spaceSeen = false;
  for (uint32_t at = 0; at < unfolded.size(); ++at) {
    const char32_t c = unfolded[at];
    if (isMark(c) || text::isWhiteSpace(c)) {
      // A block mark counts as white space here, so two paragraphs with nothing between them still
      // come out separated. Span marks do not, because a delimiter by itself separates nothing
      // visible.
      const bool space = c == blockMark || text::isWhiteSpace(c);
      inRun = true;
      runEdge |= c == openMark || c == closeMark;
      runBlock |= c == blockMark;
      runSpace |= space;
      // White space after a span opens or before it closes is the span's own.
      runInside |= (space && openSeen) || (c == closeMark && spaceSeen);
      openSeen |= c == openMark;
      spaceSeen |= space;
      continue;
    }
    textUnit unit;
    unit.c = c;
    unit.at = at;
    if (inRun) {
      // White space before the first character makes no unit, and its flags are lost with it.
      if (runSpace && !units.empty()) {
        textUnit space;
        // The offset is that of the character after the run, not of the run's start, so a space
        // unit and the character that follows share one value.
        space.at = at;
        space.space = true;
        space.block = runBlock;
        space.edge = runEdge;
        space.inside = runInside;
        units.push_back(space);
      } else if (!runSpace) {
        unit.edge = runEdge;
      }
    }
    // The flags describe a single run, so they are cleared at each character; a leftover openSeen
    // would make later white space look like it belongs to a span.
    inRun = runSpace = runBlock = runEdge = runInside = openSeen = spaceSeen = false;
    units.push_back(unit);
  }
  // A run still open here is dropped, so the result does not end in a space unit.
  return units;
}

struct pendingItem {
  int parent = -1;  // the item it stands under (index in reader::items), -1 for none
  int list = -1;    // index in reader::lists
  bool ordered = false;
  int64_t number = 0;
  size_t begin = 0;
  size_t end = 0;
  std::vector<std::pair<size_t, size_t>> inner;  // stretches of the items under it
  std::string text;
};

struct pendingList {
  bool ordered = false;
  size_t begin = 0;
  int family = 0;
};

// A list entered and not yet left.
struct openList {
  const html::Node* element = nullptr;
  int record = -1;   // index in reader::lists
  int current = -1;  // its latest item: text beside items runs on in it (allowances.h)
  int64_t next = 1;  // the number of its next item
};

struct openTable {
  int read = -1;  // index in reading::tables; -1 when read as blocks
  const html::Node* element = nullptr;
  size_t place = 0;  // index in reading::places
  // The grid a browser lays the cells out in: a span from above covers places of later rows
  // within its row group.
  const html::Node* group = nullptr;  // the row group of the row being read
  std::vector<size_t> coveredUntil;   // per column, the first row its place is free again
  size_t column = 0;                  // where the row's next cell may go
};

// One element entered and not yet left.
struct frame {
  const html::Node* element = nullptr;
  role shownAs = role::inlineText;
  size_t begin = 0;  // where its text starts in the unfolded text
  // For a table read as blocks this is its index in places. It stays -1 when there is no record to
  // complete, as for a strong inside another strong, and leave tests for that.
  int index = -1;    // heading, item (pending list), span, cell: its record
};

bool isList(const html::Node* node) {
  return html::isHtmlElement(node, "ul") || html::isHtmlElement(node, "ol");
}

bool isDelimiter(char32_t c) {
  return c == '*' || c == '_' || c == '~' || c == '`';
}

bool hasVisibleText(const html::Node* node) {
  for (const html::Node* child = html::firstChildOf(node); child != nullptr;
       child = html::nextSiblingOf(child))
    if (child->kind == html::NodeKind::text && !text::isBlank(html::dataOf(child))) return true;
  return false;
}

// The element sibling next to node on one side, blank text and comments passed over.
const html::Node* besideElement(const html::Node* node, bool before) {
  for (node = before ? html::previousSiblingOf(node) : html::nextSiblingOf(node); node != nullptr;
       node = before ? html::previousSiblingOf(node) : html::nextSiblingOf(node)) {
    if (node->kind == html::NodeKind::element) return node;
    if (node->kind == html::NodeKind::text && !text::isBlank(html::dataOf(node))) return nullptr;
  }
  return nullptr;
}

// The fault a list's shape makes likely (listRead::family), from its own children and
// neighbours only, so that reading a page stays linear.
int listFamily(const html::Node* list) {
  if (isList(html::parentOf(list))) return 11;
  bool emptyItem = false;
  for (const html::Node* child = html::firstChildOf(list); child != nullptr;
       child = html::nextSiblingOf(child)) {
    if (child->kind == html::NodeKind::text && !text::isBlank(html::dataOf(child))) return 11;
    if (child->kind != html::NodeKind::element) continue;
    if (html::isHtmlElement(child, "li")) {
      emptyItem |=
          html::firstChildOf(child) == nullptr ||
          (!hasVisibleText(child) && html::firstChildOf(child)->kind == html::NodeKind::text &&
           html::nextSiblingOf(html::firstChildOf(child)) == nullptr);
      continue;
    }
    const role r = roleOf(child);
    if (r != role::hidden && (r != role::inlineText || hasVisibleText(child))) return 11;
  }
  for (const bool before : {true, false}) {
    const html::Node* other = besideElement(list, before);
    if (other != nullptr && other->ns == html::Namespace::html &&
        html::nameOf(other) == html::nameOf(list))
      return 12;
  }
  return emptyItem && html::isHtmlElement(list, "ol") ? 13 : 0;
}

// Looks at direct children alone, so a cell of a table nested deeper does not count for this row.
bool hasCell(const html::Node* row) {
  for (const html::Node* cell = html::firstChildOf(row); cell != nullptr;
       cell = html::nextSiblingOf(cell))
    if (html::isHtmlElement(cell, "td") || html::isHtmlElement(cell, "th")) return true;
  return false;
}

// Any row of a thead qualifies. In a table or tbody the row must be the first element of its
// parent and hold nothing but th elements, so the first row of a second tbody can qualify too.
bool isHeadingRow(const html::Node* row) {
  const html::Node* parent = html::parentOf(row);
  if (html::isHtmlElement(parent, "thead")) return true;
  if (!html::isHtmlElement(parent, "table") && !html::isHtmlElement(parent, "tbody")) return false;
  for (const html::Node* before = html::previousSiblingOf(row); before != nullptr;
       before = html::previousSiblingOf(before))
    if (before->kind == html::NodeKind::element) return false;
  // Stays false for a row without element children, so an empty row is not taken for a heading
  // row.
  bool any = false;
  for (const html::Node* cell = html::firstChildOf(row); cell != nullptr;
       cell = html::nextSiblingOf(cell)) {
    if (cell->kind != html::NodeKind::element) continue;
    if (!html::isHtmlElement(cell, "th")) return false;
    any = true;
  }
  return any;
}

// How many columns and rows a cell spans, bounded as browsers bound them; a rowspan of 0
// reaches to the end of the cell's row group.
size_t columnSpan(const html::Node* cell) {
  const html::Attribute* span = html::findAttribute(cell, "colspan");
  const std::optional<int64_t> read = span != nullptr ? htmlInteger(span->value) : std::nullopt;
  return read && *read > 0 ? static_cast<size_t>(std::min<int64_t>(*read, 1000)) : 1;
}

size_t rowSpan(const html::Node* cell) {
  const html::Attribute* span = html::findAttribute(cell, "rowspan");
  const std::optional<int64_t> read = span != nullptr ? htmlInteger(span->value) : std::nullopt;
  return read && *read >= 0 ? static_cast<size_t>(std::min<int64_t>(*read, 65534)) : 1;
}

struct reader {
  reading result;
  std::u32string unfolded;
  std::vector<frame> frames;
  std::vector<pendingItem> items;
  std::vector<pendingList> lists;
  std::vector<openList> openLists;
  std::vector<std::pair<size_t, size_t>> codeStretches;  // of the unfolded text, in code
  std::vector<openTable> tables;
  std::vector<size_t> rowWidths;   // grid widths of the innermost read table's rows
  std::array<int, 4> openSpans{};  // open span elements of each kind
  int openCode = 0;                // open code elements and code blocks
  int cellDepth = 0;               // open cells of tables read as tables
  int headingDepth = 0;            // open headings, read as headings or as strong text
  int preDepth = 0;
  int codeLines = 0;     // open code blocks read as code in a cell
  std::string codeText;  // of the outermost open code block
  bool codeBlocksInside = false;
  size_t codePlace = 0;

  void append(std::string_view data) {
    size_t pos = 0;
    while (pos < data.size()) unfolded.push_back(text::decodeUtf8(data, pos));
  }

  // Ends the current line of codeText unless it is empty or already ended, so touching block edges
  // give one break. Two divs "a" and "b" in a pre give "a\nb\n": the second div's opening adds
  // nothing after the first one's closing.
  void breakCodeLine() {
    if (!codeText.empty() && codeText.back() != '\n') codeText += '\n';
  }

  // The pointer goes into result.tables, which may reallocate when another table opens, so fetch
  // it afresh instead of keeping it across enter calls.
  tableRead* currentTable() {
    if (tables.empty() || tables.back().read < 0) return nullptr;
    return &result.tables[tables.back().read];
  }

  // Whether text here belongs to an item: one open, or one whose text runs on.
  bool inItem() const {
    return std::any_of(openLists.begin(), openLists.end(),
                       [](const openList& list) { return list.current >= 0; });
  }

  // The item that a new item of the innermost open list stands under: the latest item of the
  // nearest list around it that has one (lists in lists: its text may have ended, when the
  // list stands right inside that list after it).
  int itemAbove() const {
    for (size_t k = openLists.size() - 1; k-- > 0;)
      if (openLists[k].current >= 0) return openLists[k].current;
    return -1;
  }

  // Ends the text of the list's latest item: a new item begins, or the list ends.
  void endItem(openList& list) {
    if (list.current < 0) return;
    pendingItem& item = items[list.current];
    list.current = -1;
    item.end = unfolded.size();
    if (item.parent >= 0) items[item.parent].inner.emplace_back(item.begin, item.end);
    // Its own text: its stretch without the stretches of the items under it.
    std::u32string own;
    size_t from = item.begin;
    for (const auto& [innerBegin, innerEnd] : item.inner) {
      own.append(unfolded, from, innerBegin - from);
      own.push_back(blockMark);
      from = innerEnd;
    }
    own.append(unfolded, from, item.end - from);
    item.text = foldText(own, 0, own.size());
    result.places.push_back({placeKind::item, item.begin, item.end, 7});
  }

  // The role an element takes here, with the kept differences applied. Returns nullopt for an
  // element that shows nothing at all.
  role place(const html::Node* element) {
    role r = roleOf(element);
    if (preDepth > 0 && r != role::hidden && r != role::lineBreak)
      return isBlockish(r) ? role::block : role::inlineText;
    if (r == role::heading && headingInLinkAsStrong(element)) r = role::strong;
    if (r == role::table && tableAsBlocks(element)) return role::block;
    if ((r == role::row || r == role::cell) && currentTable() == nullptr) return role::block;
    if (r == role::item && (listOf(element) == nullptr || openLists.empty() ||
                            openLists.back().element != listOf(element)))
      r = role::block;
    if (cellDepth > 0 &&
        (r == role::heading || r == role::codeBlock || r == role::item || r == role::list)) {
      if (tableRead* table = currentTable()) table->blocksInCells = true;
      r = cellsHoldInline(r);
    } else if (headingDepth > 0 && (r == role::codeBlock || r == role::heading)) {
      r = r == role::codeBlock ? role::code : role::block;  // headings hold inline
    } else if (cellDepth > 0 && r == role::block && html::nameOf(element) != "tbody") {
      if (tableRead* table = currentTable()) table->blocksInCells = true;
    }
    if (isSpanRole(r) && !formattingCounts(openCode > 0) && r != role::code)
      return role::inlineText;
    return r;
  }

  // Returns whether to walk the element's children.
  bool enter(const html::Node* element) {
    frame f;
    f.element = element;
    f.shownAs = place(element);
    f.begin = unfolded.size();
    if (f.shownAs != role::hidden && roleOf(element) == role::heading) ++headingDepth;
    switch (f.shownAs) {
      case role::hidden:
        return false;
      case role::checkbox:
        if (const std::optional<std::string_view> box = checkboxText(element)) {
          append(*box);
          unfolded.push_back(' ');
        }
        return false;
      case role::lineBreak:
        // br as paragraph break; in inline code, where a line break is a space, a space (but
        // in a code block read as code, where it ends a line, a break).
        unfolded.push_back(openCode > 0 && preDepth == 0 && codeLines == 0 ? U' ' : blockMark);
        if (preDepth > 0) codeText += '\n';
        return false;
      case role::list:
        unfolded.push_back(blockMark);
        openLists.push_back({element, static_cast<int>(lists.size()), -1,
                             html::isHtmlElement(element, "ol") ? listStart(element) : 1});
        lists.push_back({html::isHtmlElement(element, "ol"), unfolded.size(), listFamily(element)});
        break;
      case role::block:
        unfolded.push_back(blockMark);
        if (cellDepth > 0 && html::isHtmlElement(element, "li") && listOf(element) != nullptr) {
          append(itemMarkerInCell(element));
          unfolded.push_back(' ');
        }
        if (html::isHtmlElement(element, "table")) {  // a table of tables, read as blocks
          f.index = static_cast<int>(result.places.size());
          result.places.push_back({placeKind::table, unfolded.size(), 0, 6});
        }
        if (preDepth > 0) {
          breakCodeLine();
          codeBlocksInside = true;
        }
        break;
      case role::heading:
        unfolded.push_back(blockMark);
        f.index = static_cast<int>(result.headings.size());
        result.headings.push_back({html::nameOf(element)[1] - '0', {}, unfolded.size()});
        break;
      case role::item: {
        unfolded.push_back(blockMark);
        openList& list = openLists.back();
        endItem(list);
        pendingItem item;
        item.parent = itemAbove();
        item.list = list.record;
        item.ordered = lists[list.record].ordered;
        // numbers count on from the start: one more than the item before, empty ones included
        if (item.ordered) item.number = list.next++;
        item.begin = unfolded.size();
        list.current = static_cast<int>(items.size());
        items.push_back(std::move(item));
        break;
      }
      case role::table:
        unfolded.push_back(blockMark);
        tables.emplace_back();
        tables.back().read = static_cast<int>(result.tables.size());
        tables.back().element = element;
        tables.back().place = result.places.size();
        result.tables.emplace_back();
        result.tables.back().begin = unfolded.size();
        result.places.push_back({placeKind::table, unfolded.size(), 0, 0});
        rowWidths.clear();
        break;
      case role::row: {
        unfolded.push_back(blockMark);
        tableRead& table = *currentTable();
        table.rows.emplace_back();
        rowWidths.push_back(0);
        if (openTable& grid = tables.back(); html::parentOf(element) != grid.group) {
          grid.group = html::parentOf(element);
          grid.coveredUntil.clear();  // no span reaches past its row group
        }
        tables.back().column = 0;
        table.emptyRow |= !hasCell(element);
        if (!isHeadingRow(element)) {
          for (const html::Node* cell = html::firstChildOf(element); cell != nullptr;
               cell = html::nextSiblingOf(cell))
            if (html::isHtmlElement(cell, "th")) table.headOutsideFirstRow = true;
        }
        break;
      }
      case role::cell:
        unfolded.push_back(blockMark);
        ++cellDepth;
        if (tableRead* table = currentTable(); table != nullptr && !table->rows.empty())
          f.index = static_cast<int>(layCell(element, *table));
        break;
      case role::emphasis:
      case role::strong:
      case role::strikethrough:
      case role::code: {
        const spanKind kind = kindOf(f.shownAs);
        if (f.shownAs == role::code) ++openCode;
        // A heading or code block read as a span is still a block to the eye.
        if (roleOf(element) == role::heading || roleOf(element) == role::codeBlock)
          unfolded.push_back(blockMark);
        if (roleOf(element) == role::codeBlock && cellDepth > 0) ++codeLines;
        // Only the outermost span of a kind counts: the converter writes no delimiters inside.
        if (openSpans[static_cast<int>(kind)]++ == 0) {
          unfolded.push_back(openMark);
          f.begin = unfolded.size();
          f.index = static_cast<int>(result.spans.size());
          result.spans.push_back({kind, {}, f.begin, 0});
        }
        break;
      }
      case role::codeBlock:
        unfolded.push_back(blockMark);
        if (preDepth++ == 0) {
          codeText.clear();
          codeBlocksInside = false;
          codePlace = result.places.size();
          result.places.push_back({placeKind::code, unfolded.size(), 0, 0});
        }
        ++openCode;
        break;
      case role::inlineText:
        break;
    }
    frames.push_back(f);
    return true;
  }

  // The column the browser lays the cell out in: the first place of its row from the one after
  // the cell before it that no span from above covers. It covers the places of its spans.
  size_t layCell(const html::Node* cell, tableRead& table) {
    openTable& grid = tables.back();
    const size_t row = table.rows.size() - 1;
    size_t column = grid.column;
    while (column < grid.coveredUntil.size() && grid.coveredUntil[column] > row) ++column;
    const size_t across = columnSpan(cell);
    const size_t down = rowSpan(cell);  // 0: to the end of the row group
    const size_t until = down == 0 ? SIZE_MAX : row + down;
    if (grid.coveredUntil.size() < column + across) grid.coveredUntil.resize(column + across, 0);
    std::fill_n(grid.coveredUntil.begin() + static_cast<std::ptrdiff_t>(column), across, until);
    grid.column = column + across;
    rowWidths.back() = std::max(rowWidths.back(), grid.column);
    table.spannedCells |= across > 1 || down != 1;
    return column;
  }

  void leave() {
    const frame f = frames.back();
    frames.pop_back();
    if (roleOf(f.element) == role::heading) --headingDepth;
    switch (f.shownAs) {
      case role::list:
        endItem(openLists.back());
        openLists.pop_back();
        unfolded.push_back(blockMark);
        break;
      case role::block:
        unfolded.push_back(blockMark);
        if (f.index >= 0) result.places[f.index].end = unfolded.size();
        if (preDepth > 0) breakCodeLine();
        break;
      case role::heading:
        result.headings[f.index].text = foldText(unfolded, f.begin, unfolded.size());
        unfolded.push_back(blockMark);
        break;
      case role::item:
        // Its text runs on beside the items until the next item or the end of the list.
        unfolded.push_back(blockMark);
        break;
      case role::table: {
        tableRead& table = *currentTable();
        for (size_t width : rowWidths)
          if (width > rowWidths.front()) table.rowWiderThanFirst = true;
        std::vector<std::vector<std::string>> kept;
        for (std::vector<std::string>& row : table.rows) {
          dropEmptyCells(row);
          if (!row.empty()) kept.push_back(std::move(row));
        }
        table.rows = std::move(kept);
        table.family = table.emptyRow              ? 10
                       : table.pipeInCode          ? 5
                       : table.blocksInCells       ? 6
                       : table.spannedCells        ? 14
                       : table.headOutsideFirstRow ? 4
                       : table.rowWiderThanFirst   ? 4
                                                   : 0;
        result.places[tables.back().place].end = unfolded.size();
        result.places[tables.back().place].family = table.family;
        tables.pop_back();
        rowWidths.clear();
        unfolded.push_back(blockMark);
        break;
      }
      case role::row:
        unfolded.push_back(blockMark);
        break;
      case role::cell:
        --cellDepth;
        if (tableRead* table = currentTable(); table != nullptr && f.index >= 0) {
          // spans as empty cells: the places a cell covers beside its own read as empty cells
          std::vector<std::string>& row = table->rows.back();
          if (row.size() <= static_cast<size_t>(f.index)) row.resize(f.index + 1);
          row[f.index] = foldText(unfolded, f.begin, unfolded.size());
        }
        unfolded.push_back(blockMark);
        break;
      case role::emphasis:
      case role::strong:
      case role::strikethrough:
      case role::code: {
        const spanKind kind = kindOf(f.shownAs);
        --openSpans[static_cast<int>(kind)];
        if (f.shownAs == role::code) --openCode;
        if (f.index >= 0) {
          spanRead& span = result.spans[f.index];
          span.text = foldText(unfolded, f.begin, unfolded.size());
          span.end = unfolded.size();
          tableRead* table = cellDepth > 0 ? currentTable() : nullptr;
          if (table != nullptr && kind == spanKind::code) {
            const std::u32string_view code(unfolded.data() + f.begin, unfolded.size() - f.begin);
            table->pipeInCode |= code.find(U'|') != std::u32string_view::npos;
            table->blocksInCells |= code.find(U'\n') != std::u32string_view::npos;
          }
          unfolded.push_back(closeMark);
        }
        if (roleOf(f.element) == role::heading || roleOf(f.element) == role::codeBlock)
          unfolded.push_back(blockMark);
        if (roleOf(f.element) == role::codeBlock && cellDepth > 0) --codeLines;
        break;
      }
      case role::codeBlock:
        --openCode;
        if (--preDepth == 0) {
          const int family = codeBlocksInside ? 8 : inItem() ? 7 : 0;
          result.code.push_back({finalPassInCode(codeText), family});
          result.places[codePlace].end = unfolded.size();
          result.places[codePlace].family = family;
          codeText.clear();
        }
        unfolded.push_back(blockMark);
        break;
      default:
        break;
    }
  }

  void textNode(const html::Node* node) {
    const size_t from = unfolded.size();
    const std::string_view data = html::dataOf(node);
    append(data);
    if (openCode > 0) {
      if (!codeStretches.empty() && codeStretches.back().second == from)
        codeStretches.back().second = unfolded.size();
      else
        codeStretches.emplace_back(from, unfolded.size());
    }
    if (preDepth > 0) codeText += data;
    // The lines of a code block read as code in a cell are code spans of their own.
    if (codeLines > 0) std::replace(unfolded.begin() + from, unfolded.end(), U'\n', blockMark);
  }

  void finish() {
    // Items: depth among the items that have text, the empty ones dropped; the items under an
    // item without text belong to its list.
    std::vector<int> depth(items.size(), 0), listIn(items.size(), 0);
    std::vector<bool> hasText(items.size());  // asked after the texts have moved
    std::vector<listRead> listsRead(lists.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const int parent = items[i].parent;
      const bool collapses = parent >= 0 && !hasText[parent];
      depth[i] = parent < 0 ? 0 : depth[parent] + (collapses ? 0 : 1);
      listIn[i] = collapses ? listIn[parent] : items[i].list;
      hasText[i] = !items[i].text.empty();
      if (!hasText[i]) continue;
      const pendingList& list = lists[items[i].list];
      listRead& in = listsRead[listIn[i]];
      if (in.items++ == 0) {
        in.depth = depth[i] + 1;
        in.firstItem = items[i].text;
      }
      result.items.push_back({depth[i] + 1, items[i].ordered, items[i].number,
                              std::move(items[i].text), items[i].begin, list.family});
    }
    for (size_t k = 0; k < lists.size(); ++k) {
      if (listsRead[k].items == 0) continue;
      listsRead[k].ordered = lists[k].ordered;
      listsRead[k].begin = lists[k].begin;
      listsRead[k].family = lists[k].family;
      result.lists.push_back(std::move(listsRead[k]));
    }
    std::vector<headingRead> headings;
    for (headingRead& heading : result.headings)
      if (!heading.text.empty()) headings.push_back(std::move(heading));
    result.headings = std::move(headings);
    spansPerBlock(result.spans, unfolded);
    std::vector<tableRead> tablesRead;
    for (tableRead& table : result.tables)
      if (!table.rows.empty()) tablesRead.push_back(std::move(table));
    result.tables = std::move(tablesRead);
    result.text = foldUnits(unfolded);
    // Delimiters: the runs of them in the folded text, whatever elements they stand in, but
    // not in code, where they are code; the edge of a span ends a run, as the white space that
    // may be put there would.
    const std::vector<textUnit>& units = result.text;
    std::vector<bool> delimiter(units.size());
    auto code = codeStretches.begin();
    for (size_t k = 0; k < units.size(); ++k) {
      while (code != codeStretches.end() && code->second <= units[k].at) ++code;
      const bool inCode = code != codeStretches.end() && code->first <= units[k].at;
      delimiter[k] = !units[k].space && !inCode && isDelimiter(units[k].c);
    }
    for (size_t k = 0; k < units.size();) {
      if (!delimiter[k]) {
        ++k;
        continue;
      }
      delimiterRun read;
      read.unit = k;
      read.around = showUnits(units, k);
      do read.run += static_cast<char>(units[k++].c);
      while (k < units.size() && delimiter[k] && !units[k].edge);
      result.delimiters.push_back(std::move(read));
    }
  }
};

}  // namespace

std::string showUnits(const std::vector<textUnit>& units, size_t at) {
  const size_t from = at > unitContext ? at - unitContext : 0;
  const size_t to = std::min(units.size(), at + unitContext);
  std::string out = from > 0 ? "…" : "";
  for (size_t k = from; k < to; ++k) {
    if (k == at) out += "▸";
    text::appendUtf8(out, units[k].space ? U' ' : units[k].c);
  }
  if (at >= to) out += "▸";
  if (to < units.size()) out += "…";
  return clip(out, 2 * unitContext + 4);
}

std::optional<int64_t> htmlInteger(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && text::isHtmlSpace(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  if (i == value.size() || !text::isAsciiDigit(value[i])) return std::nullopt;
  int64_t read = 0;
  for (; i < value.size() && text::isAsciiDigit(value[i]); ++i)
    read = read > (INT64_MAX - 9) / 10 ? INT64_MAX : read * 10 + (value[i] - '0');
  return negative ? -read : read;
}

// Elements outside the HTML namespace, such as SVG ones, count as inline text whatever their name,
// so an SVG title is not hidden by the HTML entry.
role roleOf(const html::Node* element) {
  if (element->ns != html::Namespace::html) return role::inlineText;
  // Built once, on the first call. The keys are views of string literals, so they stay valid as
  // long as the map.
  static const std::unordered_map<std::string_view, role> byName = [] {
    std::unordered_map<std::string_view, role> map;
    for (const roleRow& row : roleTable) map.emplace(row.name, row.shownAs);
    return map;
  }();
  const std::string_view name = html::nameOf(element);
  // Asked before the browser table, so a kept difference overrides the entry of the same name.
  if (const std::optional<role> kept = keptRole(name)) return *kept;
  const auto found = byName.find(name);
  return found == byName.end() ? role::inlineText : found->second;
}

// A separator is held back until a character follows it, which is why none appears at the ends.
// "a", openMark, "b", closeMark, "c" folds to "a b c", and a stretch of marks and white space
// alone gives an empty string.
std::string foldText(const std::u32string& unfolded, size_t begin, size_t end) {
  std::string out;
  bool pendingSpace = false;
  for (size_t i = begin; i < end; ++i) {
    const char32_t c = unfolded[i];
    if (isMark(c) || text::isWhiteSpace(c)) {
      pendingSpace = true;
      continue;
    }
    if (pendingSpace && !out.empty()) out += ' ';
    pendingSpace = false;
    text::appendUtf8(out, c);
  }
  return out;
}

reading readDocument(html::Document& document) {
  // Must come before the walk, which takes text in tree order; a caption moved later would still
  // have been read inside its table.
  captionsAfterTheirTable(document);
  reader r;
  const html::Node* root = document.root;
  const html::Node* node = html::firstChildOf(root);
  while (node != nullptr) {
    bool descend = false;
    if (node->kind == html::NodeKind::element) {
      descend = r.enter(node);
    } else if (node->kind == html::NodeKind::text) {
      r.textNode(node);
    }
    if (descend && html::firstChildOf(node) != nullptr) {
      node = html::firstChildOf(node);
      continue;
    }
    // An element that was entered but has no children is left at once, since the climb below
    // leaves only ancestors.
    if (descend) r.leave();
    // Climbs to the nearest ancestor with a next sibling and leaves each element on the way. They
    // all have frames, because the walk goes down only where enter returned true. The root was not
    // entered, so the break comes before leave.
    while (html::nextSiblingOf(node) == nullptr) {
      node = html::parentOf(node);
      if (node == root || node == nullptr) break;
      r.leave();
    }
    if (node == root || node == nullptr) break;
    node = html::nextSiblingOf(node);
  }
  r.finish();
  // The explicit move is needed because result is a member of a local object, which a plain return
  // would copy.
  return std::move(r.result);
}

// The width counts decoded characters of the input, not bytes or output columns: a newline counts
// as one although it prints as two.
std::string clip(std::string_view text, size_t width) {
  std::string out;
  size_t pos = 0, count = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    char32_t c = text::decodeUtf8(text, pos);
    // Tested before the character is added, so a text of exactly width characters stays whole: at
    // width 3, "abc" is unchanged and "abcd" becomes "abc…".
    if (count == width) {
      out += "…";
      break;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else {
      // Copies the source bytes of this character, from start to the position that decodeUtf8
      // moved to, instead of encoding it again.
      out.append(text.substr(start, pos - start));
    }
    ++count;
  }
  return out;
}

}  // namespace quenby::oracle
