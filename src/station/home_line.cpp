// The home line's two fields.
#include "station/home_line.h"

#include "station/fields.h"
#include "text/pstring.h"

namespace rbear {

// Cuts both fixed-column fields, then converts each independently, so a failed latitude still
// leaves the longitude converted.
HomeLine parse_home_line(std::string_view line) {
  HomeLine home;
  home.lat_text = COPY(line, kHomeLatStart, kHomeLatWidth);
  home.lon_text = COPY(line, kHomeLonStart, kHomeLonWidth);
  // A blank after the number fails: "45.5 " gives code 5, " 45.5" converts.
  home.lat = TEXT_TO_REAL(home.lat_text);
  home.lon = TEXT_TO_REAL(home.lon_text);
  return home;
}

}  // namespace rbear
