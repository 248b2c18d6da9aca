// The base rule set: text, paragraphs, headings, emphasis, code, quotations, breaks and lists,
// and the item-prefix pass that numbers list items before the walk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "markdown/internal.h"
#include "text/text.h"

namespace quenby::markdown::detail {

namespace {

using html::Node;
using html::NodeKind;

using yield = std::optional<std::string>;

// Parents under which a p or div is set off by single newlines instead of empty lines.
constexpr std::string_view inlineParents[] = {
    "li",   "b",    "big", "i",      "small", "tt",     "abbr",   "acronym",
    "cite", "code", "dfn", "em",     "kbd",   "strong", "samp",   "var",
    "a",    "bdo",  "br",  "img",    "map",   "object", "q",      "script",
    "span", "sub",  "sup", "button", "input", "label",  "select", "textarea"};

// The names are literals, so each comparison is one of a known length and needs no loop.
template <size_t... N>
bool isOneOf(const Node* node, const char (&... names)[N]) {
  if (node == nullptr || node->kind != NodeKind::element) return false;
  return ((nameOf(node) == std::string_view(names, N - 1)) || ...);
}

// Asked of every child in the item-prefix pass, so spelled out to stay inline.
inline bool isList(const Node* node) {
  return node != nullptr && node->kind == NodeKind::element && nameOf(node).size() == 2 &&
         (nameOf(node)[0] == 'u' || nameOf(node)[0] == 'o') && nameOf(node)[1] == 'l';
}

// Calls f(line) for every line of s, split at newlines.
template <class F>
void forEachLine(std::string_view s, F&& f) {
  while (true) {
    const size_t end = s.find('\n');
    f(s.substr(0, end), end == std::string_view::npos);
    if (end == std::string_view::npos) return;
    s.remove_prefix(end + 1);
  }
}

size_t longestBacktickRun(std::string_view s) {
  size_t longest = 0, run = 0;
  for (const char c : s) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Whether collapseSpaces would change s: a tab, or two spaces in a row.
bool collapses(std::string_view s) {
  return s.find('\t') != std::string_view::npos || s.find("  ") != std::string_view::npos;
}

// Runs of tabs become one space, then runs of spaces become one space; together, every run of
// spaces and tabs becomes a single space.
std::string collapseSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ' || s[i] == '\t') {
      while (i + 1 < s.size() && (s[i + 1] == ' ' || s[i + 1] == '\t')) ++i;
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string_view trimSpaces(std::string_view s) {  // U+0020 only
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view trimSpacesAndTabsEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

yield textRule(std::string&, const Node& node, const ruleContext& context) {
  if (context.facts.nodes[indexOf(&node)].blankText != 0) return std::string();
  // Most text has no run of spaces: it goes to the escaping as it is, without a copy.
  std::string t = collapses(dataOf(&node)) ? escapeText(collapseSpaces(dataOf(&node)))
                                           : escapeText(dataOf(&node));
  // Text that only leads into a nested list would indent the list's first line.
  const nodeFacts& facts = context.facts.nodes[indexOf(&node)];
  if (!facts.textBeforeInElement && isList(facts.nextElement) &&
      isOneOf(parentElement(node), "li", "ol", "ul"))
    return std::string(trimSpaces(t));
  return t;
}

// The run of three or more backticks that opens the line after its indent, or 0. Code blocks
// in list items have their fences indented with the item. A line that holds another backtick
// after the run (inline code such as ```a``b```) opens no code.
size_t fenceRun(std::string_view line, bool opening) {
  size_t pos = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  size_t run = 0;
  while (pos + run < line.size() && line[pos + run] == '`') ++run;
  if (run < 3 || (opening && line.find('`', pos + run) != std::string_view::npos)) return 0;
  return run;
}

struct trimmed {
  size_t size = 0;     // of the text left
  size_t fence = 0;    // the backtick run of the code fence open at its end, 0 when none is
  bool stable = true;  // trimming the result again leaves it unchanged
  bool changed = false;
};

// Leading white space of each line removed, except in fenced code (its fences included), on
// lines that start a "-" item and on lines indented by four columns or more (a tab counting
// four). Only a fence at least as long as the opening one closes the code, since a shorter run
// of backticks at a line start is code itself. Works in place on data[0, size), starting inside
// the code fence `fence` (0: outside any): lines only get shorter.
//
// Trimming twice gives the result of trimming once unless a stripped line turns into a fence
// (white space other than spaces and tabs before backticks): that is what `stable` tells.
trimmed trimLeadingSpacesByLine(char* data, size_t size, size_t fence, bool oneLine = false) {
  trimmed result;
  const std::string_view s(data, size);
  size_t write = 0, read = 0;
  while (true) {
    const size_t end = oneLine ? size : std::min(s.find('\n', read), size);
    const std::string_view line = s.substr(read, end - read);
    size_t strip = 0;
    if (const size_t run = fenceRun(line, fence == 0); fence != 0 || run != 0) {
      fence = fence == 0 ? run : run >= fence ? 0 : fence;
    } else if (!isBlankText(line)) {
      size_t columns = 0, pos = 0;
      char32_t c = 0;
      while (pos < line.size()) {
        size_t next = pos;
        c = text::decodeUtf8(line, next);
        if (!text::isWhiteSpace(c)) break;
        columns += c == '\t' ? 4 : 1;
        pos = next;
      }
      if (c != '-' && columns < 4) strip = pos;
      if (strip != 0 && fenceRun(line.substr(strip), true) != 0) result.stable = false;
    }
    const size_t kept = line.size() - strip;
    if (write != read + strip) {
      std::memmove(data + write, data + read + strip, kept);
      result.changed = true;
    }
    write += kept;
    if (end == size) break;
    data[write++] = '\n';
    read = end + 1;
  }
  result.size = write;
  result.fence = fence;
  return result;
}

// The block rule's trimming of a whole output. Only its unsettled front is trimmed; the
// settled rest is left where it is unless a code fence runs on into it.
void trimUnsettled(piece& c) {
  if (c.unsettled == 0) return;
  if (!c.quotes.empty() && c.quotes.front().begin < c.front + c.unsettled) c.writeQuoteMarkers();
  char* data = c.bytes.data() + c.front;
  const size_t total = c.size(), front = c.unsettled;
  // Text of one line, known from its count, is trimmed without looking for its end.
  const trimmed head = trimLeadingSpacesByLine(data, front, 0, front == total && c.newlines == 0);
  if (head.changed && c.hasClean() && c.cleanBegin < c.front + front) c.dropClean();
  // The trimmed front moves up to meet the rest, which stays where it is.
  std::memmove(data + (front - head.size), data, head.size);
  c.front += front - head.size;
  if (head.fence == 0 || front == total) {
    c.unsettled = head.stable && head.fence == 0 ? 0 : head.size;
    return;
  }
  // The rest is trimmed too, inside the fence the front leaves open: with its quote markers
  // written, since they are part of its lines.
  c.dropClean();
  c.writeQuoteMarkers();
  data = c.bytes.data() + c.front;
  const trimmed rest = trimLeadingSpacesByLine(data + head.size, c.size() - head.size, head.fence);
  c.bytes.resize(c.front + head.size + rest.size);
  c.unsettled = head.stable && rest.stable && rest.fence == 0 ? 0 : c.size();
}

void addNewlines(piece& c, size_t count) {
  if (c.newlines != piece::unknownCount) c.newlines += count;
}

// Puts `before` and `after` around the output: both are newlines, so a settled output stays
// settled and the settled part of an unsettled one still starts a line.
void surround(piece& c, std::string_view before, std::string_view after) {
  const bool wasEmpty = c.empty();
  c.prepend(before);
  c.append(after);
  addNewlines(c, before.size() + after.size());
  if (wasEmpty)
    c.unsettled = 0;
  else if (c.unsettled != 0)
    c.unsettled += before.size();
}

bool paragraphRule(piece& content, const Node& node, const ruleContext&) {
  const Node* parent = parentElement(node);
  if (parent != nullptr && std::find(std::begin(inlineParents), std::end(inlineParents),
                                     nameOf(parent)) != std::end(inlineParents)) {
    surround(content, "\n", "\n");
    return true;
  }
  trimUnsettled(content);
  surround(content, "\n\n", "\n\n");
  return true;
}

// Every "#" of a heading gets a backslash, so that none can close the heading, except where
// the converted content already has one in front or inside a code span, where a backslash
// would show. Backticks from text are escaped, so an unescaped run opens a code span.
std::string escapeHashes(std::string_view content) {
  std::string out;
  out.reserve(content.size() + 8);
  for (size_t i = 0; i < content.size();) {
    const char c = content[i];
    if (c == '\\' && i + 1 < content.size()) {
      out.append(content, i, 2);
      i += 2;
    } else if (c == '`') {
      size_t run = i;
      while (run < content.size() && content[run] == '`') ++run;
      const std::string_view fence = content.substr(i, run - i);
      size_t close = content.find(fence, run);
      while (close != std::string_view::npos && close + fence.size() < content.size() &&
             content[close + fence.size()] == '`') {
        size_t after = close;
        while (after < content.size() && content[after] == '`') ++after;
        close = content.find(fence, after);
      }
      const size_t end = close == std::string_view::npos ? run : close + fence.size();
      out.append(content, i, end - i);
      i = end;
    } else {
      if (c == '#') out += '\\';
      out += c;
      ++i;
    }
  }
  return out;
}

// Whether a heading around s would leave it as it is: see piece::cleanBegin.
bool isCleanHeadingText(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 == s.size() || s[i + 1] == '\n' || s[i + 1] == '\r') return false;
      ++i;
    } else if (c == '\n' || c == '\r' || c == '`' || c == '#') {
      return false;
    }
  }
  return true;
}

std::string headingText(std::string_view content) {
  std::string flat(content);
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  return escapeHashes(flat);
}

bool headingRule(piece& content, const Node& node, const ruleContext& context) {
  content.writeQuoteMarkers();
  const std::string_view whole = content.view();
  if (isBlankText(whole)) return false;
  const bool inLink = (context.facts.nodes[indexOf(&node)].ancestorFlags & ancestorLink) != 0;
  std::string open = "**", close = "**";
  if (!inLink) {
    open = "\n\n";
    open.append(static_cast<size_t>(nameOf(&node)[1] - '0'), '#');
    open += ' ';
    close = "\n\n";
  }
  const auto [spaceBefore, spaceAfter] =
      inLink ? spacingAround(node, context) : std::pair<bool, bool>{false, false};
  if (spaceBefore) open.insert(open.begin(), ' ');
  if (spaceAfter) close += ' ';

  // The text of a heading inside this one (through a div, say) is heading text already: only
  // what comes before and after it is flattened and escaped. Nothing before it may open a code
  // span or a backslash pair that would reach into it, and the trimming must stop short of it.
  if (content.hasClean()) {
    const size_t begin = content.cleanBegin - content.front;
    const size_t end = content.cleanEnd - content.front;
    const std::string_view before = whole.substr(0, begin),
                           middle = whole.substr(begin, end - begin), after = whole.substr(end);
    size_t backslashes = 0;
    while (backslashes < before.size() && before[before.size() - 1 - backslashes] == '\\')
      ++backslashes;
    if (before.find('`') == std::string_view::npos && backslashes % 2 == 0) {
      const std::string head = headingText(before), tail = headingText(after);
      const std::string_view headKept = text::trimWhiteSpaceStart(head);
      const std::string_view tailKept = text::trimWhiteSpaceEnd(tail);
      if ((!headKept.empty() || text::trimWhiteSpaceStart(middle).size() == middle.size()) &&
          (!tailKept.empty() || text::trimWhiteSpaceEnd(middle).size() == middle.size())) {
        const bool headClean = isCleanHeadingText(headKept);
        const bool tailClean = isCleanHeadingText(tailKept);
        const std::string front = open + std::string(headKept);
        const std::string back = std::string(tailKept) + close;
        content.bytes.resize(content.cleanEnd);
        content.front = content.cleanBegin;
        content.prepend(front);
        content.append(back);
        content.cleanBegin = content.front + (headClean ? open.size() : front.size());
        content.cleanEnd = content.bytes.size() - (tailClean ? close.size() : back.size());
        content.newlines = inLink ? 0 : 4;
        content.unsettled = inLink ? content.size() : 0;
        return true;
      }
    }
  }

  const std::string text = headingText(whole);
  const std::string_view trimmed = text::trimWhiteSpace(text);
  std::string out = open;
  out += trimmed;
  out += close;
  content = piece::of(std::move(out));
  content.newlines = inLink ? 0 : 4;
  // A heading's line starts with "#": trimming leaves it as it is.
  content.unsettled = inLink ? content.size() : 0;
  if (isCleanHeadingText(trimmed)) {
    content.cleanBegin = open.size();
    content.cleanEnd = open.size() + trimmed.size();
  }
  return true;
}

// Every non-blank line between delimiters, so emphasis never has to cross a line break.
std::string delimit(std::string_view content, std::string_view delimiter, const Node& node,
                    const ruleContext& context) {
  const std::string_view trimmed = text::trimWhiteSpace(content);
  if (trimmed.empty()) return {};
  std::string out;
  out.reserve(trimmed.size() + 2 * delimiter.size() + 2);  // room for the spacing
  forEachLine(trimmed, [&](std::string_view line, bool last) {
    if (isBlankText(line)) {
      out += line;
    } else {
      out += delimiter;
      out += text::trimWhiteSpace(line);
      out += delimiter;
    }
    if (!last) out += '\n';
  });
  return applySpacing(std::move(out), node, context);
}

// Text of one line, the usual case and that of formatting nested in other formatting, gets its
// delimiters without a copy.
bool delimitRule(piece& content, std::string_view delimiter, const Node& node,
                 const ruleContext& context) {
  trimInPlace(content);
  if (content.empty()) return true;
  if (content.newlines == piece::unknownCount) content.newlines = countNewlines(content.view());
  if (content.newlines == 0) {
    delimitInPlace(content, delimiter, node, context);
    return true;
  }
  content.writeQuoteMarkers();
  content = piece::of(delimit(content.view(), delimiter, node, context));
  return true;
}

bool strongRule(piece& content, const Node& node, const ruleContext& context) {
  if (isOneOf(parentElement(node), "strong", "b")) return true;
  return delimitRule(content, "**", node, context);
}

bool emphasisRule(piece& content, const Node& node, const ruleContext& context) {
  if (isOneOf(parentElement(node), "em", "i")) return true;
  return delimitRule(content, "_", node, context);
}

yield inlineCodeRule(std::string&, const Node& node, const ruleContext& context) {
  std::string code = collapseNewlines(codeText(node, context), "\n");
  const std::string fence(longestBacktickRun(code) + 1, '`');
  std::string out = fence;
  if (!code.empty() && code.front() == '`') out += ' ';
  out += code;
  if (!code.empty() && code.back() == '`') out += ' ';
  out += fence;
  return applySpacing(std::move(out), node, context);
}

yield codeBlockRule(std::string&, const Node& node, const ruleContext& context) {
  std::string language;
  if (const Node* code = context.facts.nodes[indexOf(&node)].firstCode; code != nullptr) {
    if (const html::Attribute* attribute = html::findAttribute(code, "class")) {
      language = attribute->value;
      if (const size_t at = language.find("language-"); at != std::string::npos)
        language.erase(at, std::string_view("language-").size());
    }
  }
  const std::string code = codeText(node, context);
  const std::string fence(std::max<size_t>(3, longestBacktickRun(code) + 1), '`');
  std::string out;
  out.reserve(code.size() + language.size() + 2 * fence.size() + 6);
  out += "\n\n";
  out += fence;
  out += language;
  out += '\n';
  out += code;
  out += '\n';
  out += fence;
  out += "\n\n";
  return out;
}

// The quotation of an output whose middle is quotations already, each line to get one more
// marker: only the text before and after them is collapsed and marked here, as two new spans,
// and every span's depth grows by one. False when the output does not have that shape; the
// markers are then written and the whole output is quoted.
// A span that starts inside a line (after a table cell's "| ", say) has that first line of its
// written out with its marker, so that the rest starts a line; a span of one line is written
// out whole. False when no span is left.
bool peelFirstLine(piece& content) {
  const quoteSpan span = content.quotes.front();
  const std::string_view text =
      std::string_view(content.bytes).substr(span.begin, span.end - span.begin);
  const size_t newline = text.find('\n');
  const bool whole = newline == std::string_view::npos || newline + 1 == text.size();
  std::string head(content.bytes, content.front, span.begin - content.front);
  if (span.startsLine) head += content.marker(span);
  head.append(text.substr(0, whole ? text.size() : newline + 1));
  if (whole) {
    content.quotes.erase(content.quotes.begin());
    content.front = span.end;
  } else {
    content.quotes.front().begin += newline + 1;
    content.quotes.front().startsLine = true;
    content.front = span.begin + newline + 1;
  }
  content.prepend(head);
  return !content.quotes.empty();
}

// The same for a span whose last line goes on after it (" |" of a table cell).
bool peelLastLine(piece& content) {
  const quoteSpan span = content.quotes.back();
  const std::string_view text =
      std::string_view(content.bytes).substr(span.begin, span.end - span.begin);
  const size_t newline = text.rfind('\n');
  const bool whole = newline == std::string_view::npos || newline == 0;
  const std::string marker = content.marker(span);
  std::string tail;
  if (newline == std::string_view::npos) {
    if (span.startsLine) tail = marker;
    tail.append(text);
  } else {
    // An empty line that starts where the cut is keeps its marker too.
    const bool emptyLineAtCut = newline == 0 ? span.startsLine : text[newline - 1] == '\n';
    if (emptyLineAtCut) tail = marker;
    tail += '\n';
    tail += marker;
    tail.append(text.substr(newline + 1));
  }
  tail.append(content.bytes, span.end, std::string::npos);
  const size_t cut = whole ? span.begin : span.begin + newline;
  if (whole)
    content.quotes.pop_back();
  else
    content.quotes.back().end = cut;
  content.bytes.resize(cut);
  content.append(tail);
  return !content.quotes.empty();
}

bool quoteAroundSpans(piece& content) {
  std::vector<quoteSpan>& spans = content.quotes;
  for (size_t i = 0; i + 1 < spans.size(); ++i)
    if (spans[i].end != spans[i + 1].begin) return false;
  content.dropClean();
  // Each peel may move the bytes: the views are taken afresh for each.
  const std::string_view ahead = content.view().substr(0, spans.front().begin - content.front);
  const bool startsLine = spans.front().startsLine &&
                          (text::trimWhiteSpaceStart(ahead).empty() || ahead.back() == '\n');
  if (!startsLine && !peelFirstLine(content)) return false;
  const std::string_view behind = content.view().substr(spans.back().end - content.front);
  const bool endsLine = text::trimWhiteSpaceEnd(behind).empty() || behind.front() == '\n';
  if (!endsLine && !peelLastLine(content)) return false;
  const size_t first = spans.front().begin - content.front;
  const size_t last = spans.back().end - content.front;
  const std::string_view whole = content.view();
  // The spans must start and end the lines they are on, the last one in visible text (the
  // first one starts with its marker).
  if (!spans.front().startsLine || text::trimWhiteSpaceEnd(whole.substr(0, last)).size() != last)
    return false;
  const std::string_view before = text::trimWhiteSpaceStart(whole.substr(0, first));
  // A marker that starts with the spaces of an item would be trimmed with the text before it.
  if (before.empty() && !content.levels.empty() && content.levels.back().front() == ' ')
    return false;
  const std::string_view after = text::trimWhiteSpaceEnd(whole.substr(last));
  const std::string head = collapseNewlines(before, "\n\n");
  const std::string tail = collapseNewlines(after, "\n\n");
  if ((!head.empty() && head.back() != '\n') || (!tail.empty() && tail.front() != '\n'))
    return false;
  if (content.newlines != piece::unknownCount)
    content.newlines = content.newlines - countNewlines(whole.substr(0, first)) -
                       countNewlines(whole.substr(last)) + countNewlines(head) +
                       countNewlines(tail) + 4;
  content.dropClean();
  // Both only get shorter, so they fit where the text they come from was.
  const size_t begin = spans.front().begin, end = spans.back().end;
  std::memcpy(content.bytes.data() + begin - head.size(), head.data(), head.size());
  content.front = begin - head.size();
  content.bytes.resize(end);
  content.append(tail);
  content.levels.emplace_back("> ");
  const size_t level = content.levels.size() - 1;
  if (!head.empty())
    spans.insert(spans.begin(), quoteSpan{begin - head.size(), begin, level, true});
  if (!tail.empty()) spans.push_back(quoteSpan{end, end + tail.size(), level, false});
  content.prepend("\n\n");
  content.append("\n\n");
  content.unsettled = 0;
  return true;
}

bool quotationRule(piece& content, const Node&, const ruleContext&) {
  if (!content.quotes.empty()) {
    if (quoteAroundSpans(content)) return true;
    content.writeQuoteMarkers();
  }
  if (isBlankText(content.view())) return false;
  trimInPlace(content);
  if (content.newlines == piece::unknownCount) content.newlines = countNewlines(content.view());
  // Every line of the output starts with ">": it is settled.
  content.unsettled = 0;
  if (content.newlines == 0) {
    // A quotation of one line gets its marker in front without a copy.
    content.prepend("\n\n> ");
    content.append("\n\n");
    content.newlines = 4;
    return true;
  }
  // The lines become a quote span: their markers are written when the output is taken, so a
  // quotation around this one adds its marker without rewriting them.
  std::string collapsed = collapseNewlines(content.view(), "\n\n");
  content.newlines = countNewlines(collapsed) + 4;
  std::string out;
  out.reserve(collapsed.size() + 4);
  out += "\n\n";
  out += collapsed;
  out += "\n\n";
  content.bytes = std::move(out);
  content.front = 0;
  content.dropClean();
  content.levels.assign(1, "> ");
  content.quotes.assign(1, quoteSpan{2, 2 + collapsed.size(), 0, true});
  return true;
}

yield thematicBreakRule(std::string&, const Node& node, const ruleContext& context) {
  if ((context.facts.nodes[indexOf(&node)].ancestorFlags & ancestorHeading) != 0)
    return std::string();
  return std::string("\n\n* * *\n\n");
}

yield lineBreakRule(std::string&, const Node&, const ruleContext&) {
  return std::string("\n\n");
}

yield declineRule(std::string&, const Node&, const ruleContext&) {
  return std::nullopt;
}

// A line that Markdown could read as a list item: white space and digits, then "-" (or "."
// after a digit), white space, and a character that is neither white space nor "-".
bool isListLine(std::string_view line) {
  size_t pos = 0;
  bool digit = false;
  while (true) {
    if (pos >= line.size()) return false;
    const char32_t c = text::decodeUtf8(line, pos);
    if (c == '-' || (c == '.' && digit)) break;
    if (text::isDecimalDigit(c)) {
      digit = true;
    } else if (!text::isWhiteSpace(c)) {
      return false;
    }
  }
  bool space = false;
  while (pos < line.size()) {
    const char32_t c = text::decodeUtf8(line, pos);
    if (text::isWhiteSpace(c)) {
      space = true;
      continue;
    }
    return space && c != '-';
  }
  return false;
}

size_t firstItemPrefixLength(const Node& list, const ruleContext& context) {
  for (const Node* c = firstChildOf(&list); c != nullptr; c = nextSiblingOf(c))
    if (c->kind == NodeKind::element) return itemPrefixOf(context, *c).size();
  return 0;
}

// The lines of an item after its first get the item's indent until one reads as a list line
// outside fenced code; from there on the lines are a nested list's, which indents its own, and
// stay where they are.
struct itemIndent {
  size_t indent = 0;
  size_t fence = 0;  // the backtick run of fenced code in the item, 0 outside
  bool stopped = false;
};

// Appends the lines of text to out, indented while the item's indent lasts; line 0 is the
// item's first line when `first`. Returns where the indent stopped, or text.size().
size_t indentLines(std::string_view text, bool first, itemIndent& state, std::string& out) {
  for (size_t pos = 0;;) {
    const size_t end = text.find('\n', pos);
    const std::string_view line = text.substr(pos, end - pos);
    if (pos != 0 || !first) {
      // A code line that looks like a list line is code all the same and moves with the item.
      if (state.fence == 0 && isListLine(line)) {
        state.stopped = true;
        return pos;
      }
      out.append(state.indent, ' ');
    }
    const size_t run = fenceRun(line, state.fence == 0);
    state.fence = state.fence == 0 ? run : run >= state.fence ? 0 : state.fence;
    out += line;
    if (end == std::string_view::npos) return text.size();
    out += '\n';
    pos = end + 1;
  }
}

void endItem(piece& content, size_t leading, size_t trailing) {
  content.append(trailing > 0 ? "\n\n" : "\n");
  if (content.newlines != piece::unknownCount)
    content.newlines = content.newlines - leading - trailing + (trailing > 0 ? 2 : 1);
  content.unsettled = content.size();
}

// The item rule for an output whose middle is quotations: their lines get the indent as one
// more level of their markers, without being rewritten. False when the output does not have
// that shape (nothing is changed then).
bool itemAroundSpans(piece& content, std::string head, size_t indent) {
  std::vector<quoteSpan>& spans = content.quotes;
  for (size_t i = 0; i + 1 < spans.size(); ++i)
    if (spans[i].end != spans[i + 1].begin) return false;
  const std::string_view whole = content.view();
  const size_t first = spans.front().begin - content.front;
  const size_t last = spans.back().end - content.front;
  size_t begin = 0, leading = 0;
  while (begin < first && whole[begin] == '\n') ++begin, ++leading;
  size_t end = whole.size(), trailing = 0;
  while (end > last && whole[end - 1] == '\n') --end, ++trailing;
  while (begin < first && whole[begin] == ' ') ++begin;
  const std::string_view before = whole.substr(begin, first - begin);
  const std::string_view after = whole.substr(last, end - last);
  quoteSpan& lead = spans.front();
  // The spans must start and end the lines they are on, and a marker that starts with spaces
  // must not be where the item's leading spaces are stripped.
  if (!lead.startsLine || (!before.empty() && before.back() != '\n') ||
      (!after.empty() && after.front() != '\n') ||
      (before.empty() && content.levels.back().front() == ' '))
    return false;

  itemIndent state{indent};
  size_t keptFrom = lead.begin;
  if (before.empty()) {
    // The item's first line is the span's: written here with its marker, without the indent.
    const std::string_view text =
        std::string_view(content.bytes).substr(lead.begin, lead.end - lead.begin);
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos || newline + 1 == text.size()) return false;
    head += content.marker(lead);
    head.append(text.substr(0, newline + 1));
    keptFrom = lead.begin + newline + 1;
  } else {
    const size_t cut = indentLines(before.substr(0, before.size() - 1), true, state, head);
    if (state.stopped) {
      // Everything from the list line on stays as it is, the spans with it.
      content.bytes.resize(content.front + end);
      content.front += begin + cut;
      content.prepend(head);
      endItem(content, leading, trailing);
      return true;
    }
    head += '\n';
  }
  std::string tail;
  if (!after.empty()) {
    tail += '\n';
    const size_t cut = indentLines(after.substr(1), false, state, tail);
    if (state.stopped) tail.append(after.substr(1 + cut));
  }
  lead.begin = keptFrom;
  content.bytes.resize(spans.back().end);
  content.front = keptFrom;
  content.prepend(head);
  content.append(tail);
  if (indent > 0) content.levels.emplace_back(indent, ' ');
  endItem(content, leading, trailing);
  return true;
}

