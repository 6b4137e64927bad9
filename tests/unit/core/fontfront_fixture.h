// The font front end over the real element types and the shipped fonts,
// plus "wrap:" elements that stand for a font server: they serve a local
// directory but can be told to answer FONT_SUSPENDED first.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "core/font/dixfonts.h"
#include "core/resource/dixutils.h"
#include "core/resource/resource.h"
#include "support/test_screen.h"
#include "unit/fonts/fontfixture.h"

// Adds a second font path element type whose functions mostly pass their calls to the local type,
// using an inner element kept in privateData. Counters in the global wrap make chosen calls answer
// FONT_SUSPENDED before they get that far, and wrap also tallies what was called; wire holds the
// recorded output. FontFrontFixture clears both globals, starts the font code and then registers
// the type, so each test begins with fresh counters. SetPath, Path and Open drive the font front
// end, and AliasDir writes a small font directory for alias tests.
void FreeFPE(FontPathElement* fpe);

namespace fontfront {

// What the closures sent, recorded by the test doubles of the output path.
struct SentError {
    Client* client;
    unsigned major;
    unsigned minor;
    XID resource;
    int code;
};
struct Wire {
    std::vector<std::pair<Client*, std::string>> writes;
    std::vector<SentError> errors;
    // Joins one client's writes in the order they were made and skips those of others, so a reply
    // sent in several pieces can be checked as one string.
    std::string BytesFor(Client* c) const {
        std::string all;
        for (const auto& w : writes)
            if (w.first == c) all += w.second;
        return all;
    }
};
// An inline variable is one object for the whole program, so the code that records output and the
// tests that read it share it.
inline Wire wire;

// Behaviour of the wrap: element type.
struct WrapControl {
    int suspendOpens = 0; // open_font answers FONT_SUSPENDED this many times
    // Used up by WrapStartList and WrapStartInfo alike, whichever is called first.
    int suspendListStarts = 0;
    // Likewise shared by WrapListNext and WrapNextInfo.
    int suspendListNexts = 0;
    int suspendGlyphs = 0;
    // Read by WrapListNext alone. With 2, two calls go through to the local type and the third
    // fails; suspended answers are not counted, and -1 never fails.
    int failListNextsAfter = -1; // that many answers, then FONT_ALLOC_ERROR
    // Counts opens passed on to the local type, whether or not they succeed; suspended ones are
    // left out.
    int opens = 0;
    // Counts suspended calls too, unlike opens.
    int loadGlyphCalls = 0;
    std::vector<std::pair<Client*, FontPathElement*>> died;
    int pathHooks = 0;
    int wakeups = 0;
};
inline WrapControl wrap;
// Index of the local type in fpe_functions. It is -1 until SetUp runs, so Local() must not be used
// before then.
inline int localType = -1;

inline FontPathElement* Inner(FontPathElement* fpe) {
    return static_cast<FontPathElement*>(fpe->privateData);
}
inline const FpeFunctions& Local() {
    return fpe_functions[localType];
}

inline Bool WrapNameCheck(const char* name) {
    return std::strncmp(name, "wrap:", 5) == 0;
}
// Builds the inner element from the name after the prefix: "wrap:/a/" gives an inner name of "/a/"
// with name_length 3. The copy includes the terminator, which name_length leaves out.
inline int WrapInit(FontPathElement* fpe) {
    auto* inner = static_cast<FontPathElement*>(Xcalloc(sizeof(FontPathElement)));
    std::size_t len = std::strlen(fpe->name + 5);
    inner->name = static_cast<char*>(Xalloc(len + 1));
    std::memcpy(inner->name, fpe->name + 5, len + 1);
    inner->name_length = static_cast<int>(len);
    inner->type = localType;
    inner->refcount = 1;
    int rc = Local().init_fpe(inner);
    // privateData is not set yet, so a failed inner element has to be released here.
    if (rc != FONT_SUCCESS) {
        Xfree(inner->name);
        Xfree(inner);
        return rc;
    }
    fpe->privateData = inner;
    return FONT_SUCCESS;
}
inline int WrapReset(FontPathElement*) {
    return FONT_SUCCESS;
}
// Gives up the one reference WrapInit created.
inline void WrapFree(FontPathElement* fpe) {
    FreeFPE(Inner(fpe));
}
inline int WrapOpen(Client* client, FontPathElement* fpe, Mask flags, const char* name, int len,
                    CARD32 format, CARD32 fmask, XID id, Font** pFont, char** alias,
                    Font* noncachable) {
    // Suspends before counting or touching the local type, so the caller's retry is the first open
    // the local type sees.
    if (wrap.suspendOpens > 0) {
        wrap.suspendOpens--;
        return FONT_SUSPENDED;
    }
    wrap.opens++;
    int rc = Local().open_font(client, Inner(fpe), flags, name, len, format, fmask, id, pFont,
                               alias, noncachable);
    if (rc == FONT_SUCCESS) (*pFont)->fpe = fpe; // its glyphs come through this element
    return rc;
}
inline void WrapClose(FontPathElement* fpe, Font* font) {
    Local().close_font(Inner(fpe), font);
}
inline int WrapListFonts(Client* client, FontPathElement* fpe, const char* pat, int len, int max,
                         FontNames* names) {
    return Local().list_fonts(client, Inner(fpe), pat, len, max, names);
}
inline int WrapStartList(Client* client, FontPathElement* fpe, const char* pat, int len, int max,
                         pointer* priv) {
    // Nothing has been started and priv is untouched at this point, so the start itself must be
    // called again.
    if (wrap.suspendListStarts > 0) {
        wrap.suspendListStarts--;
        return FONT_SUSPENDED;
    }
    return Local().start_list_fonts_and_aliases(client, Inner(fpe), pat, len, max, priv);
}
inline int WrapListNext(Client* client, FontPathElement* fpe, char** name, int* namelen,
                        char** resolved, int* resolvedlen, pointer priv) {
    if (wrap.suspendListNexts > 0) {
        wrap.suspendListNexts--;
        return FONT_SUSPENDED;
    }
    if (wrap.failListNextsAfter == 0) {
        // Ends as a listing that ran out of memory: it frees itself.
        int rc;
        // Runs the local listing to its end so that it releases its private state; the names it
        // yields on the way are dropped.
        do
            rc = Local().list_next_font_or_alias(client, Inner(fpe), name, namelen, resolved,
                                                 resolvedlen, priv);
        while (rc == FONT_SUCCESS || rc == FONT_NAME_ALIAS);
        return FONT_ALLOC_ERROR;
    }
    // Only positive counts go down, so -1 stays -1 and the failure stays switched off.
    if (wrap.failListNextsAfter > 0) wrap.failListNextsAfter--;
    return Local().list_next_font_or_alias(client, Inner(fpe), name, namelen, resolved, resolvedlen,
                                           priv);
}
inline int WrapStartInfo(Client* client, FontPathElement* fpe, const char* pat, int len, int max,
                         pointer* priv) {
    if (wrap.suspendListStarts > 0) {
        wrap.suspendListStarts--;
        return FONT_SUSPENDED;
    }
    return Local().start_list_fonts_with_info(client, Inner(fpe), pat, len, max, priv);
}
inline int WrapNextInfo(Client* client, FontPathElement* fpe, char** name, int* namelen,
                        FontInfo** info, int* numFonts, pointer priv) {
    if (wrap.suspendListNexts > 0) {
        wrap.suspendListNexts--;
        return FONT_SUSPENDED;
    }
    return Local().list_next_font_with_info(client, Inner(fpe), name, namelen, info, numFonts,
                                            priv);
}
inline int WrapWakeup(FontPathElement*, unsigned long*) {
    wrap.wakeups++;
    return FONT_SUCCESS;
}
// Records the pair and does not tell the local type.
inline void WrapClientDied(Client* client, FontPathElement* fpe) {
    wrap.died.emplace_back(client, fpe);
}
// Loads nothing and does not ask the local type; it is there to count calls and to suspend them.
inline int WrapLoadGlyphs(Client*, Font*, Bool, unsigned, int, const unsigned char*) {
    wrap.loadGlyphCalls++;
    if (wrap.suspendGlyphs > 0) {
        wrap.suspendGlyphs--;
        return FONT_SUSPENDED;
    }
    return FONT_SUCCESS;
}
inline void WrapPathHook() {
    wrap.pathHooks++;
}

// Counted strings of a font path.
inline std::string Counted(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        // One length byte precedes each name, so "ab" becomes the three bytes 2, 'a', 'b'. A name
        // must therefore be at most 255 bytes long.
        out += static_cast<char>(n.size());
        out += n;
    }
    return out;
}

