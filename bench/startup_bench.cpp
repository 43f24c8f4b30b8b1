// The cost of making the name list ready in a process that has never touched it: each
// iteration starts this binary in its child mode and takes the time the child measured.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_child.hpp"

namespace {

// The child's own figure in nanoseconds, or a negative value when the child failed.
double run_child() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    char* const args[] = {const_cast<char*>("charvex-bench"),
                          const_cast<char*>(charvex::bench::CHILD_FLAG), nullptr};
    execv("/proc/self/exe", args);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[64];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return -1;
  return std::strtod(out.c_str(), nullptr);
}

void ensure_named_characters_fresh_process(benchmark::State& state) {
  for (auto _ : state) {
    const double nanos = run_child();
    if (nanos < 0) {
      state.SkipWithError("the child process failed");
      return;
    }
    state.SetIterationTime(nanos / 1e9);
  }
}

BENCHMARK(ensure_named_characters_fresh_process)
    ->Name("ensure_named_characters/fresh_process")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
