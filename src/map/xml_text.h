// Station names as XML text, for the chart (data/xml_text.h).
#pragma once

#include "data/xml_text.h"

namespace rbear::map {

using data::append_xml_text;
using data::shown_characters;
using data::xml_text;

}  // namespace rbear::map
