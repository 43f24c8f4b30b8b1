// Figures for building sheets and writing them as JSON.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.hpp"
#include "core/json_write.hpp"
#include "core/sheets.hpp"

namespace {

// Passing no id list leaves the choice of sheets to build_sheets itself.
void build_default_sheets(benchmark::State& state) {
  for (auto _ : state) {
    auto sheets = charvex::build_sheets(std::nullopt);
    // Keeps the compiler from discarding a result that nothing else reads.
    benchmark::DoNotOptimize(sheets);
  }
}
BENCHMARK(build_default_sheets)->Name("build_sheets/default")->Unit(benchmark::kMicrosecond);

void build_all_sheets(benchmark::State& state) {
  // The ids are gathered before the timed loop, so the figure covers building alone, with every
  // catalogue row enabled.
  std::vector<std::string> ids;
  for (const auto& row : charvex::catalogue()) ids.emplace_back(row.id);
  const std::optional<std::vector<std::string>> enabled = ids;
  for (auto _ : state) {
    auto sheets = charvex::build_sheets(enabled);
    benchmark::DoNotOptimize(sheets);
  }
  // Counts the ids asked for, not the sheets that came back.
  state.counters["sheets"] = static_cast<double>(ids.size());
}
BENCHMARK(build_all_sheets)->Name("build_sheets/all")->Unit(benchmark::kMicrosecond);

void write_default_sheets(benchmark::State& state) {
  const auto sheets = charvex::build_sheets(std::nullopt);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new empty string each pass puts the buffer's growth into the time; bytes keeps the last
    // pass's size for the counter.
    std::string out;
    charvex::write_json(out, std::span<const charvex::Sheet>(sheets));
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(write_default_sheets)->Name("json/default_sheets")->Unit(benchmark::kMicrosecond);

}  // namespace
