/*
 * Creates and destroys font records and manages their private slots, which are reached by indexes
 * handed out from one global counter. The slot array grows on first use of a higher index, and
 * maxPrivate is the highest index it holds.
 */
#include <cstring>

#include "base/xalloc.h"
#include "fontutil/font.h"

namespace {
int fontPrivateIndex = 0;
}

int AllocateFontPrivateIndex() {
    return fontPrivateIndex++;
}

void ResetFontPrivateIndex() {
    fontPrivateIndex = 0;
}

Bool _FontSetNewPrivate(Font* font, int index, pointer value) {
    if (index < 0) return FALSE;
    if (index > font->maxPrivate) {
        pointer* privates = XreallocArray(font->devPrivates, static_cast<unsigned long>(index) + 1);
        if (!privates) return FALSE;
        // Skipped slots must read as null: setting index 2 on a new font clears 0 to 2 first.
        for (int i = font->maxPrivate + 1; i <= index; i++)
            privates[i] = nullptr;
        font->devPrivates = privates;
        font->maxPrivate = index;
    }
    font->devPrivates[index] = value;
    return TRUE;
}

Font* CreateFontRec() {
    auto* font = static_cast<Font*>(Xcalloc(sizeof(Font)));
    // Index 0 is a valid slot, so -1 stands for no slots.
    if (font) font->maxPrivate = -1;
    return font;
}

void DestroyFontRec(Font* font) {
    if (!font) return;
    Xfree(font->info.props);
    Xfree(font->info.isStringProp);
    // Frees the slot array but not what its pointers refer to.
    Xfree(font->devPrivates);
    Xfree(font);
}