bool itemRule(piece& content, const Node& node, const ruleContext& context) {
  // The room of the item's own list and that of the lists around it.
  size_t ownRoom = 0, outerRoom = 0;
  if (!context.facts.lists.empty()) {
    const std::vector<listPlace>& places = context.facts.lists;
    if (const Node* list = places[indexOf(&node)].owner; isList(list)) {
      ownRoom = places[indexOf(list)].firstRoom;
      outerRoom = places[indexOf(list)].room - ownRoom;
    }
  }
  const std::string_view itemPrefix = itemPrefixOf(context, node);
  std::string head(outerRoom, ' ');
  if (itemPrefix.empty())
    head.append(ownRoom, ' ');
  else
    head += itemPrefix;
  const size_t indent = ownRoom + outerRoom;
  if (!content.quotes.empty()) {
    content.dropClean();
    if (itemAroundSpans(content, head, indent)) return true;
    content.writeQuoteMarkers();
  }

  const std::string_view whole = content.view();
  if (isBlankText(whole)) return false;
  std::string_view body = whole;
  size_t leading = 0;
  while (!body.empty() && body.front() == '\n') {
    body.remove_prefix(1);
    ++leading;
  }
  size_t trailing = 0;
  while (trailing < body.size() && body[body.size() - 1 - trailing] == '\n') ++trailing;
  body.remove_suffix(trailing);
  while (!body.empty() && body.front() == ' ') body.remove_prefix(1);

  const size_t bodyFrom = static_cast<size_t>(body.data() - content.bytes.data());
  const size_t bodyTo = bodyFrom + body.size();
  // An item of one line (a heading's, say) stays where it is: only the prefix goes in front.
  const bool oneLine = content.newlines != piece::unknownCount
                           ? content.newlines == leading + trailing
                           : body.find('\n') == std::string_view::npos;
  size_t keepFrom = bodyFrom + body.size();
  if (oneLine) {
    keepFrom = bodyFrom;
    if (content.hasClean() && (content.cleanBegin < bodyFrom || content.cleanEnd > bodyTo))
      content.dropClean();
  } else {
    content.dropClean();
    itemIndent state{indent};
    keepFrom = bodyFrom + indentLines(body, true, state, head);
  }
  content.bytes.resize(bodyTo);
  content.front = keepFrom;
  content.prepend(head);
  endItem(content, leading, trailing);
  return true;
}

