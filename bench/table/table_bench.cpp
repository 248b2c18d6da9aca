// Rendering speed of result listings: rows per second for long listings (the time per row must
// not grow with the number of rows) and bytes per second for one very large title.
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace
