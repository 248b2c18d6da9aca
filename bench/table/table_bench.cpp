// Rendering speed of result listings: rows per second for long listings (the time per row must
// not grow with the number of rows), bytes per second for one very large title, and the cost of
// hostile cells and titles at two sizes eight times apart: a linear step keeps its bytes per
// second level from the small size to the large one, where a quadratic one would drop eightfold
// (the "_BigO" and "_RMS" lines give the fit).
#include <benchmark/benchmark.h>

#include <string>

#include "app/print_table.h"
#include "table/table.h"

namespace {

using namespace quenby::table;

const char* const languages[] = {"Bash", "SQL", "Lua", "Go", "C++", "Rust", "Python"};

tableContent listing(int rows) {
  tableContent content;
  content.title = "Search results: list";
  content.header = {textCell("#"), textCell("Title"), textCell("Language")};
  for (int i = 0; i < rows; ++i) {
    const std::string language = languages[i % 7];
    std::string title = "Snippet number " + std::to_string(i) + " about lists";
    if (i % 5 == 0) title += " \u65e5\u672c\u8a9e caf\u00e9";  // some non-ASCII titles
    title += " (" + language + ")";
    content.rows.push_back({numberCell(rows - i), textCell(title), textCell(language)});
  }
  return content;
}

void renderRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const tableContent content = listing(rows);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = renderTable(content, widthMode::normal);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows_per_second"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(renderRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One title cell of 50 MB in a single line, with tabs, carriage returns and escape sequences
// scattered in it: every step must stay linear in its size.
void renderHugeTitle(benchmark::State& state) {
  std::string title;
  title.reserve(50u << 20);
  while (title.size() < (50u << 20)) title += "long title \x1b[1mbold\x1b[0m\t\u00e9\u4e00 x\rz ";
  tableContent content;
  content.title = "Search results: long";
  content.header = {textCell("#"), textCell("Title")};
  content.rows.push_back({numberCell(2), textCell(title)});
  content.rows.push_back({numberCell(1), textCell("short")});
  for (auto _ : state) {
    const std::string out = renderTable(content, widthMode::normal);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(title.size()));
}
BENCHMARK(renderHugeTitle)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string repeated(std::string_view piece, size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

void renderHostileCell(benchmark::State& state, std::string (*make)(size_t)) {
  const std::string text = make(static_cast<size_t>(state.range(0)));
  const tableContent content{
      "t", {textCell("#"), textCell("x")}, {{numberCell(1), textCell(text)}}};
  for (auto _ : state) {
    const std::string out = renderTable(content, widthMode::normal);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

// Cells of about n bytes that stress one step of the cell layout each.
struct hostileCell {
  const char* name;
  std::string (*make)(size_t n);
};
const hostileCell hostileCells[] = {
    {"lineFeeds", [](size_t n) { return std::string(n, '\n'); }},
    {"carriageReturns", [](size_t n) { return std::string(n, '\r') + "x"; }},
    {"overwrites", [](size_t n) { return repeated("ab\r", n / 3); }},
    {"escapes", [](size_t n) { return repeated("\x1b[1m", n / 4); }},
    {"invalidUtf8", [](size_t n) { return std::string(n, '\xe3'); }},
};
const bool hostileCellsRegistered = [] {
  for (const hostileCell& c : hostileCells)
    benchmark::RegisterBenchmark(("renderHostileCell/" + std::string(c.name)).c_str(),
                                 renderHostileCell, c.make)
        ->Arg(200'000)
        ->Arg(1'600'000)
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

// The language at the end of a result title of n "(" before the final ")", the title that
// would make a backtracking matcher retry from every "(".
void titleLanguage(benchmark::State& state) {
  const std::string title = std::string(static_cast<size_t>(state.range(0)), '(') + "x)";
  for (auto _ : state) benchmark::DoNotOptimize(quenby::titleLanguage(title).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(title.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(titleLanguage)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