bool listRule(piece& content, const Node& node, const ruleContext& context) {
  const Node* parent = parentElement(node);
  const bool nested = isOneOf(parent, "li", "ul", "ol") &&
                      context.facts.nodes[indexOf(&node)].nextElement == nullptr;
  if (!nested) {
    surround(content, "\n\n", "\n\n");
    return true;
  }
  const Node* lead = firstChildOf(parent);
  const bool leadEndsLine = (lead->kind == NodeKind::text || lead->kind == NodeKind::comment) &&
                            !trimSpacesAndTabsEnd(dataOf(lead)).empty() &&
                            trimSpacesAndTabsEnd(dataOf(lead)).back() == '\n';
  if (!leadEndsLine) {
    const bool wasEmpty = content.empty();
    content.prepend("\n");
    addNewlines(content, 1);
    content.unsettled = wasEmpty ? 0 : content.unsettled != 0 ? content.unsettled + 1 : 0;
  }
  std::string_view out = content.view();
  if (const std::string_view end = trimSpacesAndTabsEnd(out); !end.empty() && end.back() == '\n') {
    size_t kept = text::trimWhiteSpaceEnd(out).size();
    if (!content.quotes.empty() && content.front + kept < content.quotes.back().end) {
      // A quotation's lines end in visible text: this only guards its spans.
      content.writeQuoteMarkers();
      out = content.view();
      kept = text::trimWhiteSpaceEnd(out).size();
    }
    if (content.newlines != piece::unknownCount)
      content.newlines -= countNewlines(out.substr(kept));
    if (content.cleanEnd > content.front + kept) content.dropClean();
    content.bytes.resize(content.front + kept);
    content.unsettled = content.size();
  }
  return true;
}

