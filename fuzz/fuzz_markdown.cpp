// The HTML-to-Markdown conversion on arbitrary bytes, with the snippet view's configuration.
// Besides crashes and sanitizer reports it aborts when the output breaks what every conversion
// keeps: the final pass leaves the text trimmed and no line with trailing white space, and every
// character of the text a reader sees (the text nodes outside the elements a browser does not
// show, white space aside) stands in the Markdown in its order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/snippet.h"
#include "html/html.h"
#include "markdown/markdown.h"
#include "text/text.h"
#include "visible_text.h"

namespace {

namespace html = quenby::html;
namespace text = quenby::text;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quenby::markdown::Converter converter = quenby::snippetConverter();
  html::Document document =
      html::parseDocument(std::string_view(reinterpret_cast<const char*>(data), size), true);
  const quenby::markdown::convertResult result =
      quenby::markdown::convertDocument(converter, document);
  if (result.failed) std::abort();  // text held in memory can always be read

  const std::string_view out = result.markdown;
  if (text::trimWhiteSpace(out).size() != out.size()) std::abort();
  for (size_t start = 0; start <= out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    const std::string_view line = out.substr(start, end - start);
    if (text::trimWhiteSpaceEnd(line).size() != line.size()) std::abort();
    start = end + 1;
  }
  if (!quenby::markdown::checks::visibleTextInOrder(document.root, out)) std::abort();
  return 0;
}
