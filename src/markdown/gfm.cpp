// The GitHub Flavored extension: "~~" strikethrough, pipe tables with a separator after each
// heading row, and check boxes of task-list items. Captions move out of their tables first,
// since a pipe table has no place for them.
#include <string>
#include <string_view>
#include <vector>

#include "markdown/internal.h"
#include "text/text.h"

namespace quenby::markdown::detail {

namespace {

using html::Node;
using html::NodeKind;

using yield = std::optional<std::string>;

const Node* previousElementSibling(const Node& node) {
  for (const Node* s = previousSiblingOf(&node); s != nullptr; s = previousSiblingOf(s))
    if (s->kind == NodeKind::element) return s;
  return nullptr;
}

void captionPass(html::Document& document, annotations&) {
  if (document.root == nullptr) return;
  std::vector<Node*> captions;
  walkTree(
      document.root,
      [&](const Node& node) {
        if (hasName(&node, "caption") && hasName(parentOf(&node), "table"))
          captions.push_back(const_cast<Node*>(&node));
        return true;
      },
      [](const Node&) {});
  // Last first: each lands right after its table, so a table's captions keep their order.
  for (auto caption = captions.rbegin(); caption != captions.rend(); ++caption)
    html::moveAfter(*caption, parentOf(*caption));
}

// "| text |" for the first cell of a row, " text |" for the others.
std::string cell(std::string_view text, const Node& node) {
  std::string out = previousElementSibling(node) == nullptr ? "| " : " ";
  out += text;
  out += " |";
  return out;
}

// A pipe-table row is one line: in a cell's text of several lines every run of line breaks
// becomes one "<br>".
std::string cellText(std::string_view trimmed) {
  std::string text;
  text.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size();) {
    size_t end = i;
    while (true) {
      if (end < trimmed.size() && trimmed[end] == '\n') {
        ++end;
      } else if (end + 1 < trimmed.size() && trimmed[end] == '\r' && trimmed[end + 1] == '\n') {
        end += 2;
      } else {
        break;
      }
    }
    if (end > i) {
      text += "<br>";
      i = end;
    } else {
      text += trimmed[i++];
    }
  }
  return text;
}

bool isHeadingRow(const Node& row, const ruleContext& context) {
  const Node* parent = parentElement(row);
  if (parent == nullptr) return false;
  if (nameOf(parent) == "thead") return true;
  if (previousElementSibling(row) != nullptr) return false;
  const bool soleBody = nameOf(parent) == "tbody" && previousElementSibling(*parent) == nullptr &&
                        context.facts.nodes[indexOf(parent)].nextElement == nullptr;
  if (nameOf(parent) != "table" && !soleBody) return false;
  for (const Node* c = firstChildOf(&row); c != nullptr; c = nextSiblingOf(c))
    if (c->kind == NodeKind::element && nameOf(c) != "th") return false;
  return true;
}

std::string_view alignMarker(const Node& cellNode) {
  const html::Attribute* align = html::findAttribute(&cellNode, "align");
  if (align != nullptr) {
    if (align->value == "left") return ":--";
    if (align->value == "right") return "--:";
    if (align->value == "center") return ":-:";
  }
  return "---";
}

yield taskItemRule(std::string&, const Node& node, const ruleContext&) {
  const html::Attribute* type = html::findAttribute(&node, "type");
  if (!hasName(parentElement(node), "li") || type == nullptr || type->value != "checkbox")
    return std::nullopt;
  return std::string(html::findAttribute(&node, "checked") != nullptr ? "[x] " : "[ ] ");
}

}  // namespace

// Cells, rows and tables put their markup around their content, which stays where it is: a
// table nested in a cell of a table costs its markup, not the depth.
bool cellRule(piece& content, const Node& node, const ruleContext& context) {
  trimInPlace(content);
  if (content.newlines == piece::unknownCount) content.newlines = countNewlines(content.view());
  if ((context.facts.nodes[indexOf(&node)].inside & insideTable) == 0 && content.newlines != 0) {
    content.writeQuoteMarkers();
    content = piece::of(cellText(content.view()));
  }
  content.prepend(previousElementSibling(node) == nullptr ? "| " : " ");
  content.append(" |");
  if ((context.facts.nodes[indexOf(&node)].inside & insideTable) == 0) content.newlines = 0;
  content.unsettled = content.size();
  return true;
}

bool rowRule(piece& content, const Node& node, const ruleContext& context) {
  content.prepend("\n");
  size_t added = 1;
  if (isHeadingRow(node, context)) {
    std::string markers = "\n";
    for (const Node* c = firstChildOf(&node); c != nullptr; c = nextSiblingOf(c))
      if (c->kind == NodeKind::element) markers += cell(alignMarker(*c), *c);
    content.append(markers);
    ++added;
  }
  if (content.newlines != piece::unknownCount) content.newlines += added;
  content.unsettled = content.size();
  return true;
}

bool tableRule(piece& content, const Node& node, const ruleContext& context) {
  std::string head = "\n\n";
  if ((context.facts.nodes[indexOf(&node)].inside & insideTheadOrTh) == 0) {
    // Without a heading row a pipe table would not be one: an empty heading goes in front.
    const uint32_t columns = context.facts.nodes[indexOf(&node)].widestRow;
    head += '|';
    for (uint32_t i = 0; i < columns; ++i) head += "     |";
    head += "\n|";
    for (uint32_t i = 0; i < columns; ++i) head += " --- |";
  }
  content.prepend(head);
  content.append("\n\n");
  if (content.newlines != piece::unknownCount) content.newlines += countNewlines(head) + 2;
  content.unsettled = content.size();
  return true;
}

bool strikethroughRule(piece& content, const Node& node, const ruleContext& context) {
  trimInPlace(content);
  delimitInPlace(content, "~~", node, context);
  return true;
}

}  // namespace quenby::markdown::detail

namespace quenby::markdown {

void addGfm(Converter& converter) {
  addPreparationPass(converter, detail::captionPass);
  registerRule(converter, {"del", "s", "strike"}, detail::asStringRule<detail::strikethroughRule>);
  registerRule(converter, {"table"}, detail::asStringRule<detail::tableRule>);
  registerRule(converter, {"th", "td"}, detail::asStringRule<detail::cellRule>);
  registerRule(converter, {"tr"}, detail::asStringRule<detail::rowRule>);
  registerRule(converter, {"input"}, detail::taskItemRule);
}

}  // namespace quenby::markdown
