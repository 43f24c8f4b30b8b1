// How much of the search's data a process keeps in memory: a fresh child sets a locale,
// searches for every name piece and every alias and keyword text of Unicode, English and
// that locale's chain, and reports the resident size of its executable's mappings (the
// tables live there) and of the whole process.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "bench_child.hpp"
#include "core/alias_search.hpp"
#include "core/search.hpp"
#include "core/ucd_tables.hpp"

namespace charvex::bench {

namespace {

// Kilobytes of Rss: of the mappings of this executable's file, and of the process.
std::pair<long, long> resident_kb() {
  std::ifstream maps("/proc/self/smaps");
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string self(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
  long in_exe = 0, total = 0;
  bool ours = false;
  for (std::string line; std::getline(maps, line);) {
    if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) ||
                          (line[0] >= 'a' && line[0] <= 'f')) && line.find('-') < 16) {
      ours = line.size() >= self.size() && line.ends_with(self);
    } else if (line.starts_with("Rss:")) {
      const long kb = std::strtol(line.c_str() + 4, nullptr, 10);
      total += kb;
      if (ours) in_exe += kb;
    }
  }
  return {in_exe, total};
}

}  // namespace

int run_resident_child(const char* locale) {
  set_search_locale(locale);
  std::size_t found = 0;
  const std::string_view names = ucd::NAME_TEXT;
  for (std::size_t j = 0; j < ucd::PIECE_LENGTHS.size(); ++j) {
    found += search_characters(names.substr(ucd::PIECE_TEXT_OFFSETS[j], ucd::PIECE_LENGTHS[j])).size();
  }
  for (const std::size_t s : alias_sets_for(locale)) {
    const ucd::AliasSet& set = ucd::ALIAS_SETS[s];
    for (std::size_t i = 0; i + 1 < set.entry_offsets.size(); ++i) {
      found += search_characters(set.text.substr(
          set.entry_offsets[i], set.entry_offsets[i + 1] - set.entry_offsets[i] - 1)).size();
    }
  }
  const auto [in_exe, total] = resident_kb();
  std::printf("%ld %ld %zu\n", in_exe, total, found);
  return 0;
}

namespace {

void search_resident(benchmark::State& state, std::string locale) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      char* const args[] = {const_cast<char*>("charvex-bench"), const_cast<char*>(RESIDENT_FLAG),
                            locale.data(), nullptr};
      execv("/proc/self/exe", args);
      _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[128];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long in_exe = 0, total = 0;
    std::istringstream in(out);
    if (!(in >> in_exe >> total)) return state.SkipWithError("the child process failed");
    state.counters["exe_resident_MB"] = static_cast<double>(in_exe) / 1024.0;
    state.counters["process_resident_MB"] = static_cast<double>(total) / 1024.0;
  }
}

const bool registered = [] {
  for (const char* locale : {"", "en_GB", "de_AT", "ja", "zh_Hant_HK"}) {
    benchmark::RegisterBenchmark((std::string("search/resident@") + (*locale ? locale : "en")).c_str(),
                                 search_resident, std::string(locale))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace charvex::bench
