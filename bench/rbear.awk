# rbear's station list update in awk, for the benchmark's comparison with
# the tool a user might pick instead: the same field rules, the same range
# and bearing formula (the arccosine with 1.5708, the clamps, the mirror
# step) and the same line layout.
#
#   mawk -f bench/rbear.awk kpl1.txt kpl2.txt > updated
#
# The home line is the first line of the first file; every line of the
# second file is written updated, with CR LF, to standard output. Lines end
# at CR LF, LF or CR. Not done here: Ctrl-Z as the end of the data and the
# 255-character limit of a line (the benchmark's lists have neither).

BEGIN {
    RS = "\r\n|\r|\n"
    PI = atan2(0, -1)
    R0 = PI / 180
    MINI = 2 ^ -128      # smaller magnitudes convert to 0
    HOME_READ = 0
    PLAIN = "^ *[-+]?([0-9]+[.]?[0-9]*|[.][0-9]*)$"
    NUMBER = "^ *[-+]?([0-9]+[.]?[0-9]*|[.][0-9]*)([Ee][-+]?([0-9]+|[$][0-9A-Fa-f]+))?$"
}

# The field conversion: the value of a number field; ERR is 0 when the text
# converted, 1 otherwise (the position is not needed here).
function text_to_real(text,    v) {
    # Blanks, a sign, digits with a point: within a field of at most six
    # characters no limit applies, and awk's own conversion gives the value.
    if (text ~ PLAIN) {
        ERR = 0
        v = text + 0
        return v == 0 ? 0 : v  # never a negative zero
    }
    return text_to_real_exponent(text)
}

# The same for a number with an exponent, with the limits of the exponent
# (-63 to 63), of the scale (at most 38), of the magnitude (below 2^127 by
# the log2 rule) and the flush of magnitudes below 2^-128.
function text_to_real_exponent(text,    t, sign, mant, expo, e, neg_e, k, c, m, f, s, p, v, l2m, l2p) {
    ERR = 1
    if (text !~ NUMBER) return 0
    t = text
    sub(/^ +/, "", t)
    sign = 1
    c = substr(t, 1, 1)
    if (c == "-" || c == "+") {
        if (c == "-") sign = -1
        t = substr(t, 2)
    }
    e = 0
    k = index(t, "E"); if (k == 0) k = index(t, "e")
    mant = t
    if (k > 0) {
        mant = substr(t, 1, k - 1)
        expo = substr(t, k + 1)
        neg_e = 0
        c = substr(expo, 1, 1)
        if (c == "-" || c == "+") {
            if (c == "-") neg_e = 1
            expo = substr(expo, 2)
        }
        if (substr(expo, 1, 1) == "$") {
            for (p = 2; p <= length(expo); p++) {
                e = e * 16 + index("0123456789ABCDEF", toupper(substr(expo, p, 1))) - 1
                if (e > 64) e = 64
            }
        } else {
            for (p = 1; p <= length(expo); p++) {
                e = e * 10 + substr(expo, p, 1)
                if (e > 64) e = 64
            }
        }
        if (e > 63) return 0
        if (neg_e) e = -e
    }
    # M and its scale s: every digit, the point taken out.
    k = index(mant, ".")
    f = k > 0 ? length(mant) - k : 0
    m = mant
    if (k > 0) m = substr(mant, 1, k - 1) substr(mant, k + 1)
    s = e - f
    if (s > 38) return 0
    sub(/^0+/, "", m)
    if (m == "") { ERR = 0; return 0 }
    if (s >= 0) {
        # floor(log2 M) + floor(log2 10^s) of 126 or more fails.
        v = m + 0; l2m = -1; while (v >= 1) { v = v / 2; l2m++ }
        v = 10 ^ s; l2p = -1; while (v >= 1) { v = v / 2; l2p++ }
        if (l2m + l2p >= 126) return 0
    }
    v = (m "e" s) + 0
    if (v < MINI) v = 0
    ERR = 0
    return sign * v
}

function acs(x) {
    if (x == 1) return 0
    if (x == -1) return PI
    return 1.5708 - atan2(x / sqrt(1 - x * x), 1)
}

# Range (RNG) and bearing (BRG) from home (l1, w1) to the station (l2, w2),
# radians, west positive.
function calc(l1, w1, l2, w2,    r1, r2, dv, c1, b0, b1) {
    r1 = sin(l1) * sin(l2) + (cos(l1) * cos(l2)) * cos(w2 - w1)
    if (r1 < -1) r1 = -1
    if (r1 > 1) r1 = 1
    r2 = acs(r1)
    RNG = ((r2 * 180) / PI) * 69.041
    dv = cos(l1) * sin(r2)
    if (dv == 0) { BRG = 0; return }
    c1 = (sin(l2) - sin(l1) * r1) / dv
    if (c1 > 1) b0 = 0
    else if (c1 < -1) b0 = PI
    else b0 = acs(c1)
    b1 = (b0 * 180) / PI
    if (sin(w1 - w2) < 0) b1 = 360 - b1
    BRG = b1
}

FNR == NR {
    if (!HOME_READ) {
        MYLAT = text_to_real(substr($0, 1, 5))
        if (ERR) { print "invalid home latitude" > "/dev/stderr"; exit 1 }
        MYLON = text_to_real(substr($0, 6, 6))
        if (ERR) { print "invalid home longitude" > "/dev/stderr"; exit 1 }
        HOME_READ = 1
    }
    next
}

{
    lat = text_to_real(substr($0, 21, 5)); skip = ERR
    lon = text_to_real(substr($0, 26, 6)); if (ERR) skip = 1
    if (skip) {
        printf "%-31s        \r\n", substr($0, 1, 31)
    } else {
        calc(MYLAT * R0, MYLON * R0, lat * R0, lon * R0)
        printf "%-31s%3.0f%5.0f\r\n", substr($0, 1, 31), BRG, RNG
    }
}
