// The font-server element type.  Names of font servers are recognised so that
// a path naming one is taken for what it is, but no font-server protocol is
// spoken: such an element is a path that cannot be used.
#include <cstring>

#include "fontutil/font.h"

namespace {
Bool fs_name_check(const char* name) {
    return std::strncmp(name, "tcp/", 4) == 0 || std::strncmp(name, "local/", 6) == 0;
}

int fs_init_fpe(FontPathElement*) {
    return FONT_BAD_PATH;
}
int fs_reset_fpe(FontPathElement*) {
    return FONT_PATH_RESET_FAILED;
}
void fs_free_fpe(FontPathElement*) {}

int fs_open_font(Client*, FontPathElement*, Mask, const char*, int, CARD32, CARD32, XID, Font**,
                 char**, Font*) {
    return FONT_BAD_NAME;
}
void fs_close_font(FontPathElement*, Font* font) {
    font->unload_font(font);
}
int fs_list_fonts(Client*, FontPathElement*, const char*, int, int, FontNames*) {
    return FONT_BAD_NAME;
}
int fs_start_list(Client*, FontPathElement*, const char*, int, int, pointer* privatep) {
    *privatep = nullptr;
    return FONT_SUCCESS;
}
int fs_next_font_or_alias(Client*, FontPathElement*, char**, int*, char**, int*, pointer) {
    return FONT_BAD_NAME;
}
int fs_next_font_with_info(Client*, FontPathElement*, char**, int*, FontInfo**, int*, pointer) {
    return FONT_BAD_NAME;
}
int fs_wakeup(FontPathElement*, unsigned long*) {
    return FONT_SUCCESS;
}

// The checking variant offers the same, for bitmap clients only; since it
// offers nothing, it behaves alike.
void Register() {
    RegisterFPEFunctions(fs_name_check, fs_init_fpe, fs_free_fpe, fs_reset_fpe, fs_open_font,
                         fs_close_font, fs_list_fonts, fs_start_list, fs_next_font_with_info,
                         fs_wakeup, nullptr, nullptr, fs_start_list, fs_next_font_or_alias,
                         nullptr);
}
} // namespace

void fs_register_fpe_functions() {
    Register();
}
void check_fs_register_fpe_functions() {
    Register();
}

namespace {
const FpeRegistrar fsRegistrar = {fs_register_fpe_functions, check_fs_register_fpe_functions};
} // namespace

void fs_install_registrar() {
    AddFpeRegistrar(&fsRegistrar);
}