inline const char* MiscDir = "/Corvane/lib/X11/fonts/misc/";
inline const char* FixedName = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

class FontFrontFixture : public tsupport::TestScreenFixture {
  protected:
    void SetUp() override {
        TestScreenFixture::SetUp();
        wire = Wire{};
        wrap = WrapControl{};
        // Video screens only: the plain local and font-server types.
        screenInfo.numVideoScreens = screenInfo.numScreens;
        InitFonts();
        localType = 0;
        // Confirms that type 0 is the one that accepts plain directories, since the wrapper passes
        // everything to it.
        ASSERT_TRUE(fpe_functions[localType].name_check(MiscDir));
        // WrapStartInfo and WrapStartList have the same signature, so exchanging them would still
        // compile. The with-info pair goes before the wakeup function, the names-and-aliases pair
        // after the glyph loader.
        wrapType = RegisterFPEFunctions(WrapNameCheck, WrapInit, WrapFree, WrapReset, WrapOpen,
                                        WrapClose, WrapListFonts, WrapStartInfo, WrapNextInfo,
                                        WrapWakeup, WrapClientDied, WrapLoadGlyphs, WrapStartList,
                                        WrapListNext, WrapPathHook);
        ASSERT_GE(wrapType, 0);
    }
    void TearDown() override {
        // Resources go first, so that fonts held by clients are closed before the font code is
        // taken down.
        FreeAllResources();
        FreeFonts();
        EXPECT_EQ(defaultFont, nullptr);
        TestScreenFixture::TearDown();
    }

