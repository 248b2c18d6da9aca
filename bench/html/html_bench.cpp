// Parser and serializer throughput on generated article pages of 1 MB and 8 MB. Peak memory is
// html_peak_memory's business: the arena maps its large blocks, which malloc statistics miss.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "html/html.h"

namespace {

std::string readInput(const char* name) {
  std::ifstream in(std::string(QUENBY_BENCH_INPUTS) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const quenby::html::Node* bodyOf(const quenby::html::Document& d) {
  return d.root->lastChild->lastChild;
}

void parse(benchmark::State& state, const char* name) {
  const std::string page = readInput(name);
  if (page.empty()) {
    state.SkipWithError("input page missing");
    return;
  }
  for (auto _ : state) {
    quenby::html::Document d = quenby::html::parseDocument(page);
    benchmark::DoNotOptimize(d.root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["nodes"] = quenby::html::parseDocument(page).nodeCount;
}

void serialize(benchmark::State& state, const char* name) {
  const std::string page = readInput(name);
  if (page.empty()) {
    state.SkipWithError("input page missing");
    return;
  }
  quenby::html::Document d = quenby::html::parseDocument(page);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string html = quenby::html::serializeOuter(bodyOf(d));
    bytes = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK_CAPTURE(parse, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialize, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialize, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);

}  // namespace
