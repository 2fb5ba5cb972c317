// A small country file in the CT9 layout of cty.dat, written for the tests
// (not taken from any published file): entity lines with their prefixes and
// exact calls, overrides of every kind, a prefix that is longer than
// another entity's (EH8 against EH), a call-area prefix with its own
// position (W6), an exact call with a portable suffix, and an entity of
// the WAE list alone. Longitudes WEST positive, as the layout has them.
#pragma once

namespace rbear::testing {

inline constexpr char kCountryFixture[] =
    "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\n"
    "    JA,JE,7J,=JA1ZZZ/P(26)<35.00/-139.00>;\n"
    "United States:            05:  08:  NA:   37.60:    91.87:     5.0:  K:\n"
    "    AA,K,N,W,=N2NL/MM(7),\n"
    "    W6(3)[6]<37.00/120.00>;\n"
    "Anguilla:                 08:  11:  NA:   18.23:    63.00:     4.0:  VP2E:\n"
    "    VP2E;\n"
    "Canary Islands:           33:  36:  AF:   28.32:    15.85:     0.0:  EA8:\n"
    "    EA8,EH8;\n"
    "Spain:                    14:  37:  EU:   40.37:     4.88:    -1.0:  EA:\n"
    "    EA,EB,EC,ED,EE,EF,EG,EH;\n"
    "Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:\n"
    "    DA,DB,DC,DD,DE,DF,DG,DH,DI,DJ,DK,DL,DM,DN,DO,DP,DQ,DR,\n"
    "    =DL0XX{AF}~-2.0~;\n"
    "European Turkey:          20:  39:  EU:   41.02:   -28.97:    -2.0:  *TA1:\n"
    "    TA1;\n";

}  // namespace rbear::testing
