// The "XC-FaxG42D" bitmap coder's entry points: two-dimensional Group 4
// coding of one-bit images whose bytes hold the leftmost pixel in their
// most significant bit (with reverse, in their least significant bit); 1
// bits are white, the first line's reference line is all white, and the
// code ends with EOFB.
#pragma once

#include "base/misc.h"

// 0 on success with *outlen bytes written, 2 when no working memory could
// be had, 3 when the code does not fit in outspace with a byte to spare.
// The image is left as it was.
int LbxImageEncodeFaxG42D(unsigned char* in, unsigned char* out, int outspace, int inbytes,
                          int width, int bytesPerLine, Bool reverse, int* outlen);
// Decodes inbytes of code into the lines of out; the bytes of image
// produced, 0 when the code is bad, runs out, or memory cannot be had.
int LbxImageDecodeFaxG42D(const unsigned char* in, int inbytes, unsigned char* out, int outbytes,
                          int width, int bytesPerLine, Bool reverse);
