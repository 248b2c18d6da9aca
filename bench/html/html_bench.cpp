// Parser and serializer throughput on generated article pages of 1 MB and 8 MB. Peak memory is
// html_peak_memory's business: the arena maps its large blocks, which malloc statistics miss.
#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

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

// Pieces repeated until the text holds at least `bytes` of them.
std::string repeatTo(std::string_view piece, size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

std::string numberedTo(std::string_view before, std::string_view after, size_t bytes) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i)
    out.append(before).append(std::to_string(i)).append(after);
  return out;
}

// Markup that makes a careless tree builder quadratic: misnested formatting (the adoption
// agency), foster parenting, deep nesting and the searches the parser makes on its stack.
// Each is made at about 1 MB and 4 MB; linear parsing takes at most about 4 times as long
// for the larger one (the goal: within 5 times, and under 1 s per MB).
struct Hostile {
  const char* name;
  std::string (*make)(size_t bytes);
};

const Hostile hostile[] = {
    {"b_i_u_close_b", [](size_t n) { return repeatTo("<b><i><u></b>", n); }},
    {"a_b_close_a", [](size_t n) { return repeatTo("<a><b></a>", n); }},
    {"table_tr_td_div", [](size_t n) { return repeatTo("<table><tr><td><div>", n); }},
    {"anchor_divs_then_close_reopen",
     [](size_t n) {  // <a href=x>, 100,000 <div>, 10,000 </a><a> per 570 KB
       const size_t k = n / 570'000 + 1;
       return "<a href=x>" + repeatTo("<div>", 500'000 * k) + repeatTo("</a><a>", 70'000 * k);
     }},
    {"a_div_close_a", [](size_t n) { return repeatTo("<a><div></a>", n); }},
    {"b_p_text_close_b", [](size_t n) { return repeatTo("<b><p>x</b>", n); }},
    {"distinct_b_div_close_b", [](size_t n) { return numberedTo("<b id=", "><div></b>", n); }},
    {"nobr_nobr_text", [](size_t n) { return repeatTo("<nobr><nobr>x", n); }},
    {"a_table_a", [](size_t n) { return repeatTo("<a><table><a>", n); }},
    {"font_div_close_font_in_cells",
     [](size_t n) { return repeatTo("<table><tr><td><font><div></font>", n); }},
    {"foster_parented_text", [](size_t n) { return "<table>" + repeatTo("x<tr>y&amp;", n); }},
    {"foster_parented_divs", [](size_t n) { return "<table><tr>" + repeatTo("<div>x", n); }},
    {"foster_parented_formatting", [](size_t n) { return "<table>" + repeatTo("<b>x", n); }},
    {"p_button_spans_then_divs",
     [](size_t n) { return "<p><button>" + repeatTo("<span>", n / 2) + repeatTo("<div>", n / 2); }},
    {"nested_i", [](size_t n) { return repeatTo("<i>", n); }},
    {"nested_divs", [](size_t n) { return repeatTo("<div>", n); }},
    {"nested_tables", [](size_t n) { return repeatTo("<table><tr><td>", n); }},
    {"nested_svg", [](size_t n) { return repeatTo("<svg>", n); }},
    {"svg_void_names_close_x",  // names void in HTML open elements in SVG that stay open
     [](size_t n) { return "<svg>" + repeatTo("<input>", n / 2) + repeatTo("</x>", n / 2); }},
    {"paragraphs", [](size_t n) { return repeatTo("<p>", n); }},
    {"distinct_formatting", [](size_t n) { return numberedTo("<b id=", ">", n); }},
    {"identical_formatting", [](size_t n) { return repeatTo("<b>", n); }},
    {"many_attributes", [](size_t n) { return "<p" + numberedTo(" a", "=1", n) + ">"; }},
    {"html_attributes_again",
     [](size_t n) { return repeatTo("<html" + numberedTo(" a", "=1", 20'000) + ">", n); }},
    {"selectedcontent_options",
     [](size_t n) {
       return "<select><button><selectedcontent></button>" + repeatTo("<option>x", n);
     }},
    {"unclosed_comments", [](size_t n) { return repeatTo("<!--", n); }},
    {"p_closed_by_div",
     [](size_t n) { return repeatTo("<p>" + repeatTo("<span>", 6'000) + "<div>", n); }},
};

// One row per shape: each iteration parses the 1 MB and the 4 MB input; the counters are
// their times and the ratio of the two.
void parseHostile(benchmark::State& state, const Hostile* input) {
  const std::string small = input->make(1'000'000), large = input->make(4'000'000);
  double smallSeconds = 0, largeSeconds = 0;
  for (auto _ : state) {
    for (const auto& [page, seconds] :
         {std::pair{&small, &smallSeconds}, {&large, &largeSeconds}}) {
      const auto start = std::chrono::steady_clock::now();
      quenby::html::Document d = quenby::html::parseDocument(*page);
      benchmark::DoNotOptimize(d.root);
      *seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_1MB"] = smallSeconds / n * 1e3 / (static_cast<double>(small.size()) / 1e6);
  state.counters["ms_4MB"] = largeSeconds / n * 1e3 / (static_cast<double>(large.size()) / 4e6);
  state.counters["ratio_4x"] =
      largeSeconds / smallSeconds *
      (4.0 * static_cast<double>(small.size()) / static_cast<double>(large.size()));
}

[[maybe_unused]] const bool registered = [] {
  for (const Hostile& h : hostile)
    benchmark::RegisterBenchmark((std::string("hostile/") + h.name).c_str(), parseHostile, &h)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

BENCHMARK_CAPTURE(parse, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialize, page_1M, "page-1M.html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(serialize, page_8M, "page-8M.html")->Unit(benchmark::kMillisecond);

}  // namespace