// The list's start attribute as a whole number: digits with an optional sign and nothing
// else; absent, malformed, negative or beyond 10^18 gives 1.
uint64_t listStart(const Node& list) {
  const html::Attribute* attribute = html::findAttribute(&list, "start");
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
    if (c < '0' || c > '9') return 1;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 1'000'000'000'000'000'000ULL) return 1;
  }
  return negative && value != 0 ? 1 : value;
}

std::string numberPrefix(uint64_t number, size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits + ". ";
}

bool keepPiece(piece&, const Node&, const ruleContext&) {
  return true;
}

using stringRule = yield (*)(std::string&, const Node&, const ruleContext&);

struct inPlaceForm {
  stringRule asString;
  pieceRule inPlace;
};
constexpr inPlaceForm inPlaceForms[] = {
    {asStringRule<paragraphRule>, paragraphRule},
    {asStringRule<quotationRule>, quotationRule},
    {asStringRule<listRule>, listRule},
    {asStringRule<itemRule>, itemRule},
    {asStringRule<headingRule>, headingRule},
    {asStringRule<strongRule>, strongRule},
    {asStringRule<emphasisRule>, emphasisRule},
    {asStringRule<strikethroughRule>, strikethroughRule},
    {asStringRule<cellRule>, cellRule},
    {asStringRule<rowRule>, rowRule},
    {asStringRule<tableRule>, tableRule},
    {keepContent, keepPiece},
};

}  // namespace

