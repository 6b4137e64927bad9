// The loaded-font record, as far as the core's holders of font references
// need it; the font library adds its metrics, operations and privates.
#pragma once

struct Font {
    int refcnt;
};
