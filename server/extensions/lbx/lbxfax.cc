// Until the coder lands no image is coded: every encoding "does not fit",
// so images go uncompressed, and no coded image is accepted.
#include "extensions/lbx/lbxfax.h"

int LbxImageEncodeFaxG42D(unsigned char*, unsigned char*, int, int, int, int, Bool, int* outlen) {
    *outlen = 0;
    return 3;
}

int LbxImageDecodeFaxG42D(unsigned char*, unsigned char*, int, int, int, Bool) {
    return 0;
}
