/*
 * Builds, grows and frees a list of font names kept in two parallel arrays, one of lengths and one
 * of strings. The list owns a terminated copy of each name added, until FreeFontNames releases
 * them all.
 */
#include <cstring>

#include "base/xalloc.h"
#include "fontutil/font.h"

FontNames* MakeFontNamesRecord(unsigned int size) {
    auto* names = static_cast<FontNames*>(Xcalloc(sizeof(FontNames)));
    if (!names) return nullptr;
    if (size != 0) {
        names->length = XallocArray<int>(size);
        names->names = XallocArray<char*>(size);
        if (!names->length || !names->names) {
            Xfree(names->length);
            Xfree(names->names);
            Xfree(names);
            return nullptr;
        }
    }
    names->size = static_cast<int>(size);
    return names;
}

int AddFontNamesName(FontNames* names, const char* name, int length) {
    if (length < 0) return FONT_BAD_NAME;
    // A full list doubles, starting at 8 slots when it was made with size 0.
    if (names->nnames == names->size) {
        // Doubling a larger size would overflow an int; 0x3fffffff itself still gives 0x7ffffffe.
        if (names->size > 0x3fffffff) return FONT_ALLOC_ERROR;
        int size = names->size ? names->size * 2 : 8;
        int* lengths = XreallocArray(names->length, static_cast<unsigned long>(size));
        if (!lengths) return FONT_ALLOC_ERROR;
        names->length = lengths;
        char** list = XreallocArray(names->names, static_cast<unsigned long>(size));
        // The size field still has its old value here, so the longer length array is merely spare
        // room and a later add can grow both again.
        if (!list) return FONT_ALLOC_ERROR;
        names->names = list;
        names->size = size;
    }
    auto* copy = static_cast<char*>(Xalloc(static_cast<unsigned long>(length) + 1));
    if (!copy) return FONT_ALLOC_ERROR;
    std::memcpy(copy, name, static_cast<size_t>(length));
    copy[length] = '\0';
    names->length[names->nnames] = length;
    names->names[names->nnames] = copy;
    names->nnames++;
    return FONT_SUCCESS;
}

void FreeFontNames(FontNames* names) {
    if (!names) return;
    for (int i = 0; i < names->nnames; i++)
        Xfree(names->names[i]);
    Xfree(names->names);
    Xfree(names->length);
    Xfree(names);
}
