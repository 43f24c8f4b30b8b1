// charvex-bench: Google Benchmark figures for Charvex; they never pass or fail.
//
// Run with the usual Google Benchmark flags (--benchmark_format=json,
// --benchmark_filter=...). The same binary, started with CHILD_FLAG, is the fresh process
// that the start-up benchmark times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench_child.hpp"
#include "core/search.hpp"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], charvex::bench::CHILD_FLAG) == 0) {
    const auto start = std::chrono::steady_clock::now();
    charvex::ensure_named_characters();
    const auto stop = std::chrono::steady_clock::now();
    std::printf("%lld\n", static_cast<long long>(
                              std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], charvex::bench::RESIDENT_FLAG) == 0) {
    return charvex::bench::run_resident_child(argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
