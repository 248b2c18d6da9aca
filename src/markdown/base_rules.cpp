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
  return ((node->name == std::string_view(names, N - 1)) || ...);
}

// Asked of every child in the item-prefix pass, so spelled out to stay inline.
inline bool isList(const Node* node) {
  return node != nullptr && node->kind == NodeKind::element && node->name.size() == 2 &&
         (node->name[0] == 'u' || node->name[0] == 'o') && node->name[1] == 'l';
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
  if (context.facts.nodes[node.index].blankText != 0) return std::string();
  // Most text has no run of spaces: it goes to the escaping as it is, without a copy.
  std::string t =
      collapses(node.data) ? escapeText(collapseSpaces(node.data)) : escapeText(node.data);
  // Text that only leads into a nested list would indent the list's first line.
  const nodeFacts& facts = context.facts.nodes[node.index];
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

// Leading white space of each line removed, except in fenced code (its fences included), on
// lines that start a "-" item and on lines indented by four columns or more (a tab counting
// four). Only a fence at least as long as the opening one closes the code, since a shorter run
// of backticks at a line start is code itself. Works in place: lines only get shorter, and
// nested blocks pass the same buffer up.
void trimLeadingSpacesByLine(std::string& s) {
  size_t fence = 0;  // the backtick run of the open fenced code, 0 outside
  size_t write = 0, read = 0;
  while (true) {
    const size_t end = std::min(s.find('\n', read), s.size());
    const std::string_view line = std::string_view(s).substr(read, end - read);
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
    }
    const size_t kept = line.size() - strip;
    if (write != read + strip) std::memmove(s.data() + write, s.data() + read + strip, kept);
    write += kept;
    if (end == s.size()) break;
    s[write++] = '\n';
    read = end + 1;
  }
  s.resize(write);
}

