// The one-thread compute floor of rbear's job, for bench/run: the station
// update of every line of the list on one thread, timed alone (the lines
// are read first, with the program's own line reader, outside the timing).
// Prints the seconds it took; with the I/O floor (floor.c) beside it, the
// least a run on one thread can take.
//
//   compute_floor LIST HOME_LAT HOME_LON
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/text_file.h"
#include "platform/files/text_input.h"
#include "station/update.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: compute_floor LIST HOME_LAT HOME_LON\n", stderr);
    return 2;
  }
  rbear::TextFile list;
  rbear::ASSIGN(list, argv[1]);
  rbear::RESET(list);
  if (rbear::IORESULT() != rbear::kIoOk) return 1;
  std::vector<std::string> lines;
  rbear::LineString line;
  while (!rbear::TEXT_EOF(list)) {
    rbear::READLN(list, line);
    lines.emplace_back(line.view());
  }
  if (rbear::IORESULT() != rbear::kIoOk) return 1;
  const rbear::HomePosition home{std::atof(argv[2]), std::atof(argv[3])};
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  unsigned long long sum = 0;  // so that nothing is left out as unused
  for (const std::string& l : lines) {
    const rbear::StationUpdate u = rbear::update_station_line(home, l);
    sum += static_cast<unsigned char>(u.line[33]) + static_cast<unsigned char>(u.line[38]);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  std::printf("%.6f %zu %llu\n", seconds, lines.size(), sum);
  return 0;
}
