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
  return lastChildOf(lastChildOf(d.root));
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

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string numbered(std::string_view before, std::string_view after, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(before) + std::to_string(i) + std::string(after);
  return out;
}

// Inputs that make a careless tree builder quadratic; each should parse in time linear in its
// size (the last one is linear in its size times its depth, as the adoption agency is).
struct Pathological {
  const char* name;
  std::string (*make)();
};

const Pathological pathological[] = {
    {"distinct_formatting", [] { return numbered("<b id=", ">", 100000); }},
    {"identical_formatting", [] { return repeat("<b>", 200000); }},
    {"nested_divs", [] { return repeat("<div>", 500000); }},
    {"nested_tables", [] { return repeat("<table><tr><td>", 100000); }},
    {"nested_svg", [] { return repeat("<svg>", 200000); }},
    {"many_attributes", [] { return "<p" + numbered(" a", "=1", 100000) + ">"; }},
    {"html_attributes_again",
     [] { return repeat("<html" + numbered(" a", "=1", 2000) + ">", 200); }},
    {"foster_parented_text", [] { return "<table>" + repeat("x<tr>y&amp;", 100000); }},
    {"selectedcontent_options",
     [] { return "<select><button><selectedcontent></button>" + repeat("<option>x", 100000); }},
    {"unclosed_comments", [] { return repeat("<!--", 100000); }},
    {"p_closed_by_div", [] { return repeat("<p>" + repeat("<span>", 1000) + "<div>", 300); }},
    {"misnested_anchor_in_divs",
     [] { return "<a>" + repeat("<div>", 10000) + repeat("</a><a>", 1000); }},
};

void parsePathological(benchmark::State& state, const Pathological* input) {
  const std::string page = input->make();
  for (auto _ : state) {
    quenby::html::Document d = quenby::html::parseDocument(page);
    benchmark::DoNotOptimize(d.root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

[[maybe_unused]] const bool registered = [] {
  for (const Pathological& p : pathological)
    benchmark::RegisterBenchmark((std::string("pathological/") + p.name).c_str(), parsePathological,
                                 &p)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

BENCHMARK_CAPTURE(parse, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialize, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialize, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);

}  // namespace
