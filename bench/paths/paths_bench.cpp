// The hot paths of one run, without the network: what happens to the bytes of a feed or a page
// between their download and the output text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/feed_search.h"
#include "app/print_table.h"
#include "app/profiles.h"
#include "app/snippet.h"
#include "feed/feed.h"
#include "html/html.h"
#include "markdown/markdown.h"
#include "table/table.h"

namespace {

// The heap as the program sets it at start (src/app/run.cpp): freed memory stays for the next
// buffers, which is what a run after the download sees.
[[maybe_unused]] const bool heapLikeTheProgram = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, 64 << 20);
  return true;
}();

std::string readInput(const char* name) {
  std::ifstream in(std::string(QUENBY_BENCH_INPUTS) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Feed bytes -> items -> hits for a common word -> the table's text.
void feedToTable(benchmark::State& state, const char* name) {
  const std::string body = readInput(name);
  const quenby::searchDestination profile = quenby::defaultDestination;
  size_t hits = 0;
  for (auto _ : state) {
    quenby::feed::feedResult feed = quenby::feed::parseFeed(body);
    if (!feed.ok) {
      state.SkipWithError(feed.error.c_str());
      return;
    }
    const quenby::searchOutcome outcome = quenby::searchFeed(feed.items, "sort");
    hits = outcome.hits.size();
    const std::string text = quenby::table::renderTable(
        quenby::resultTable(outcome.hits, "sort", profile), quenby::table::widthMode::normal);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["hits"] = static_cast<double>(hits);
}

// The Node.js API page of Debian's nodejs-doc as bench/compare unpacks it, its body wrapped in
// the snippet site's content element as bench/compare wraps it; "" before bench/compare has run.
std::string nodeApiPage() {
  std::ifstream in(QUENBY_NODE_API_PAGE, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string page = buffer.str();
  const size_t body = page.find("<body"), end = page.rfind("</body>");
  if (body == std::string::npos || end == std::string::npos) return "";
  page.insert(end, "</article>");
  page.insert(page.find('>', body) + 1,
              "<article itemtype=\"http://schema.org/SoftwareSourceCode\">");
  return page;
}

// Page bytes -> document -> the snippet site's content element -> Markdown -> the view's text,
// through printSnippet's own steps less the download and the write: the page takes over the
// body and its memory holds the element's own document.
void pageToMarkdown(benchmark::State& state, const std::string& body) {
  if (body.empty()) {
    state.SkipWithError("input page missing");
    return;
  }
  size_t markdownBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = body;
    state.ResumeTiming();
    quenby::locatedPage located =
        quenby::locateContent(std::move(copy), quenby::defaultDestination);
    if (located.element == nullptr) {
      state.SkipWithError("no content element");
      return;
    }
    const std::string markdown = quenby::snippetMarkdown(located.element, std::move(located.page));
    markdownBytes = markdown.size();
    const std::string text =
        quenby::formatSnippet(1, "Bench page", markdown, "https://quenby.com/page.html");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["markdown_bytes"] = static_cast<double>(markdownBytes);
}

void pageToMarkdown(benchmark::State& state, const char* name) {
  pageToMarkdown(state, readInput(name));
}

void nodeApiToMarkdown(benchmark::State& state) {
  pageToMarkdown(state, nodeApiPage());
}

// The parts of the page path on their own: the page parse, and the conversion of the located
// element's HTML (which parses it a second time).
void pageParse(benchmark::State& state, const char* name) {
  const std::string body = readInput(name);
  for (auto _ : state) {
    const quenby::html::Document page = quenby::html::parseDocument(body, true);
    benchmark::DoNotOptimize(page.root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void elementConvert(benchmark::State& state, const char* name) {
  const std::string body = readInput(name);
  const quenby::html::Document page = quenby::html::parseDocument(body, true);
  const quenby::html::Node* element =
      quenby::findContentElement(page.root, quenby::defaultDestination);
  if (element == nullptr) {
    state.SkipWithError("no content element");
    return;
  }
  const std::string html = quenby::html::serializeOuter(element);
  for (auto _ : state) {
    const quenby::markdown::Converter converter = quenby::snippetConverter();
    benchmark::DoNotOptimize(quenby::markdown::convert(converter, html).markdown.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

BENCHMARK_CAPTURE(pageParse, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pageParse, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(elementConvert, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(elementConvert, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedToTable, rss_5M, "rss-5M.xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feedToTable, rss_40M, "rss-40M.xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pageToMarkdown, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pageToMarkdown, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK(nodeApiToMarkdown)->Unit(benchmark::kMillisecond);

}  // namespace
