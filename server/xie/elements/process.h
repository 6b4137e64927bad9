// Process elements whose inputs are the phototags right after the element
// header.
#pragma once

#include "xie/request/flo.h"

// A definition of `inputs` (1 or 3) sources with the raw element of `words`
// words copied and its phototags swapped for the client; a length other
// than `words` is a Length error, a phototag of 0 a Source error.  Null
// after a flo error.
PEDef* MakeProcessDef(FloDef* flo, CARD16 tag, const xieTypElement* pe, CARD16 words, CARD8 inputs,
                      const DIVector* vec);
