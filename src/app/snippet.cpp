#include "app/snippet.h"

#include <utility>

#include "app/fatal.h"
#include "app/run.h"
#include "markdown/markdown.h"
#include "net/http.h"
#include "output/output.h"

namespace quenby {

namespace {

bool isContentElement(const html::Node* node, const searchDestination& profile) {
  if (node->kind != html::NodeKind::element || nameOf(node) != profile.elemtype) return false;
  // Any attribute may carry the mark, not only the first of that name.
  for (const html::Attribute& attribute : attributesOf(node))
    if (attribute.name == profile.attrib && attribute.value == profile.elemid) return true;
  return false;
}

}  // namespace

const html::Node* findContentElement(const html::Node* root, const searchDestination& profile) {
  // A later match replaces an earlier one: the last start tag in the page wins, and of two
  // nested matches the inner one. Template contents stay unvisited, as in the DOM's tree order.
  const html::Node* match = nullptr;
  for (const html::Node* node = root; node != nullptr; node = html::nextInSubtree(node, root))
    if (isContentElement(node, profile)) match = node;
  return match;
}

std::string statusFailure(long status, std::string_view reason) {
  std::string message = "Failed with Status code: " + std::to_string(status) + " ";
  message += reason;
  return message;
}

std::string formatSnippet(int64_t id, std::string_view title, std::string_view markdown,
                          std::string_view link) {
  std::string out = std::to_string(id);
  out += ": ";
  out += title;
  out += "\n\n";
  out += markdown;
  out += "\n\n### HTML Link\n\n";
  out += link;
  out += "\n\n";
  return out;
}

markdown::Converter snippetConverter() {
  markdown::Converter converter = markdown::createConverter();
  markdown::addGfm(converter);
  // Registered last, these two are tried first and never decline. A link prints as its
  // converted content alone (target, title and spacing dropped); an image yields the empty
  // text, a result and not a decline, so no older rule writes it.
  markdown::registerRule(converter, {"a"}, markdown::keepContent);
  markdown::registerRule(converter, {"img"}, markdown::yieldNothing);
  return converter;
}

std::string snippetMarkdown(const html::Node* element, html::Document&& page) {
  // The element's outer HTML becomes a document of its own, which takes over what it needs of
  // the page, and the rest of the page goes. A parsed document always has a tree, so the
  // conversion cannot fail.
  html::Document snippet = html::parseOuterHtml(element, /*scripting=*/true, std::move(page));
  return markdown::convertDocument(snippetConverter(), snippet).markdown;
}

locatedPage locateContent(std::string body, const searchDestination& profile) {
  locatedPage located{html::parseOwnedDocument(std::move(body), /*scripting=*/true)};
  located.element = findContentElement(located.page.root, profile);
  return located;
}

void printSnippet(int64_t id, std::string_view title, std::string_view link,
                  const searchDestination& profile) {
  // The page gets the client's default headers only, not the feed request's User-Agent.
  net::httpResult result = net::httpGet(link, {});
  endDownloads();
  if (!result.ok) fatal(result.error);
  if (result.response.status != 200)
    fatal(statusFailure(result.response.status, result.response.reason));

  locatedPage located = locateContent(std::move(result.response.body), profile);
  if (located.element == nullptr) fatal("Unable to retrieve snippet");
  renderSnippet(located.element, id, title, link, std::move(located.page));
}

void renderSnippet(const html::Node* element, int64_t id, std::string_view title,
                   std::string_view link, html::Document&& page) {
  const std::string markdown = snippetMarkdown(element, std::move(page));
  // Title, Markdown and link all come from the network; a terminal is shown their controls,
  // and a colour they set ends with its line.
  std::string titleShown, markdownShown, linkShown;
  const output::writeOutcome written = output::writeStandardOutput(formatSnippet(
      id, output::shownText(title, titleShown), output::shownText(markdown, markdownShown),
      output::shownText(link, linkShown)));
  if (!written.ok) fatal(written.error);
}

}  // namespace quenby
