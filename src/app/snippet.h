// The snippet view: download of one item's page, location of its content element and its
// printing as Markdown between a header line and the page's link. The HTTP client, the HTML
// parser and the converter are used as they are; only their wiring and the output live here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/profiles.h"
#include "html/html.h"
#include "markdown/markdown.h"

namespace quenby {

// Downloads link (the client's default headers only), finds the last element matching the
// profile and renders it; every failure ends the run with the fatal report before anything
// is printed. Only status 200 is accepted.
void printSnippet(int64_t id, std::string_view title, std::string_view link,
                  const searchDestination& profile);

// Prints "ID: TITLE", the element converted to Markdown, "### HTML Link" and the link, in one
// write loop; on a terminal the title, the Markdown and the link show their control characters
// and end the colours they set with their lines (output::shownText). A failed write other than to a
// reader that has gone ends the run with the fatal report. page, the document that holds the
// element, if given, is used up: its memory holds the element's own document.
void renderSnippet(const html::Node* element, int64_t id, std::string_view title,
                   std::string_view link, html::Document&& page = html::Document());

// A downloaded page, parsed, and its content element, which lives in page (nullptr when the
// page holds none).
struct locatedPage {
  html::Document page;
  const html::Node* element = nullptr;
};

// Parses the page's body, which the document takes over instead of copying (a large page is
// held once, not twice), and locates its content element with findContentElement.
locatedPage locateContent(std::string body, const searchDestination& profile);

// The last element in pre-order under root (root included) whose tag name is elemtype and that
// has an attribute named attrib with the whole value elemid, all byte for byte and in any
// namespace; nullptr when none matches or root is null. Template contents are not entered.
const html::Node* findContentElement(const html::Node* root, const searchDestination& profile);

// The report for a final status other than 200: "Failed with Status code: 404 Not Found".
std::string statusFailure(long status, std::string_view reason);

// The converter of the snippet view: the base rules with the GFM extension, links reduced to
// their text and images dropped. The one configuration of the program: the Markdown case
// tests, the rendering oracle, the fuzz target and the benchmarks convert with it too.
markdown::Converter snippetConverter();

// The element's outer HTML, parsed as a complete document, converted to Markdown with the GFM
// extension, links reduced to their text and images dropped. page, the document that holds the
// element, if given, is used up as renderSnippet's is.
std::string snippetMarkdown(const html::Node* element, html::Document&& page = html::Document());

// The whole output: "ID: TITLE\n\n", markdown, "\n\n### HTML Link\n\n", link, "\n\n" (five
// lines written with a newline each). Title, markdown and link are copied byte for byte.
std::string formatSnippet(int64_t id, std::string_view title, std::string_view markdown,
                          std::string_view link);

}  // namespace quenby
