// The country file (Debian's cty.dat, or the file RBEAR_COUNTRY_FILE
// names): read once, read and indexed, and 100,000 calls looked up in the
// index, side by side in one run.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/country_file.h"
#include "data/read_files.h"

namespace {

// Compares the cost of passing over the country file's lines with the cost of loading it into an
// index, and then the cost of using that index. The first two benchmarks do all their file work
// inside the timed loop, while the lookup benchmark loads the file and builds its calls
// beforehand, so that only lookups are timed. A file that cannot be read ends the benchmark
// concerned with an error naming the path.
constexpr std::size_t kCalls = 100000;

// A variable set to empty text still counts as set and gives an empty path; only an unset one
// selects the default.
std::string country_file_path() {
  const char* named = std::getenv("RBEAR_COUNTRY_FILE");
  return named != nullptr ? named : rbear::data::kDefaultCountryFile;
}

// 100,000 calls of the usual shapes, the same in every run: a prefix, a
// call-area digit and a suffix of one to three letters, some portable
// (/P, W1AW/7, DL1ABC/EA8, VP2E/...), some maritime mobile.
std::vector<std::string> sample_calls() {
  const char* prefixes[] = {"JA", "W",  "K",  "N",  "DL", "G",   "F",   "VK",  "ZL", "VE",
                            "PY", "LU", "UA", "RA", "EA", "I",   "SM",  "OH",  "KH", "ZS",
                            "BY", "HL", "VU", "YB", "9M", "EA8", "VP2", "3D2", "XE", "CE"};
  const char* tails[] = {"", "", "", "", "/P", "/7", "/EA8", "/M", "/QRP", "/MM"};
  std::vector<std::string> calls;
  calls.reserve(kCalls);
  unsigned state = 12345;
  // Unsigned arithmetic wraps, so the sequence is well defined; the result, 0 to 32767, skips the
  // low bits, which repeat with short periods in such a generator.
  auto next = [&state] {
    state = state * 1103515245U + 12345U;
    return (state >> 16) & 0x7FFFU;
  };
  constexpr unsigned kLetters = 26;
  constexpr unsigned kDigits = 10;
  constexpr unsigned kLongestSuffix = 3;
  while (calls.size() < kCalls) {
    // Each draw has its own statement, which fixes their order: JA, 1, two letters XY and /7 give
    // JA1XY/7.
    std::string c = prefixes[next() % std::size(prefixes)];
    c += static_cast<char>('0' + next() % kDigits);
    const unsigned letters = 1 + next() % kLongestSuffix;
    for (unsigned k = 0; k < letters; ++k) c += static_cast<char>('A' + next() % kLetters);
    c += tails[next() % std::size(tails)];
    calls.push_back(c);
  }
  return calls;
}

void BM_ReadCountryFileOnce(benchmark::State& state) {
  const std::string path = country_file_path();
  for (auto _ : state) {
    std::size_t bytes = 0;
    rbear::data::FileError error;
    if (!rbear::data::read_lines(
            path.c_str(), [&bytes](std::string_view line) { bytes += line.size(); }, error)) {
      state.SkipWithError((path + ": " + error.reason).c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadCountryFileOnce)->Unit(benchmark::kMillisecond);

void BM_ReadAndIndexCountryFile(benchmark::State& state) {
  const std::string path = country_file_path();
  for (auto _ : state) {
    // A fresh object per pass makes every load start from nothing; its destruction is timed too.
    rbear::data::CountryFile file;
    std::string reason;
    if (!file.load(path, reason)) {
      state.SkipWithError((path + ": " + reason).c_str());
      return;
    }
    benchmark::DoNotOptimize(file.prefix_count());
  }
}
BENCHMARK(BM_ReadAndIndexCountryFile)->Unit(benchmark::kMillisecond);

void BM_Lookup100000Calls(benchmark::State& state) {
  const std::string path = country_file_path();
  rbear::data::CountryFile file;
  std::string reason;
  if (!file.load(path, reason)) {
    state.SkipWithError((path + ": " + reason).c_str());
    return;
  }
  const std::vector<std::string> calls = sample_calls();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const std::string& call : calls) found += file.lookup(call).place ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  // The total covers all passes: 270,000 found in 3 passes shows as 90,000.
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Lookup100000Calls)->Unit(benchmark::kMillisecond);

}  // namespace