yield paragraphRule(std::string& content, const Node& node, const ruleContext&) {
  const Node* parent = parentElement(node);
  if (parent != nullptr && std::find(std::begin(inlineParents), std::end(inlineParents),
                                     parent->name) != std::end(inlineParents))
    return "\n" + content + "\n";
  trimLeadingSpacesByLine(content);
  content.insert(0, "\n\n");
  content += "\n\n";
  return std::move(content);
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

yield headingRule(std::string& content, const Node& node, const ruleContext& context) {
  if (isBlankText(content)) return std::nullopt;
  std::replace(content.begin(), content.end(), '\n', ' ');
  std::replace(content.begin(), content.end(), '\r', ' ');
  const std::string escaped = escapeHashes(content);
  const std::string_view trimmed = text::trimWhiteSpace(escaped);
  if ((context.facts.nodes[node.index].ancestorFlags & ancestorLink) != 0)
    return applySpacing("**" + std::string(trimmed) + "**", node, context);
  std::string out = "\n\n";
  out.append(static_cast<size_t>(node.name[1] - '0'), '#');
  out += ' ';
  out += trimmed;
  out += "\n\n";
  return out;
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

yield strongRule(std::string& content, const Node& node, const ruleContext& context) {
  if (isOneOf(parentElement(node), "strong", "b")) return std::move(content);
  return delimit(content, "**", node, context);
}

yield emphasisRule(std::string& content, const Node& node, const ruleContext& context) {
  if (isOneOf(parentElement(node), "em", "i")) return std::move(content);
  return delimit(content, "_", node, context);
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
  if (const Node* code = context.facts.nodes[node.index].firstCode; code != nullptr) {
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

yield quotationRule(std::string& content, const Node&, const ruleContext&) {
  const std::string_view trimmed = text::trimWhiteSpace(content);
  if (trimmed.empty()) return std::nullopt;
  const std::string collapsed = collapseNewlines(trimmed, "\n\n");
  std::string out = "\n\n";
  out.reserve(collapsed.size() + collapsed.size() / 8 + 8);
  forEachLine(collapsed, [&](std::string_view line, bool last) {
    out += "> ";
    out += line;
    if (!last) out += '\n';
  });
  out += "\n\n";
  return out;
}

yield thematicBreakRule(std::string&, const Node& node, const ruleContext& context) {
  if ((context.facts.nodes[node.index].ancestorFlags & ancestorHeading) != 0) return std::string();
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
  for (const Node* c = list.firstChild; c != nullptr; c = c->nextSibling)
    if (c->kind == NodeKind::element) return itemPrefixOf(context, *c).size();
  return 0;
}

yield itemRule(std::string& content, const Node& node, const ruleContext& context) {
  if (isBlankText(content)) return std::nullopt;
  std::string_view body = content;
  while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
  size_t trailing = 0;
  while (trailing < body.size() && body[body.size() - 1 - trailing] == '\n') ++trailing;
  const bool endsInNewline = trailing > 0;
  body.remove_suffix(trailing);
  while (!body.empty() && body.front() == ' ') body.remove_prefix(1);

  // The room of the item's own list and that of the lists around it.
  size_t ownRoom = 0, outerRoom = 0;
  bool first = true;
  for (const Node* p = parentElement(node); p != nullptr; p = parentElement(*p)) {
    if (hasName(p, "li")) continue;
    if (!isList(p)) break;
    const size_t room = firstItemPrefixLength(*p, context);
    if (first)
      ownRoom = room;
    else
      outerRoom += room;
    first = false;
  }

  const std::string_view itemPrefix = itemPrefixOf(context, node);
  std::string out(outerRoom, ' ');
  if (itemPrefix.empty())
    out.append(ownRoom, ' ');
  else
    out += itemPrefix;
  out.reserve(out.size() + body.size() + body.size() / 16 + 2);
  const size_t indent = ownRoom + outerRoom;
  bool firstLine = true, indenting = true;
  size_t fence = 0;  // the backtick run of fenced code in the item, 0 outside
  forEachLine(body, [&](std::string_view line, bool last) {
    if (!firstLine && indenting) {
      // A code line that looks like a list line is code all the same and moves with the item.
      if (fence == 0 && isListLine(line))
        indenting = false;
      else
        out.append(indent, ' ');
    }
    if (indenting) {
      const size_t run = fenceRun(line, fence == 0);
      fence = fence == 0 ? run : run >= fence ? 0 : fence;
    }
    firstLine = false;
    out += line;
    if (!last) out += '\n';
  });
  if (endsInNewline) out += '\n';
  out += '\n';
  return out;
}

yield listRule(std::string& content, const Node& node, const ruleContext& context) {
  const Node* parent = parentElement(node);
  const bool nested =
      isOneOf(parent, "li", "ul", "ol") && context.facts.nodes[node.index].nextElement == nullptr;
  if (!nested) return "\n\n" + content + "\n\n";
  const Node* lead = parent->firstChild;
  const bool leadEndsLine = (lead->kind == NodeKind::text || lead->kind == NodeKind::comment) &&
                            !trimSpacesAndTabsEnd(lead->data).empty() &&
                            trimSpacesAndTabsEnd(lead->data).back() == '\n';
  std::string out;
  if (!leadEndsLine) {
    out.reserve(content.size() + 1);
    out += '\n';
    out += content;
  } else {
    out = std::move(content);
  }
  const std::string_view end = trimSpacesAndTabsEnd(out);
  if (!end.empty() && end.back() == '\n') out.resize(text::trimWhiteSpaceEnd(out).size());
  return out;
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

}  // namespace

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
          blank[node.index] = isBlankText(node.data);
          return;
        }
        bool all = true, hasList = false, otherBlank = true;
        for (const Node* c = node.firstChild; c != nullptr; c = c->nextSibling) {
          all = all && blank[c->index] != 0;
          if (isList(c))
            hasList = true;
          else if (blank[c->index] == 0)
            otherBlank = false;
        }
        blank[node.index] = all;
        // A wrapper item only holds a nested list: it gets no marker of its own.
        if (hasName(&node, "li")) wrapper[node.index] = hasList && otherBlank;
        if (!isList(&node)) return;
        const bool ordered = node.name == "ol";
        size_t count = 0;
        for (const Node* c = node.firstChild; c != nullptr; c = c->nextSibling)
          count += c->kind == NodeKind::element;
        const uint64_t start = ordered ? listStart(node) : 0;
        const size_t width = std::to_string(count).size();
        uint64_t position = 0;
        for (const Node* c = node.firstChild; c != nullptr; c = c->nextSibling) {
          if (c->kind != NodeKind::element) continue;
          if (c->name == "li" && wrapper[c->index] == 0)
            notes.itemPrefix.emplace_back(c->index,
                                          ordered ? numberPrefix(start + position, width) : "- ");
          ++position;
        }
      });
}

void registerBaseRules(Converter& converter) {
  registerRule(converter, {"#text"}, textRule);
  registerRule(converter, {"p", "div"}, paragraphRule);
  registerRule(converter, {"h1", "h2", "h3", "h4", "h5", "h6"}, headingRule);
  registerRule(converter, {"strong", "b"}, strongRule);
  registerRule(converter, {"em", "i"}, emphasisRule);
  registerRule(converter, {"code", "kbd", "samp", "tt"}, inlineCodeRule);
  registerRule(converter, {"pre"}, codeBlockRule);
  registerRule(converter, {"blockquote"}, quotationRule);
  registerRule(converter, {"hr"}, thematicBreakRule);
  registerRule(converter, {"br"}, lineBreakRule);
  registerRule(converter, {"ul", "ol"}, listRule);
  registerRule(converter, {"li"}, itemRule);
  registerRule(converter, {"noscript"}, declineRule);
}

}  // namespace quenby::markdown::detail