    int SetPath(const std::vector<std::string>& names, int* bad = nullptr) {
        std::string counted = Counted(names);
        // Stays -1 unless SetFontPath reports the position of a bad element.
        int index = -1;
        int rc = SetFontPath(serverClient, static_cast<int>(names.size()),
                             reinterpret_cast<const unsigned char*>(counted.data()), &index);
        if (bad) *bad = index;
        return rc;
    }
    // Undoes the encoding of Counted. The bytes are read as unsigned, so lengths above 127 come
    // out right.
    std::vector<std::string> Path() {
        int count = 0, length = 0;
        const unsigned char* p = GetFontPath(&count, &length);
        std::vector<std::string> out;
        for (int i = 0; i < count; i++) {
            out.emplace_back(reinterpret_cast<const char*>(p + 1), *p);
            p += 1 + *p;
        }
        return out;
    }
    // A failed open is recorded without ending the test, and the lookup result is returned
    // regardless, so the caller may get null.
    Font* Open(Client* c, XID id, const std::string& name) {
        EXPECT_EQ(OpenFont(c, id, 0, static_cast<unsigned>(name.size()), name.data()), Success);
        return static_cast<Font*>(LookupIDByType(id, RT_FONT));
    }

    int wrapType = -1;
};

// A font directory of our own below X11ROOT: the tiny fixture font, an
// alias chain of a given length (that many aliases to follow) and a few odd aliases.
struct AliasDir {
    // X11ROOT must be set before an AliasDir is made; its value is used here and again in Name().
    fontfixture::TempDir dir{std::getenv("X11ROOT")};
    explicit AliasDir(int chainLength = 19) {
        fontfixture::Spit(dir / "tiny.bdf", fontfixture::TinyBdf());
        // The first line is the number of entries; each entry pairs a file with its font name.
        fontfixture::Spit(dir / "fonts.dir",
                          "1\ntiny.bdf -test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1\n");
        // "twice" needs two steps to reach the font, while "nowhere" leads to a name that
        // fonts.dir does not list.
        std::string aliases = "tiny -test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1\n"
                              "twice tiny\n"
                              "nowhere -test-absent-medium-r-normal--1-10-75-75-p-10-iso8859-1\n";
        // With the default 19, the loop writes chain1 to chain18, each pointing at the next, and
        // chain19 below points at the font. That makes 19 aliases to follow from chain1. A length
        // of 1 skips the loop.
        for (int i = 1; i < chainLength; i++)
            aliases += "chain" + std::to_string(i) + " chain" + std::to_string(i + 1) + "\n";
        aliases += "chain" + std::to_string(chainLength) +
                   " -test-tiny-medium-r-normal--8-80-75-75-p-50-iso8859-1\n";
        fontfixture::Spit(dir / "fonts.alias", aliases);
    }
    // Gives the directory relative to X11ROOT between slashes: with a root of /r, /r/x becomes
    // "/x/".
    std::string Name() const {
        return "/" + std::filesystem::relative(dir.path(), std::getenv("X11ROOT")).string() + "/";
    }
};

} // namespace fontfront
