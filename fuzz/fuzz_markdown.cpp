// The HTML-to-Markdown conversion on arbitrary bytes, with the snippet view's configuration:
// the base rules, the GFM extension, links reduced to their content and images dropped. The
// final pass leaves no line with trailing white space and trims the whole text, and the walk's
// in-place block rules give what the same rules give as plain string rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/markdown.h"
#include "text/text.h"

namespace {

namespace markdown = quenby::markdown;

markdown::Converter programConverter() {
  markdown::Converter converter = markdown::createConverter();
  markdown::addGfm(converter);
  markdown::registerRule(converter, {"a"}, markdown::keepContent);
  markdown::registerRule(
      converter, {"img"},
      [](std::string&, const quenby::html::Node&,
         const markdown::ruleContext&) -> std::optional<std::string> { return std::string(); });
  return converter;
}

// The same rules, each hidden behind a wrapper: the walk no longer knows the block rules, so
// every block trims and copies its whole content as a caller's rule would, with none of the
// in-place shortcuts. Both converters must agree on every input.
markdown::Converter wrappedConverter() {
  markdown::Converter converter = programConverter();
  for (auto& [name, rules] : converter.rules)
    for (markdown::Rule& rule : rules)
      rule = [inner = rule](std::string& content, const quenby::html::Node& node,
                            const markdown::ruleContext& context) {
        return inner(content, node, context);
      };
  return converter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const markdown::Converter converter = programConverter();
  const markdown::convertResult result =
      markdown::convert(converter, std::string_view(reinterpret_cast<const char*>(data), size));
  if (result.failed) std::abort();  // text held in memory can always be read
  static const markdown::Converter wrapped = wrappedConverter();
  if (markdown::convert(wrapped, std::string_view(reinterpret_cast<const char*>(data), size))
          .markdown != result.markdown)
    std::abort();

  const std::string_view out = result.markdown;
  if (out.empty()) return 0;
  if (quenby::text::trimWhiteSpace(out).size() != out.size()) std::abort();
  for (size_t start = 0; start <= out.size();) {
    size_t end = out.find('\n', start);
    if (end == std::string_view::npos) end = out.size();
    const std::string_view line = out.substr(start, end - start);
    if (quenby::text::trimWhiteSpaceEnd(line).size() != line.size()) std::abort();
    start = end + 1;
  }
  return 0;
}