pieceRule pieceRuleOf(const Rule& rule) {
  const stringRule* target = rule.target<stringRule>();
  if (target == nullptr) return nullptr;
  for (const inPlaceForm& form : inPlaceForms)
    if (*target == form.asString) return form.inPlace;
  return nullptr;
}

bool ignoresContent(const Rule& rule) {
  const stringRule* target = rule.target<stringRule>();
  return target != nullptr && (*target == inlineCodeRule || *target == codeBlockRule);
}

void placeLists(const html::Document& document, treeFacts& facts) {
  facts.lists.assign(document.nodeCount, listPlace{});
  if (document.root == nullptr) return;
  const Converter noConverter;
  const annotations noNotes;
  const ruleContext context{noConverter, noNotes, facts};  // item prefixes come from the facts
  // Pre-order, so the places above a node are known when it is reached.
  walkTree(
      document.root,
      [&](const Node& node) {
        if (node.kind != NodeKind::element) return true;
        const Node* parent = parentElement(node);
        const Node* above = hasName(parent, "li") ? facts.lists[indexOf(parent)].owner : parent;
        listPlace& place = facts.lists[indexOf(&node)];
        if (hasName(&node, "li")) {
          place.owner = above;
        } else if (isList(&node)) {
          place.firstRoom = firstItemPrefixLength(node, context);
          place.room = place.firstRoom + (isList(above) ? facts.lists[indexOf(above)].room : 0);
        }
        return true;
      },
      [](const Node&) {});
}

