// Figures for the search: the fixed queries (names, then aliases and keywords), a seeded set of fragments of real names,
// and the floor that any scan over the names pays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/search.hpp"
#include "core/ucd_tables.hpp"

namespace {

using charvex::search_characters;

constexpr std::string_view FIXED_QUERIES[] = {
    "a",     "e", "arrow", "zero width", "latin small letter", "greek",
    "x", "face", "cuneiform sign", "zzzz", "u+1f600",
    // Several words with common fragments among them: the slowest kind of query.
    "a b c", "letter small latin with", "latin small letter a with", "a e i o u",
    "sign with small letter a", "s m a l",
    // Words that the names do not hold but aliases and keywords do.
    "lambda", "smile", "tick", "eszett", "heart",
};

// The same kind of words with the keywords of a user's locale and its parents.
constexpr std::pair<std::string_view, std::string_view> LOCALE_QUERIES[] = {
    {"tick", "en_GB"}, {"herz", "de_AT"}, {"heart", "de_AT"}, {"coeur", "fr_CA"},
};

void search_fixed(benchmark::State& state, std::string_view query) {
  charvex::ensure_named_characters();
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = search_characters(query);
    found = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["results"] = static_cast<double>(found);
}

void search_in_locale(benchmark::State& state, std::string_view query, std::string_view locale) {
  charvex::ensure_named_characters();
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = search_characters(query, locale);
    found = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["results"] = static_cast<double>(found);
}

// One to three consecutive words of a real name, the outer ones sometimes cut short as if
// still being typed. The generator is seeded so that every run times the same queries.
std::vector<std::string> name_fragments(std::size_t count) {
  std::vector<std::string_view> names;
  const std::string_view text = charvex::ucd::NAME_TEXT;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::mt19937 random(20240601);
  std::vector<std::string> fragments;
  while (fragments.size() < count) {
    const std::string_view name = names[random() % names.size()];
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= name.size();) {
      std::size_t end = name.find(' ', start);
      if (end == std::string_view::npos) end = name.size();
      words.emplace_back(name.substr(start, end - start));
      start = end + 1;
    }
    const std::size_t take = std::min<std::size_t>(1 + random() % 3, words.size());
    const std::size_t first = random() % (words.size() - take + 1);
    std::vector<std::string> picked(words.begin() + first, words.begin() + first + take);
    if (random() % 2 && picked.back().size() > 2) {
      picked.back().resize(2 + random() % (picked.back().size() - 1));
    }
    if (random() % 4 == 0 && picked.front().size() > 3) {
      picked.front().erase(0, 1 + random() % (picked.front().size() - 3));
    }
    std::string query;
    for (const auto& w : picked) {
      if (!query.empty()) query += ' ';
      query += w;
    }
    fragments.push_back(query);
  }
  return fragments;
}

// Two to five words drawn from the most frequent pieces of the names, from single letters
// and from short prefixes of frequent pieces: the queries that match the most names while
// still needing every word checked.
std::vector<std::string> multiword_queries(std::size_t count) {
  std::vector<std::string_view> frequent;
  {
    const auto& lengths = charvex::ucd::PIECE_LENGTHS;
    std::vector<std::pair<std::uint32_t, std::size_t>> by_size;
    for (std::size_t j = 0; j < lengths.size(); ++j) {
      by_size.emplace_back(charvex::ucd::PIECE_STARTS[j + 1] - charvex::ucd::PIECE_STARTS[j], j);
    }
    std::sort(by_size.rbegin(), by_size.rend());
    for (std::size_t i = 0; i < 40 && i < by_size.size(); ++i) {
      const std::size_t j = by_size[i].second;
      frequent.push_back(charvex::ucd::NAME_TEXT.substr(charvex::ucd::PIECE_TEXT_OFFSETS[j],
                                                        lengths[j]));
    }
  }
  std::mt19937 random(20261215);
  std::vector<std::string> queries;
  while (queries.size() < count) {
    const std::size_t words = 2 + random() % 4;
    std::string query;
    for (std::size_t w = 0; w < words; ++w) {
      std::string word;
      switch (random() % 3) {
        case 0: word = std::string(1, static_cast<char>('a' + random() % 26)); break;
        case 1: word = std::string(frequent[random() % frequent.size()]); break;
        default: {
          const std::string_view piece = frequent[random() % frequent.size()];
          word = std::string(piece.substr(0, 1 + random() % piece.size()));
        }
      }
      if (!query.empty()) query += ' ';
      query += word;
    }
    queries.push_back(query);
  }
  return queries;
}

void time_queries(benchmark::State& state, const std::vector<std::string>& queries) {
  std::vector<double> micros;
  for (auto _ : state) {
    for (const std::string& query : queries) {
      const auto start = std::chrono::steady_clock::now();
      auto result = search_characters(query);
      benchmark::DoNotOptimize(result);
      const auto stop = std::chrono::steady_clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
  state.counters["queries"] = static_cast<double>(queries.size());
}

void search_multiword(benchmark::State& state) {
  charvex::ensure_named_characters();
  time_queries(state, multiword_queries(2000));
}

void search_fragments(benchmark::State& state) {
  charvex::ensure_named_characters();
  time_queries(state, name_fragments(3000));
}

// One pass of memchr over every name for a byte that no name holds.
void floor_memchr(benchmark::State& state) {
  const std::string_view text = charvex::ucd::NAME_TEXT;
  for (auto _ : state) {
    const void* hit = std::memchr(text.data(), '\x01', text.size());
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const bool registered = [] {
  for (const std::string_view query : FIXED_QUERIES) {
    benchmark::RegisterBenchmark(("search/" + std::string(query)).c_str(), search_fixed, query)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  for (const auto& [query, locale] : LOCALE_QUERIES) {
    benchmark::RegisterBenchmark(("search/" + std::string(query) + "@" + std::string(locale)).c_str(),
                                 search_in_locale, query, locale)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  // Queries whose answers are mostly emoji sequences: flags, toned hands, ZWJ families.
  for (const std::string_view query : {"flag germany", "thumbs up", "family"}) {
    benchmark::RegisterBenchmark(("search/" + std::string(query)).c_str(), search_fixed, query)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("search/fragments", search_fragments)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("search/multiword", search_multiword)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("floor/memchr", floor_memchr)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  return true;
}();

}  // namespace
