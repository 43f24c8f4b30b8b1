// The store with a very large "state.json" (about 50 MB of counts, far beyond real use):
// loading it whole, valid or damaged, and what a pick costs the calling thread while the
// file is written behind it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/store.hpp"

namespace {

namespace fs = std::filesystem;

// About 3.1 million counted texts, 50 MB of JSON.
constexpr int counted_texts = 3'100'000;

std::string large_state() {
  std::string text = R"({"counts":{)";
  text.reserve(52'000'000);
  for (int i = 0; i < counted_texts; ++i) {
    if (i > 0) text += ',';
    text += "\"k" + std::to_string(10'000'000 + i) + "\":" + std::to_string(i % 1000);
  }
  return text + R"(},"settings":{"hotkey":"Ctrl+Alt+U"}})";
}

// A folder of its own per benchmark, removed at the end.
class Folder {
 public:
  Folder() {
    std::random_device random;
    m_path = fs::temp_directory_path() / ("charvex-store-bench-" + std::to_string(random()));
    fs::create_directories(m_path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  fs::path file(const std::string& content) const {
    const fs::path path = m_path / "state.json";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  fs::path m_path;
};

void load_large_file(benchmark::State& state, const std::string& content) {
  Folder folder;
  const fs::path path = folder.file(content);
  state.counters["MB"] = static_cast<double>(content.size()) / 1e6;
  for (auto _ : state) {
    charvex::Store store = charvex::Store::load(path);
    benchmark::DoNotOptimize(store);
  }
}

void load_valid(benchmark::State& state) { load_large_file(state, large_state()); }

// Valid up to its last byte: the reader only finds out at the end.
void load_damaged_at_the_end(benchmark::State& state) {
  std::string content = large_state();
  content.back() = ',';
  load_large_file(state, content);
}

// An ignored member nested 50 million deep, never closed.
void load_damaged_nested(benchmark::State& state) {
  load_large_file(state, R"({"x":)" + std::string(50'000'000, '['));
}

// The time a pick holds the calling (UI) thread: right after an earlier pick, whose write
// is then under way, and with the store idle.
void record_pick(benchmark::State& state, bool right_after_a_pick) {
  Folder folder;
  charvex::Store store = charvex::Store::load(folder.file(large_state()));
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (right_after_a_pick) {
      store.record_pick("earlier");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      (void)store.flush();
    }
    state.ResumeTiming();
    store.record_pick("k" + std::to_string(10'000'000 + n++));
  }
  (void)store.flush();
}

void record_pick_idle(benchmark::State& state) { record_pick(state, false); }
void record_pick_during_a_write(benchmark::State& state) { record_pick(state, true); }

// One whole write of the large state, which "save_settings" and "Quit" wait for.
void write_whole_state(benchmark::State& state) {
  Folder folder;
  charvex::Store store = charvex::Store::load(folder.file(large_state()));
  for (auto _ : state) {
    store.record_pick("a");
    (void)store.flush();
  }
}

// The favourites of 3.1 million counts, computed on every opening of the panel.
void favourites(benchmark::State& state) {
  Folder folder;
  const charvex::Store store = charvex::Store::load(folder.file(large_state()));
  for (auto _ : state) benchmark::DoNotOptimize(store.favourites());
}

BENCHMARK(load_valid)->Name("store/load/50MB_valid")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(load_damaged_at_the_end)
    ->Name("store/load/50MB_damaged_at_the_end")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(load_damaged_nested)
    ->Name("store/load/50MB_damaged_nested")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(record_pick_idle)
    ->Name("store/record_pick/50MB_store_idle")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);
BENCHMARK(record_pick_during_a_write)
    ->Name("store/record_pick/50MB_during_a_write")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);
BENCHMARK(write_whole_state)
    ->Name("store/write/50MB")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(favourites)->Name("store/favourites/50MB")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
