// The HTML document layer on arbitrary bytes: the parser with scripting on and off, the parser
// of fragments in a few contexts, the serializer and the content-element walk of the snippet
// view. A parse of the serialized tree is exercised too, but not compared: serializing a tree
// that the parser repaired does not always give markup that parses back to the same tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/profiles.h"
#include "app/snippet.h"
#include "html/html.h"

namespace {

std::string serializeChildren(const quenby::html::Node* root) {
  std::string out;
  for (const quenby::html::Node* child = root ? firstChildOf(root) : nullptr; child;
       child = nextSiblingOf(child))
    out += quenby::html::serializeOuter(child);
  return out;
}

constexpr std::string_view fragmentContexts[] = {"body",  "div",      "table",    "tbody",
                                                 "tr",    "td",       "select",   "template",
                                                 "title", "textarea", "noscript", "html"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  for (const bool scripting : {true, false}) {
    const quenby::html::Document document = quenby::html::parseDocument(input, scripting);
    const std::string serialized = serializeChildren(document.root);
    const quenby::html::Document again = quenby::html::parseDocument(serialized, scripting);
    (void)serializeChildren(again.root);
    if (scripting) {
      (void)quenby::html::serializeInner(document.root);
      (void)quenby::findContentElement(document.root, quenby::defaultDestination);
    }
  }

  // The first byte picks a context, so the fragment paths of the tree builder are reached.
  if (size > 0) {
    const std::string_view context =
        fragmentContexts[data[0] % (sizeof fragmentContexts / sizeof fragmentContexts[0])];
    const quenby::html::Document fragment =
        quenby::html::parseFragment(input.substr(1), context, true);
    (void)quenby::html::serializeInner(fragment.root);
  }
  return 0;
}
