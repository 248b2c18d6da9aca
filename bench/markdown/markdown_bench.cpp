// Throughput of the converter, configured like the snippet view, on article pages of 1 MB and
// 8 MB: parse and convert together, and the conversion of an already parsed tree alone; and
// the conversion of elements nested in each other, each shape at two depths, so that the ratio
// of the two times shows how the cost grows with the depth; and the items of a list under inline
// elements of two depths.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/snippet.h"
#include "html/html.h"
#include "markdown/markdown.h"

namespace {

using quenby::snippetConverter;
using quenby::markdown::Converter;

std::string readInput(const char* name) {
  std::ifstream in(std::string(QUENBY_BENCH_INPUTS) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void parseAndConvert(benchmark::State& state, const char* name) {
  const std::string page = readInput(name);
  const Converter converter = snippetConverter();
  size_t markdownBytes = 0;
  for (auto _ : state) {
    const quenby::markdown::convertResult result = quenby::markdown::convert(converter, page);
    markdownBytes = result.markdown.size();
    benchmark::DoNotOptimize(result.markdown.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["markdown_bytes"] = static_cast<double>(markdownBytes);
}

// Converts the parsed page once per iteration and returns its node count. The passes only
// move captions out of tables once, so converting the same tree again does the same work.
size_t convertParsed(benchmark::State& state, const std::string& page) {
  const Converter converter = snippetConverter();
  quenby::html::Document document = quenby::html::parseDocument(page, true);
  for (auto _ : state) {
    const quenby::markdown::convertResult result =
        quenby::markdown::convertDocument(converter, document);
    benchmark::DoNotOptimize(result.markdown.data());
  }
  return document.nodeCount;
}

void convertTree(benchmark::State& state, const char* name) {
  const std::string page = readInput(name);
  const size_t nodes = convertParsed(state, page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["nodes"] = static_cast<double>(nodes);
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct nestedShape {
  const char* name;
  const char* start;  // one level's start tags and text
  const char* end;    // its end tags
};

// Each shape converts in time linear in the depth, or in its output where every line carries
// the markers or the indent of all the levels around it (lists with text, quotations of
// several lines: there output and time grow with the square of the depth). Not yet so:
// emphasis around text of several lines, and list items around tables, put their delimiters
// or indent on every line and rewrite them all at each level (emphasis_table: the cube).
const nestedShape slowShapes[] = {
    {"emphasis_table", "<em><strong><table><tr><td>", "</td></tr></table></strong></em>"},
};

const nestedShape nestedShapes[] = {
    {"div", "<div>", "</div>"},
    {"div_text", "<div> x", "</div>"},
    {"blockquote", "<blockquote>", "</blockquote>"},
    {"list", "<ul><li>", "</li></ul>"},
    {"link_div", "<a><div>", "</div></a>"},
    {"list_text", "<ul><li>x", "</li></ul>"},
    {"blockquote_lines", "<blockquote>a<br>", "</blockquote>"},
    {"list_blockquote", "<ul><li><blockquote>x", "</blockquote></li></ul>"},
    {"heading_div", "<h1><div>", "</div></h1>"},
    {"emphasis_strong", "<em><strong>", "</strong></em>"},
    {"table_cell", "<table><tr><td>", "</td></tr></table>"},
    {"code_block_div", "<pre><div>x", "</div></pre>"},
};

void convertNested(benchmark::State& state, const nestedShape* shape) {
  const size_t depth = static_cast<size_t>(state.range(0));
  convertParsed(state, "<body>" + repeat(shape->start, depth) + "deep" + repeat(shape->end, depth));
  state.counters["depth"] = static_cast<double>(depth);
}

// 100,000 items of one list, all inside `depth` inline elements (the parser keeps them
// there): each item finds its list in the same time whatever the depth.
void itemsUnderInline(benchmark::State& state) {
  const size_t depth = static_cast<size_t>(state.range(0));
  convertParsed(state, "<body><ul>" + repeat("<span>", depth) + repeat("<li>x", 100'000));
  state.counters["depth"] = static_cast<double>(depth);
}

BENCHMARK(itemsUnderInline)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool registered = [] {
  for (const nestedShape& shape : nestedShapes) {
    benchmark::RegisterBenchmark((std::string("nested/") + shape.name).c_str(), convertNested,
                                 &shape)
        ->Arg(2'000)
        ->Arg(4'000)
        ->Unit(benchmark::kMillisecond);
  }
  for (const nestedShape& shape : slowShapes) {
    benchmark::RegisterBenchmark((std::string("nested/") + shape.name).c_str(), convertNested,
                                 &shape)
        ->Arg(100)
        ->Arg(200)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

BENCHMARK_CAPTURE(parseAndConvert, article_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseAndConvert, article_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertTree, article_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertTree, article_8M, "page-8M.html")->Unit(benchmark::kMillisecond);

}  // namespace
