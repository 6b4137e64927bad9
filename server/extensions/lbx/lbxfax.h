// The "XC-FaxG42D" bitmap coder's entry points.
#pragma once

#include "base/misc.h"

// 0 on success with *outlen bytes written, 2 when no reference line could
// be had, 3 when the code does not fit in outspace.
int LbxImageEncodeFaxG42D(unsigned char* in, unsigned char* out, int outspace, int inbytes,
                          int width, int bytesPerLine, Bool reverse, int* outlen);
// Bytes of image produced, 0 on a decoding error.
int LbxImageDecodeFaxG42D(unsigned char* in, unsigned char* out, int outbytes, int width,
                          int bytesPerLine, Bool reverse);
