#include "markdown/markdown.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "markdown/internal.h"
#include "text/text.h"

namespace quenby::markdown {

using detail::hasName;
using html::Node;
using html::NodeKind;

namespace {

constexpr size_t noCode = static_cast<size_t>(-1);

std::string_view nodeName(const Node& node) {
  switch (node.kind) {
    case NodeKind::element:
      return nameOf(&node);
    case NodeKind::text:
      return "#text";
    case NodeKind::comment:
      return "#comment";
    case NodeKind::document:
      return "#document";
    case NodeKind::doctype:
      return "#doctype";
  }
  return {};
}

bool isHeadingName(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// The subtrees that code text leaves out.
bool isCodeSkipped(const Node& node) {
  return hasName(&node, "style") || hasName(&node, "script") || hasName(&node, "textarea");
}

bool addsCodeNewline(const Node& node) {
  return hasName(&node, "br") || hasName(&node, "div");
}

// Formatting elements: trimmed when they are the previous text of the spacing rule, a single
// space when they are the next.
bool isSpacingInline(const Node* node) {
  static constexpr std::string_view names[] = {"a",   "strong", "b",      "i",   "em",
                                               "del", "s",      "strike", "code"};
  if (node->kind != NodeKind::element) return false;
  return std::find(std::begin(names), std::end(names), nameOf(node)) != std::end(names);
}

// The names gatherFacts looks for, told apart once per node instead of compared per question.
enum : uint16_t {
  nameBr = 1,
  nameDiv = 2,
  nameCode = 4,
  nameTable = 8,
  nameTheadOrTh = 16,
  nameTr = 32,
  nameCodeSkipped = 64,  // style, script, textarea
  nameHeading = 128,
  nameLink = 256,
  nameCodeRule = 512,  // code, kbd, samp, tt, pre: the base rules that read code text
};

uint16_t classifyName(const Node& node) {
  if (node.kind != NodeKind::element) return 0;
  const std::string_view n = nameOf(&node);
  switch (n.size()) {
    case 1:
      return n[0] == 'a' ? nameLink : 0;
    case 2:
      if (n == "br") return nameBr;
      if (n == "th") return nameTheadOrTh;
      if (n == "tr") return nameTr;
      if (n == "tt") return nameCodeRule;
      return isHeadingName(n) ? nameHeading : 0;
    case 3:
      if (n == "kbd" || n == "pre") return nameCodeRule;
      return n == "div" ? nameDiv : 0;
    case 4:
      if (n == "samp") return nameCodeRule;
      return n == "code" ? nameCode | nameCodeRule : 0;
    case 5:
      if (n == "table") return nameTable;
      if (n == "thead") return nameTheadOrTh;
      return n == "style" ? nameCodeSkipped : 0;
    case 6:
      return n == "script" ? nameCodeSkipped : 0;
    case 8:
      return n == "textarea" ? nameCodeSkipped : 0;
    default:
      return 0;
  }
}

treeFacts gatherFacts(const html::Document& document) {
  treeFacts f;
  const size_t n = document.nodeCount;
  f.nodes.assign(n, nodeFacts{});
  if (document.root == nullptr) return f;

  std::vector<uint16_t> names(n, 0);
  size_t skipDepth = 0;  // open style, script and textarea elements
  // The stream only holds the text below the elements whose base rules read it: copying all
  // of a page's text would cost its size again. codeText walks the subtree of any other.
  size_t codeDepth = 0;
  auto enter = [&](const Node& node) {
    const uint32_t i = indexOf(&node);
    const uint16_t name = names[i] = classifyName(node);
    if (const Node* parent = parentOf(&node); parent != nullptr) {
      uint8_t flags = f.nodes[indexOf(parent)].ancestorFlags;
      if ((names[indexOf(parent)] & nameHeading) != 0) flags |= ancestorHeading;
      if ((names[indexOf(parent)] & nameLink) != 0) flags |= ancestorLink;
      f.nodes[i].ancestorFlags = flags;
    }
    if ((name & nameCodeRule) != 0) ++codeDepth;
    if (skipDepth == 0 && codeDepth != 0) {
      f.nodes[i].codeBegin = f.codeStream.size();
      if ((name & (nameBr | nameDiv)) != 0) f.codeStream += '\n';
      if (node.kind == NodeKind::text) f.codeStream += dataOf(&node);
    }
    if ((name & nameCodeSkipped) != 0) ++skipDepth;
    return true;
  };
  auto leave = [&](const Node& node) {
    const uint32_t i = indexOf(&node);
    if ((names[i] & nameCodeSkipped) != 0) --skipDepth;
    if ((names[i] & nameCodeRule) != 0) --codeDepth;
    if (f.nodes[i].codeBegin != noCode) f.nodes[i].codeEnd = f.codeStream.size();
    if (node.kind == NodeKind::text) {
      f.nodes[i].blankText = detail::isBlankText(dataOf(&node));
      if (!dataOf(&node).empty()) {
        // ASCII ends, the usual case, need no decoding.
        const unsigned char front = static_cast<unsigned char>(dataOf(&node).front());
        const unsigned char back = static_cast<unsigned char>(dataOf(&node).back());
        f.nodes[i].firstChar = front < 0x80 ? front : text::firstCharacter(dataOf(&node));
        f.nodes[i].lastChar = back < 0x80 ? back : text::lastCharacter(dataOf(&node));
      }
      return;
    }
    // Everything a node knows of its children, gathered in one forward and one backward
    // sweep over them, so no rule ever scans siblings or subtrees again.
    bool blank = true;
    char32_t first = 0, last = 0;
    const Node* code = nullptr;
    uint8_t inside = 0;
    uint32_t widest = 0, elementChildren = 0;
    bool textBefore = false;
    const Node* stop = nullptr;
    for (const Node* c = firstChildOf(&node); c != nullptr; c = nextSiblingOf(c)) {
      const uint32_t ci = indexOf(c);
      const bool childBlank = f.nodes[ci].blankText != 0;
      blank = blank && childBlank;
      if (first == 0) first = f.nodes[ci].firstChar;
      if (f.nodes[ci].lastChar != 0) last = f.nodes[ci].lastChar;
      const uint16_t name = names[ci];
      if (code == nullptr) code = (name & nameCode) != 0 ? c : f.nodes[ci].firstCode;
      inside |= f.nodes[ci].inside;
      if ((name & nameTable) != 0) inside |= insideTable;
      if ((name & nameTheadOrTh) != 0) inside |= insideTheadOrTh;
      widest = std::max(widest, f.nodes[ci].widestRow);
      const bool element = c->kind == NodeKind::element;
      elementChildren += element;
      f.nodes[ci].textBeforeInElement = textBefore;
      if (element && !childBlank) textBefore = true;
      f.nodes[ci].previousStop = stop;
      if ((name & nameBr) != 0 || !childBlank) stop = c;
    }
    const Node* nextElement = nullptr;
    stop = nullptr;
    for (const Node* c = lastChildOf(&node); c != nullptr; c = previousSiblingOf(c)) {
      const uint32_t ci = indexOf(c);
      f.nodes[ci].nextElement = nextElement;
      if (c->kind == NodeKind::element) nextElement = c;
      f.nodes[ci].nextStop = stop;
      if ((names[ci] & nameBr) != 0 || f.nodes[ci].blankText == 0) stop = c;
    }
    if ((names[i] & nameTr) != 0) widest = std::max(widest, elementChildren);
    f.nodes[i].blankText = blank;
    f.nodes[i].firstChar = first;
    f.nodes[i].lastChar = last;
    f.nodes[i].firstCode = code;
    f.nodes[i].inside = inside;
    f.nodes[i].widestRow = widest;
  };
  detail::walkTree(document.root, enter, leave);
  return f;
}

bool isRemovedName(const Converter& converter, std::string_view name) {
  return std::find(converter.removedNames.begin(), converter.removedNames.end(), name) !=
         converter.removedNames.end();
}

// Trim, then collapse runs of newlines to one empty line, then strip every line's end. A line
// of white space only becomes empty after the collapse, so empty lines can follow each other.
// Both steps work in place, since each only shortens the text.
std::string finalPass(std::string s) {
  const std::string_view trimmed = text::trimWhiteSpace(s);
  const size_t begin = static_cast<size_t>(trimmed.data() - s.data());
  const size_t size = trimmed.size();
  size_t write = 0;
  for (size_t read = begin, end = begin + size; read < end;) {
    if (s[read] != '\n') {
      const size_t stop = std::min(s.find('\n', read), end);
      if (write != read) std::memmove(s.data() + write, s.data() + read, stop - read);
      write += stop - read;
      read = stop;
      continue;
    }
    size_t run = read;
    while (run < end && s[run] == '\n') ++run;
    s[write++] = '\n';
    if (run - read >= 2) s[write++] = '\n';
    read = run;
  }
  s.resize(write);
  size_t read = 0;
  write = 0;
  while (true) {
    const size_t end = std::min(s.find('\n', read), s.size());
    const size_t kept =
        text::trimWhiteSpaceEnd(std::string_view(s).substr(read, end - read)).size();
    if (write != read) std::memmove(s.data() + write, s.data() + read, kept);
    write += kept;
    if (end == s.size()) break;
    s[write++] = '\n';
    read = end + 1;
  }
  s.resize(write);
  return s;
}

}  // namespace

namespace detail {

void piece::prepend(std::string_view s) {
  if (s.size() <= front) {
    front -= s.size();
    std::memcpy(bytes.data() + front, s.data(), s.size());
    return;
  }
  // Room for a quarter of the output: the output moves once for every quarter of its size
  // that goes in front, which keeps a chain of nested blocks linear without doubling the
  // memory of every block.
  const size_t room = size() / 4 + 16;
  std::string grown;
  grown.reserve(room + s.size() + size() + 16);
  grown.resize(room);
  grown.append(s);
  grown.append(view());
  const size_t shift = room + s.size() - front;
  for (quoteSpan& span : quotes) {
    span.begin += shift;
    span.end += shift;
  }
  if (hasClean()) {
    cleanBegin += shift;
    cleanEnd += shift;
  }
  bytes = std::move(grown);
  front = room;
}

piece piece::of(std::string s) {
  const size_t size = s.size();
  return piece{std::move(s), 0, size, size == 0 ? 0 : unknownCount, {}, {}};
}

std::string piece::marker(const quoteSpan& span) const {
  std::string out;
  for (size_t level = levels.size(); level-- > span.base;) out += levels[level];
  return out;
}

void piece::writeQuoteMarkers() {
  if (quotes.empty()) return;
  std::string out;
  out.reserve(size() + size() / 4 + 16);
  size_t pos = front;
  for (const quoteSpan& span : quotes) {
    out.append(bytes, pos, span.begin - pos);
    const std::string marker = this->marker(span);
    for (size_t at = span.begin; at < span.end;) {
      // Past the span's begin, every round starts right after a newline.
      if (at != span.begin || span.startsLine) out += marker;
      const size_t newline = std::string_view(bytes).substr(at, span.end - at).find('\n');
      const size_t stop = newline == std::string_view::npos ? span.end : at + newline + 1;
      out.append(bytes, at, stop - at);
      at = stop;
    }
    pos = span.end;
  }
  out.append(bytes, pos, std::string::npos);
  bytes = std::move(out);
  front = 0;
  quotes.clear();
  levels.clear();
  dropClean();
  if (unsettled != 0) unsettled = size();
}

std::string piece::take() {
  writeQuoteMarkers();
  if (front != 0) bytes.erase(0, front);
  front = 0;
  return std::move(bytes);
}

void join(piece& into, piece&& next) {
  if (next.empty()) return;
  if (into.empty()) {
    into = std::move(next);
    return;
  }
  // Quote spans move with their bytes; the levels are the piece's, so only one of the two may
  // bring spans: the shorter one has its markers written when both have.
  if (!into.quotes.empty() && !next.quotes.empty()) {
    if (into.size() >= next.size())
      next.writeQuoteMarkers();
    else
      into.writeQuoteMarkers();
  }
  const size_t intoSize = into.size();
  size_t unsettled;
  if (next.unsettled != 0)
    unsettled = intoSize + next.unsettled;
  else if (into.unsettled < intoSize)  // what is settled ends in a newline: lines stay apart
    unsettled = into.unsettled;
  else  // the settled part must start a line
    unsettled = next.view().front() == '\n' &&
                        (next.quotes.empty() || next.quotes.front().begin != next.front ||
                         !next.quotes.front().startsLine)
                    ? intoSize
                    : intoSize + next.size();
  const size_t newlines =
      into.newlines == piece::unknownCount || next.newlines == piece::unknownCount
          ? piece::unknownCount
          : into.newlines + next.newlines;
  // The heading text of the shorter one moves with its bytes where the other has none.
  auto moveClean = [](const piece& from, size_t to, piece& onto) {
    if (onto.hasClean() || !from.hasClean()) return;
    onto.cleanBegin = from.cleanBegin - from.front + to;
    onto.cleanEnd = from.cleanEnd - from.front + to;
  };
  auto moveSpans = [](piece& from, size_t to, piece& onto) {
    for (const quoteSpan& span : from.quotes)
      onto.quotes.push_back(quoteSpan{span.begin - from.front + to, span.end - from.front + to,
                                      span.base, span.startsLine});
    onto.levels = std::move(from.levels);
  };
  if (into.size() >= next.size()) {
    const size_t at = into.bytes.size();
    into.append(next.view());
    if (!next.quotes.empty()) moveSpans(next, at, into);
    moveClean(next, at, into);
  } else {
    next.prepend(into.view());
    if (!into.quotes.empty()) moveSpans(into, next.front, next);
    moveClean(into, next.front, next);
    into = std::move(next);
  }
  into.unsettled = unsettled;
  into.newlines = newlines;
}

std::string collapseNewlines(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\n') {
      const size_t end = std::min(s.find('\n', i), s.size());
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    size_t end = i;
    while (end < s.size() && s[end] == '\n') ++end;
    if (end - i >= 2)
      out += replacement;
    else
      out += '\n';
    i = end;
  }
  return out;
}

}  // namespace detail

Converter createConverter() {
  Converter converter;
  converter.removedNames = {"script", "style", "textarea"};
  detail::registerBaseRules(converter);
  addPreparationPass(converter, detail::itemPrefixPass);
  return converter;
}

void addPreparationPass(Converter& converter, Pass pass) {
  converter.passes.push_back(std::move(pass));
}

void registerRule(Converter& converter, std::initializer_list<std::string_view> names, Rule rule) {
  for (std::string_view name : names) {
    auto it = converter.rules.find(name);
    if (it == converter.rules.end())
      it = converter.rules.emplace(std::string(name), std::vector<Rule>{}).first;
    it->second.push_back(rule);
  }
}

convertResult convert(const Converter& converter, std::string_view htmlText) {
  html::Document document = html::parseDocument(htmlText, /*scripting=*/true);
  return convertDocument(converter, document);
}

convertResult convertOwned(const Converter& converter, std::string htmlText) {
  html::Document document = html::parseOwnedDocument(std::move(htmlText), /*scripting=*/true);
  return convertDocument(converter, document);
}

convertResult convertDocument(const Converter& converter, html::Document& document) {
  convertResult result;
  if (document.root == nullptr) return result;
  annotations notes;
  for (const Pass& pass : converter.passes) pass(document, notes);
  treeFacts facts = gatherFacts(document);
  if (!notes.itemPrefix.empty()) {
    // Items ask for their own prefix and that of their lists' first items, once per level:
    // a dense table answers without hashing.
    facts.itemPrefixSlot.assign(document.nodeCount, 0);
    facts.itemPrefixes.reserve(notes.itemPrefix.size());
    for (const auto& [index, prefix] : notes.itemPrefix) {
      if (index >= document.nodeCount) continue;
      facts.itemPrefixes.push_back(prefix);
      facts.itemPrefixSlot[index] = static_cast<uint32_t>(facts.itemPrefixes.size());
    }
    detail::placeLists(document, facts);
  }
  const ruleContext context{converter, notes, facts};

  // Outputs are built bottom-up on a stack of contents, one per open node. A child's output
  // joins its parent's content by copying the shorter of the two, and the converter's own block
  // rules work on it in place, so a chain of nested blocks costs its markup, not its depth.
  using detail::piece;
  struct frame {
    piece content;
    const std::vector<Rule>* rules = nullptr;
    const std::vector<detail::pieceRule>* inPlace = nullptr;  // beside rules, nullptr: none
    bool removed = false;
  };
  // Rules found by name once per known tag id instead of hashed per node; the name is checked
  // too, since the parser's ids are only promised to tell its known names apart.
  struct ruleSlot {
    std::string_view name;
    const std::vector<Rule>* rules = nullptr;
    const std::vector<detail::pieceRule>* inPlace = nullptr;
    bool removed = false;
    bool blind = false;  // the rule tried first never declines and never reads its content
    bool filled = false;
  };
  std::unordered_map<const std::vector<Rule>*, std::vector<detail::pieceRule>> inPlaceOf;
  auto lookup = [&](std::string_view name) {
    ruleSlot slot{name};
    if (auto it = converter.rules.find(name); it != converter.rules.end()) {
      slot.rules = &it->second;
      auto [known, added] = inPlaceOf.try_emplace(slot.rules);
      if (added)
        for (const Rule& rule : it->second) known->second.push_back(detail::pieceRuleOf(rule));
      slot.inPlace = &known->second;
      slot.blind = !it->second.empty() && detail::ignoresContent(it->second.back());
    } else {
      slot.removed = isRemovedName(converter, name);
    }
    slot.filled = true;
    return slot;
  };
  const ruleSlot textSlot = lookup("#text");
  const ruleSlot commentSlot = lookup("#comment");
  std::vector<ruleSlot> byTag;
  auto slotOf = [&](const Node& node) -> ruleSlot {
    if (node.kind == NodeKind::text) return textSlot;
    if (node.kind == NodeKind::comment) return commentSlot;
    if (node.kind != NodeKind::element || node.tag == 0) return lookup(nodeName(node));
    if (node.tag >= byTag.size()) byTag.resize(node.tag + 1u);
    ruleSlot& slot = byTag[node.tag];
    if (!slot.filled || slot.name != nameOf(&node)) slot = lookup(nameOf(&node));
    return slot;
  };

  std::vector<frame> stack;
  std::string whole;
  const Node* root = document.root;
  auto enter = [&](const Node& node) {
    frame& f = stack.emplace_back();
    if (&node != root) {
      const ruleSlot slot = slotOf(node);
      f.rules = slot.rules;
      f.inPlace = slot.inPlace;
      f.removed = slot.removed;
      // Below a code element the outputs would only be dropped: the rule reads the code text.
      if (slot.blind) return false;
    }
    return !f.removed;
  };
  auto leave = [&](const Node& node) {
    frame& f = stack.back();
    if (&node == root) {
      whole = f.content.take();
      stack.pop_back();
      return;
    }
    piece produced;
    piece* out = &produced;
    if (f.rules != nullptr) {
      for (size_t i = f.rules->size(); i-- > 0;) {
        if (const detail::pieceRule inPlace = (*f.inPlace)[i]; inPlace != nullptr) {
          if (inPlace(f.content, node, context)) {
            out = &f.content;
            break;
          }
          continue;
        }
        f.content.writeQuoteMarkers();
        const size_t unsettled = f.content.unsettled, newlines = f.content.newlines;
        std::string content = f.content.take();
        if (std::optional<std::string> yielded = (*f.rules)[i](content, node, context)) {
          produced = piece::of(std::move(*yielded));
          // Text is counted once, as it comes: the outputs above it then know their lines.
          if (node.kind == NodeKind::text)
            produced.newlines = detail::countNewlines(produced.view());
          break;
        }
        f.content = piece{std::move(content), 0, unsettled, newlines, {}, {}};
      }
    } else if (!f.removed) {
      out = &f.content;
    }
    detail::join(stack[stack.size() - 2].content, std::move(*out));
    stack.pop_back();
  };
  detail::walkTree(root, enter, leave);
  result.markdown = finalPass(std::move(whole));
  return result;
}

std::optional<std::string> keepContent(std::string& content, const Node&, const ruleContext&) {
  return std::move(content);
}

std::string_view itemPrefixOf(const ruleContext& context, const Node& node) {
  const treeFacts& f = context.facts;
  if (indexOf(&node) >= f.itemPrefixSlot.size()) return {};
  const uint32_t slot = f.itemPrefixSlot[indexOf(&node)];
  return slot == 0 ? std::string_view() : f.itemPrefixes[slot - 1];
}

std::string_view itemPrefixOf(const annotations& notes, const Node& node) {
  // The last entry for an index wins, as in the walk's table.
  for (auto it = notes.itemPrefix.rbegin(); it != notes.itemPrefix.rend(); ++it)
    if (it->first == indexOf(&node)) return it->second;
  return {};
}

std::string applySpacing(std::string t, const Node& node, const ruleContext& context) {
  const auto [before, after] = detail::spacingAround(node, context);
  if (before) t.insert(t.begin(), ' ');
  if (after) t += ' ';
  return t;
}

namespace detail {

std::pair<bool, bool> spacingAround(const Node& node, const ruleContext& context) {
  const treeFacts& f = context.facts;
  bool before = false, after = false;
  if (const Node* previous = f.nodes[indexOf(&node)].previousStop;
      previous != nullptr && !hasName(previous, "br")) {
    // A formatting element's text counts trimmed, so it never ends in white space.
    before = isSpacingInline(previous) || !text::isWhiteSpace(f.nodes[indexOf(previous)].lastChar);
  }
  if (const Node* next = f.nodes[indexOf(&node)].nextStop;
      next != nullptr && !hasName(next, "br") && !isSpacingInline(next)) {
    const char32_t c = f.nodes[indexOf(next)].firstChar;
    after = !text::isWhiteSpace(c) && !text::isPunctuation(c);
  }
  return {before, after};
}

void trimInPlace(piece& content) {
  size_t begin = 0, end = 0;
  if (!content.quotes.empty()) {
    // Quote spans stay when the white space at both ends lies outside them: the first starts
    // with its marker, the last must end in visible text.
    const std::string_view view = content.view();
    const size_t first = content.quotes.front().begin - content.front;
    const size_t last = content.quotes.back().end - content.front;
    begin = first - text::trimWhiteSpaceStart(view.substr(0, first)).size();
    end = last + text::trimWhiteSpaceEnd(view.substr(last)).size();
    const bool startKept =
        begin < first ||
        (content.quotes.front().startsLine &&
         !text::isWhiteSpace(static_cast<unsigned char>(content.levels.back().front())));
    const bool endKept = end > last || text::trimWhiteSpaceEnd(view.substr(0, last)).size() == last;
    if (!startKept || !endKept) content.writeQuoteMarkers();
  }
  if (content.quotes.empty()) {
    const std::string_view trimmed = text::trimWhiteSpace(content.view());
    begin = static_cast<size_t>(trimmed.data() - content.view().data());
    end = begin + trimmed.size();
  }
  const std::string_view whole = content.view();
  if (content.newlines != piece::unknownCount)
    content.newlines -= countNewlines(whole.substr(0, begin)) + countNewlines(whole.substr(end));
  if (content.hasClean() &&
      (content.cleanBegin < content.front + begin || content.cleanEnd > content.front + end))
    content.dropClean();
  content.bytes.resize(content.front + end);
  content.front += begin;
  content.unsettled = content.size();
}

void delimitInPlace(piece& content, std::string_view delimiter, const Node& node,
                    const ruleContext& context) {
  const auto [before, after] = spacingAround(node, context);
  content.prepend(delimiter);
  content.append(delimiter);
  if (before) content.prepend(" ");
  if (after) content.append(" ");
  content.unsettled = content.size();
}

}  // namespace detail

std::string codeText(const Node& element, const ruleContext& context) {
  const treeFacts& f = context.facts;
  const size_t begin = f.nodes[indexOf(&element)].codeBegin;
  if (begin != noCode)
    return f.codeStream.substr(begin, f.nodes[indexOf(&element)].codeEnd - begin);
  // The stream holds the subtrees of code elements (and of kbd, samp, tt and pre) outside
  // style, script and textarea; an element anywhere else, which only a rule added by the
  // caller asks for, gets its text gathered here.
  std::string out;
  detail::walkTree(
      &element,
      [&](const Node& node) {
        if (addsCodeNewline(node)) out += '\n';
        if (node.kind == NodeKind::text) out += dataOf(&node);
        return !isCodeSkipped(node);
      },
      [](const Node&) {});
  return out;
}

}  // namespace quenby::markdown
