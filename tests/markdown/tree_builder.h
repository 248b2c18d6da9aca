// A tiny tree builder for converter tests: reads a small, well-formed subset of HTML (tags with
// quoted attributes, void elements, comments, &amp; &lt; &gt; &quot; &#39;) into html::Nodes
// under html, head and body, without any of the HTML parser's repairs.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "html/html.h"

namespace quenby::markdown::testing {

// Reads the markup from left to right and keeps one open element, to which new nodes are appended:
// a start tag moves it down, an end tag up. The builder owns the nodes and the strings they refer
// to.
class treeBuilder {
 public:
  // The document for markup; nodes stay valid as long as the builder.
  html::Document build(std::string_view markup) {
    html::Node* document = node(html::NodeKind::document, "");
    html::Node* htmlElement = append(document, node(html::NodeKind::element, "html"));
    append(htmlElement, node(html::NodeKind::element, "head"));
    // Content goes into body from the start, so the markup itself names no html, head or body.
    html::Node* open = append(htmlElement, node(html::NodeKind::element, "body"));
    size_t i = 0;
    while (i < markup.size()) {
      if (markup.substr(i, 4) == "<!--") {
        const size_t end = markup.find("-->", i + 4);
        html::Node* comment = node(html::NodeKind::comment, "");
        comment->data = keep(markup.substr(i + 4, end - i - 4));
        append(open, comment);
        i = end + 3;
      } else if (markup.substr(i, 2) == "</") {
        const size_t end = markup.find('>', i);
        // An end tag closes the nearest open element of its name and whatever is still open inside
        // it. In <p><b>x</p>, open climbs from b to p and then steps to the parent of p.
        const std::string_view name = markup.substr(i + 2, end - i - 2);
        while (open->name != name && open->parent != nullptr) open = open->parent;
        if (open->parent != nullptr) open = open->parent;
        i = end + 1;
      } else if (markup[i] == '<') {
        i = startTag(markup, i + 1, open);
      } else {
        // A text runs up to the next tag; min turns the npos of a text that ends the markup into
        // the markup's length.
        const size_t end = std::min(markup.find('<', i), markup.size());
        html::Node* text = node(html::NodeKind::text, "");
        text->data = keep(decode(markup.substr(i, end - i)));
        append(open, text);
        i = end;
      }
    }
    html::Document out;
    out.root = document;
    // Counts all nodes the builder has made. A second build goes on with the indexes of the first,
    // so the count stays above every index.
    out.nodeCount = static_cast<uint32_t>(nodes_.size());
    return out;
  }

 private:
  // Expects i just after the "<" and returns the position after the ">". It appends the element to
  // open and, unless the element is void, makes it the new open element through the reference.
  size_t startTag(std::string_view m, size_t i, html::Node*& open) {
    size_t end = i;
    while (end < m.size() && m[end] != ' ' && m[end] != '>' && m[end] != '/') ++end;
    html::Node* element = append(open, node(html::NodeKind::element, keep(m.substr(i, end - i))));
    std::vector<html::Attribute>& attributes = attributes_.emplace_back();
    i = end;
    while (i < m.size() && m[i] != '>') {
      // A slash is skipped like a space and closes nothing: <br/> has no content because br is in
      // the list of voids, while <div/> stays open.
      if (m[i] == ' ' || m[i] == '/') {
        ++i;
        continue;
      }
      size_t nameEnd = i;
      while (m[nameEnd] != '=' && m[nameEnd] != ' ' && m[nameEnd] != '>' && m[nameEnd] != '/')
        ++nameEnd;
      html::Attribute attribute;
      attribute.name = keep(m.substr(i, nameEnd - i));
      i = nameEnd;
      // An attribute without "=" keeps its default value. With one, the character after it is
      // taken as the quote and the value runs to the next such character, so title="it's" keeps
      // its apostrophe.
      if (m[i] == '=') {
        const char quote = m[i + 1];
        const size_t valueEnd = m.find(quote, i + 2);
        attribute.value = keep(decode(m.substr(i + 2, valueEnd - i - 2)));
        i = valueEnd + 1;
      }
      attributes.push_back(attribute);
    }
    // Set only after the loop, when the vector has stopped growing.
    element->attributes = attributes;
    static constexpr std::string_view voids[] = {"br", "hr", "img", "input", "meta", "link"};
    bool isVoid = false;
    for (std::string_view v : voids) isVoid = isVoid || element->name == v;
    // A void element has no end tag, so opening it would turn its later siblings into its
    // children.
    if (!isVoid) open = element;
    return i + 1;
  }

  // Goes over the text once and does not decode its own output, so "&amp;lt;" becomes "&lt;" and
  // not "<". Any other reference stays as written.
  static std::string decode(std::string_view s) {
    static constexpr std::pair<std::string_view, char> references[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
      bool replaced = false;
      for (const auto& [reference, c] : references) {
        if (s.substr(i, reference.size()) == reference) {
          out += c;
          i += reference.size();
          replaced = true;
          break;
        }
      }
      if (!replaced) out += s[i++];
    }
    return out;
  }

  // Copies s into the builder and returns a view of the copy, which makes it fit for nodes even
  // when s is a temporary.
  std::string_view keep(std::string_view s) { return strings_.emplace_back(s); }

  // Stores only a view of name, so it must be a literal or come from keep. The index is the node's
  // position in nodes_.
  html::Node* node(html::NodeKind kind, std::string_view name) {
    html::Node& n = nodes_.emplace_back();
    n.kind = kind;
    n.name = name;
    n.index = static_cast<uint32_t>(nodes_.size() - 1);
    return &n;
  }

  // Links a new child as the last one. previousSibling has to be read before lastChild is
  // overwritten.
  static html::Node* append(html::Node* parent, html::Node* child) {
    child->parent = parent;
    child->previousSibling = parent->lastChild;
    if (parent->lastChild != nullptr)
      parent->lastChild->nextSibling = child;
    else
      parent->firstChild = child;
    parent->lastChild = child;
    return child;
  }

  // Deques, because adding at the end leaves the existing elements where they are. Nodes point to
  // each other and into the strings, and a vector would move both as it grew.
  std::deque<html::Node> nodes_;
  std::deque<std::string> strings_;
  std::deque<std::vector<html::Attribute>> attributes_;
};

}  // namespace quenby::markdown::testing
