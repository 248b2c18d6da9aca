// Markdown through cmark-gfm, the reference renderer: the tree is searched for nodes that no
// Markdown of the converter should hold, then rendered to HTML with raw HTML passed through.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <array>
#include <memory>
#include <string_view>

#include "allowances.h"
#include "reading.h"

namespace quenby::oracle {

namespace {

// Autolinks of the extension are left out on purpose: they turn a bare address into a link
// without changing its text, so a reader sees the same words; every link the renderer does
// make (<address>, [text](target)) is made from text.
constexpr std::array<const char*, 3> extensions = {"table", "strikethrough", "tasklist"};

struct parserFree {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct nodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
struct iterFree {
  void operator()(cmark_iter* iter) const { cmark_iter_free(iter); }
};

bool inTableCell(cmark_node* node) {
  for (cmark_node* up = cmark_node_parent(node); up != nullptr; up = cmark_node_parent(up))
    if (std::string_view(cmark_node_get_type_string(up)) == "table_cell") return true;
  return false;
}

int lineOf(cmark_node* node) {
  for (cmark_node* up = node; up != nullptr; up = cmark_node_parent(up))
    if (cmark_node_get_start_line(up) > 0) return cmark_node_get_start_line(up);
  return 0;
}

std::string literalOf(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal != nullptr ? literal : "";
}

}  // namespace

renderedMarkdown renderMarkdown(std::string_view markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, parserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  for (const char* name : extensions)
    cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, nodeFree> document(cmark_parser_finish(parser.get()));

  renderedMarkdown result;
  std::unique_ptr<cmark_iter, iterFree> iter(cmark_iter_new(document.get()));
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    const cmark_node_type type = cmark_node_get_type(node);
    const std::string where = " on line " + std::to_string(lineOf(node));
    if (type == CMARK_NODE_HTML_BLOCK || type == CMARK_NODE_HTML_INLINE) {
      const std::string literal = literalOf(node);
      if (type == CMARK_NODE_HTML_INLINE && cellLineBreak(literal, inTableCell(node))) continue;
      result.madeFromText.push_back("raw HTML `" + clip(literal, 60) + "`" + where);
    } else if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
      const char* url = cmark_node_get_url(node);
      result.madeFromText.push_back(std::string(type == CMARK_NODE_LINK ? "link" : "image") +
                                    " to `" + clip(url != nullptr ? url : "", 60) + "`" + where);
    }
  }

  char* html = cmark_render_html(document.get(), CMARK_OPT_UNSAFE,
                                 cmark_parser_get_syntax_extensions(parser.get()));
  result.html = html;
  cmark_get_default_mem_allocator()->free(html);
  return result;
}

}  // namespace quenby::oracle
