// Neutral stand-ins for the core's side of the font library: the element-type
// table and the call-backs the element types make.  The font front end
// replaces this file.
#include "fonts/util/font.h"
#include "os/xalloc.h"

FpeFunctions* fpe_functions = nullptr;
int num_fpe_types = 0;

int RegisterFPEFunctions(
    Bool (*name_check)(const char*), int (*init_fpe)(FontPathElement*),
    void (*free_fpe)(FontPathElement*), int (*reset_fpe)(FontPathElement*),
    decltype(FpeFunctions::open_font) open_font, decltype(FpeFunctions::close_font) close_font,
    decltype(FpeFunctions::list_fonts) list_fonts,
    decltype(FpeFunctions::start_list_fonts_with_info) start_list_fonts_with_info,
    decltype(FpeFunctions::list_next_font_with_info) list_next_font_with_info,
    decltype(FpeFunctions::wakeup_fpe) wakeup_fpe, decltype(FpeFunctions::client_died) client_died,
    decltype(FpeFunctions::load_glyphs) load_glyphs,
    decltype(FpeFunctions::start_list_fonts_and_aliases) start_list_fonts_and_aliases,
    decltype(FpeFunctions::list_next_font_or_alias) list_next_font_or_alias,
    decltype(FpeFunctions::set_path_hook) set_path_hook) {
    auto* table = XreallocArray(fpe_functions, static_cast<unsigned long>(num_fpe_types) + 1);
    if (!table) return -1;
    fpe_functions = table;
    FpeFunctions& f = fpe_functions[num_fpe_types];
    f.name_check = name_check;
    f.init_fpe = init_fpe;
    f.reset_fpe = reset_fpe;
    f.free_fpe = free_fpe;
    f.open_font = open_font;
    f.close_font = close_font;
    f.list_fonts = list_fonts;
    f.start_list_fonts_and_aliases = start_list_fonts_and_aliases;
    f.list_next_font_or_alias = list_next_font_or_alias;
    f.start_list_fonts_with_info = start_list_fonts_with_info;
    f.list_next_font_with_info = list_next_font_with_info;
    f.wakeup_fpe = wakeup_fpe;
    f.client_died = client_died;
    f.load_glyphs = load_glyphs;
    f.set_path_hook = set_path_hook;
    return num_fpe_types++;
}

// No font-server wakeup list yet: nothing can be queued on it.
int init_fs_handlers(FontPathElement*, BlockHandlerProcPtr) {
    return FONT_ALLOC_ERROR;
}
void remove_fs_handlers(FontPathElement*, BlockHandlerProcPtr, Bool) {}

// No resource table yet: font-server fonts cannot be stored under IDs.
XID GetNewFontClientID() {
    return None;
}
int StoreFontClientFont(Font*, XID) {
    return FALSE;
}
Font* find_old_font(XID) {
    return nullptr;
}
void DeleteFontClientID(XID) {}
int client_auth_generation(Client*) {
    return 0;
}

// No screens to measure yet: no resolutions to offer.
FontResolution* GetClientResolutions(int* num) {
    *num = 0;
    return nullptr;
}
int GetDefaultPointSize() {
    return 120;
}

// Without a print extension every client is a bitmap client and none prints.
// Weak so that the extension registry's own definitions take over.
__attribute__((weak)) Bool XpClientIsBitmapClient(Client*) {
    return TRUE;
}
__attribute__((weak)) Bool XpClientIsPrintClient(Client*, FontPathElement*) {
    return FALSE;
}