void itemPrefixPass(html::Document& document, annotations& notes) {
  if (document.root == nullptr) return;
  // One post-order walk: when a list is left, its items have been, so their blankness and
  // whether they are wrappers are known when the list hands out the prefixes.
  std::vector<uint8_t> blank(document.nodeCount, 1);
  std::vector<uint8_t> wrapper(document.nodeCount, 0);
  walkTree(
      document.root, [](const Node&) { return true; },
      [&](const Node& node) {
        if (node.kind == NodeKind::text) {
          blank[indexOf(&node)] = isBlankText(dataOf(&node));
          return;
        }
        bool all = true, hasList = false, otherBlank = true;
        for (const Node* c = firstChildOf(&node); c != nullptr; c = nextSiblingOf(c)) {
          all = all && blank[indexOf(c)] != 0;
          if (isList(c))
            hasList = true;
          else if (blank[indexOf(c)] == 0)
            otherBlank = false;
        }
        blank[indexOf(&node)] = all;
        // A wrapper item only holds a nested list: it gets no marker of its own.
        if (hasName(&node, "li")) wrapper[indexOf(&node)] = hasList && otherBlank;
        if (!isList(&node)) return;
        const bool ordered = nameOf(&node) == "ol";
        size_t count = 0;
        for (const Node* c = firstChildOf(&node); c != nullptr; c = nextSiblingOf(c))
          count += c->kind == NodeKind::element;
        const uint64_t start = ordered ? listStart(node) : 0;
        const size_t width = std::to_string(count).size();
        uint64_t position = 0;
        for (const Node* c = firstChildOf(&node); c != nullptr; c = nextSiblingOf(c)) {
          if (c->kind != NodeKind::element) continue;
          if (nameOf(c) == "li" && wrapper[indexOf(c)] == 0)
            notes.itemPrefix.emplace_back(indexOf(c),
                                          ordered ? numberPrefix(start + position, width) : "- ");
          ++position;
        }
      });
}

void registerBaseRules(Converter& converter) {
  registerRule(converter, {"#text"}, textRule);
  registerRule(converter, {"p", "div"}, asStringRule<paragraphRule>);
  registerRule(converter, {"h1", "h2", "h3", "h4", "h5", "h6"}, asStringRule<headingRule>);
  registerRule(converter, {"strong", "b"}, asStringRule<strongRule>);
  registerRule(converter, {"em", "i"}, asStringRule<emphasisRule>);
  registerRule(converter, {"code", "kbd", "samp", "tt"}, inlineCodeRule);
  registerRule(converter, {"pre"}, codeBlockRule);
  registerRule(converter, {"blockquote"}, asStringRule<quotationRule>);
  registerRule(converter, {"hr"}, thematicBreakRule);
  registerRule(converter, {"br"}, lineBreakRule);
  registerRule(converter, {"ul", "ol"}, asStringRule<listRule>);
  registerRule(converter, {"li"}, asStringRule<itemRule>);
  registerRule(converter, {"noscript"}, declineRule);
}

}  // namespace quenby::markdown::detail
