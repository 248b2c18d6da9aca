// Throughput of the converter, configured like the snippet view, on article pages of 1 MB and
// 8 MB: parse and convert together, and the conversion of an already parsed tree alone.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "html/html.h"
#include "markdown/markdown.h"

namespace {

using quenby::markdown::Converter;
using quenby::markdown::ruleContext;

std::string readInput(const char* name) {
  std::ifstream in(std::string(QUENBY_BENCH_INPUTS) + "/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

Converter snippetConverter() {
  Converter converter = quenby::markdown::createConverter();
  quenby::markdown::addGfm(converter);
  quenby::markdown::registerRule(
      converter, {"a"},
      [](std::string& content, const quenby::html::Node&,
         const ruleContext&) -> std::optional<std::string> { return std::move(content); });
  quenby::markdown::registerRule(
      converter, {"img"},
      [](std::string&, const quenby::html::Node&,
         const ruleContext&) -> std::optional<std::string> { return std::string(); });
  return converter;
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

// The passes only move captions out of tables once, so converting the same tree again does
// the same work each time.
void convertTree(benchmark::State& state, const char* name) {
  const std::string page = readInput(name);
  const Converter converter = snippetConverter();
  quenby::html::Document document = quenby::html::parseDocument(page, true);
  for (auto _ : state) {
    const quenby::markdown::convertResult result =
        quenby::markdown::convertDocument(converter, document);
    benchmark::DoNotOptimize(result.markdown.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["nodes"] = static_cast<double>(document.nodeCount);
}

BENCHMARK_CAPTURE(parseAndConvert, article_1M, "article-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseAndConvert, article_8M, "article-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertTree, article_1M, "article-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertTree, article_8M, "article-8M.html")->Unit(benchmark::kMillisecond);

}  // namespace
