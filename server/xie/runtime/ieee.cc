// ConvertIEEEtoNative.
#include "xie/runtime/ieee.h"

double ConvertIEEEtoNative(CARD32 bits) {
    if ((bits & 0x7fffffffu) == 0) return 0.0;
    double s = (bits & 0x80000000u) ? -1.0 : 1.0;
    int e = static_cast<int>((bits >> 23) & 0xff);
    double m = static_cast<double>(bits & 0x7fffffu);
    // Bits 0x40400000 give e 128, m 0x400000 and scale 2, so the result is 2 + 2 * 0.5 = 3.
    double scale = s * std::pow(2.0, e - 127);
    return scale + scale * m * std::pow(2.0, -23);
}
