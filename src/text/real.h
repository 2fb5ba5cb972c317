// The number type of every angle, distance and converted field.
#pragma once

namespace rbear {

// IEEE 754 binary64: a 53-bit significand, more than the 40 bits (about 12
// significant decimal digits) the computations need.
using Real = double;

}  // namespace rbear
