// Per-call cost of the field conversion, the number formatting, the range
// and bearing computation, the updated line, and the station record
// update's whole work on one line without I/O.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "station/fields.h"
#include "station/geometry.h"
#include "station/update.h"
#include "text/number_text.h"

#include "support/fixture_data.h"

namespace {

using rbear::testing::kBadLatitude;
using rbear::testing::kEast;
using rbear::testing::kStationExamples;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Field texts as they appear in station lines, and a few rarer forms.
constexpr std::array<std::string_view, 8> kFieldTexts = {"51.50", "  0.12", "34.05", "118.25",
                                                         "-36.9", "-174.8", "1E$A",  "40.7 "};

void BM_TextToReal(benchmark::State& state) {
  std::size_t k = 0;
  for (auto _ : state) {
    const rbear::Conversion c = rbear::TEXT_TO_REAL(kFieldTexts[k]);
    benchmark::DoNotOptimize(c);
    k = (k + 1) % kFieldTexts.size();
  }
}
BENCHMARK(BM_TextToReal);

void BM_TextToRealLongDigits(benchmark::State& state) {
  const std::string_view text = "3.14159265358979323846264338327950288419716939937510E-20";
  for (auto _ : state) {
    const rbear::Conversion c = rbear::TEXT_TO_REAL(text);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_TextToRealLongDigits);

// The worked examples' ranges and bearings before rounding, and the
// antipode's range.
const std::vector<double> kValues = [] {
  std::vector<double> values;
  for (const rbear::testing::StationExample& e : kStationExamples) {
    values.push_back(e.range);
    values.push_back(e.bearing);
  }
  values.push_back(rbear::kAntipodeMiles);
  return values;
}();

void BM_RealToText(benchmark::State& state) {
  std::size_t k = 0;
  for (auto _ : state) {
    const rbear::PString<5> text = rbear::REAL_TO_TEXT<5>(kValues[k], 5, 5);
    benchmark::DoNotOptimize(text);
    k = (k + 1) % kValues.size();
  }
}
BENCHMARK(BM_RealToText);

struct Position {
  double lat;
  double lon;
};
// The worked examples' stations, degrees, converted from their fields.
const std::vector<Position> kStations = [] {
  std::vector<Position> positions;
  for (const rbear::testing::StationExample& e : kStationExamples) {
    const std::string_view line = e.station;
    positions.push_back(
        {rbear::TEXT_TO_REAL(line.substr(rbear::kLatStart - 1, rbear::kLatWidth)).value,
         rbear::TEXT_TO_REAL(line.substr(rbear::kLonStart - 1, rbear::kLonWidth)).value});
  }
  return positions;
}();

void BM_Calc(benchmark::State& state) {
  const double l1 = 40.70 * kRadiansPerDegree;
  const double w1 = 74.00 * kRadiansPerDegree;
  std::size_t k = 0;
  for (auto _ : state) {
    double range = 0.0;
    double bearing = 0.0;
    rbear::CALC(l1, w1, kStations[k].lat * kRadiansPerDegree, kStations[k].lon * kRadiansPerDegree,
                range, bearing);
    benchmark::DoNotOptimize(range);
    benchmark::DoNotOptimize(bearing);
    k = (k + 1) % kStations.size();
  }
}
BENCHMARK(BM_Calc);

void BM_BuildUpdatedLine(benchmark::State& state) {
  const std::string station = std::string(kEast.updated) + " OLD NOTE";
  char out[rbear::kUpdatedLineLength];
  for (auto _ : state) {
    rbear::build_updated_line(station, {"360", "12427"}, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildUpdatedLine);

// The update of one station line (update_station_line): both fields
// converted, range and bearing computed from the home position and
// formatted, the updated line built. The argument picks the line: east of
// home, west of home (mirror step), a line after an earlier run (columns 32
// onward rebuilt), and one that does not convert.
const std::array<std::string, 4> kStationLines = {
    kStationExamples[0].station, kStationExamples[1].station,
    std::string(kEast.updated) + " OLD NOTE", kBadLatitude.station};

void BM_UpdateStationLine(benchmark::State& state) {
  const rbear::HomePosition home{rbear::testing::kHomeLatitude, rbear::testing::kHomeLongitude};
  const std::string_view line = kStationLines[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    const rbear::StationUpdate update = rbear::update_station_line(home, line);
    benchmark::DoNotOptimize(update);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateStationLine)->DenseRange(0, kStationLines.size() - 1);

}  // namespace
