// The display layer's state, here below the OS/2 layer, whose threads
// write it, and the acceleration layer, which reads it.
#include "hw/corvane/records/cvnRecords.h"

CvnInfoRec cvnInfo = {};
int cvnVerbose = 1;
Bool cvnVTSema = FALSE;
// The colour weights, read by the acceleration layer's screen set-up too.
CvnWeight cvnweight = {0, 0, 0};
