# The station list update as a user might write it in a few minutes: the
# range and bearing formula and the fixed columns, nothing else (no field
# checks: every latitude and longitude is taken as a number).
#
#   mawk -f bench/lean.awk kpl1.txt kpl2.txt > updated
BEGIN { RS = "\r\n|\r|\n"; PI = atan2(0, -1); R0 = PI / 180 }
function acs(x) {
    if (x == 1) return 0
    if (x == -1) return PI
    return 1.5708 - atan2(x / sqrt(1 - x * x), 1)
}
NR == FNR { if (FNR == 1) { l1 = substr($0, 1, 5) * R0; w1 = substr($0, 6, 6) * R0 }; next }
{
    l2 = substr($0, 21, 5) * R0; w2 = substr($0, 26, 6) * R0
    r1 = sin(l1) * sin(l2) + (cos(l1) * cos(l2)) * cos(w2 - w1)
    if (r1 < -1) r1 = -1
    if (r1 > 1) r1 = 1
    r2 = acs(r1)
    c1 = (sin(l2) - sin(l1) * r1) / (cos(l1) * sin(r2))
    b = (c1 > 1 ? 0 : c1 < -1 ? PI : acs(c1)) * 180 / PI
    if (sin(w1 - w2) < 0) b = 360 - b
    printf "%-31s%3.0f%5.0f\r\n", substr($0, 1, 31), b, r2 * 180 / PI * 69.041
}
