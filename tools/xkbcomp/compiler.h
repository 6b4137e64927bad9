// The keymap compiler: keymap source, read from a root directory that it
// never leaves, compiled into a keyboard description.  Each component is
// collected into its own record first (so that includes can merge into it)
// and turned into the description at the end.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan.h"
#include "xkb/xkbfile.h"
#include "xkb/xkbgeom.h"
#include "xkb/xkbsrv.h"
#include "xkb/xkbstr.h"

namespace xkbcomp {

// How a definition meets one that is already there.
enum class Merge { Override, Augment };

// Deepest chain of includes; a cycle ends here.
constexpr int MaxIncludeDepth = 12;

struct ModSpec {
    CARD8 real = 0;
    CARD16 vmods = 0;
};

struct KeycodesInfo {
    std::string name;
    int minimum = -1, maximum = -1;
    std::map<std::string, int> keys; // name -> keycode
    struct Led {
        std::string name;
        bool isVirtual = false;
    };
    std::array<std::optional<Led>, XkbNumIndicators> leds;
    std::vector<std::pair<std::string, std::string>> aliases; // alias, real
};

struct TypeDef {
    std::string name;
    ModSpec mods;
    struct Entry {
        ModSpec mods;
        int level = 0;
        std::optional<ModSpec> preserve;
    };
    std::vector<Entry> entries;
    std::map<int, std::string> levelNames;
};

struct TypesInfo {
    std::string name;
    std::vector<TypeDef> types;
};

struct InterpDef {
    KeySym sym = 0;
    CARD8 match = XkbSI_AnyOfOrNone;
    CARD8 mods = 0xff;
    CARD8 virtualMod = XkbNoModifier;
    CARD8 flags = 0;
    XkbAction action{};
};

struct LedMapDef {
    std::string name;
    XkbIndicatorMap map{};
};

struct CompatInfo {
    std::string name;
    std::vector<InterpDef> interps;
    std::array<std::optional<ModSpec>, XkbNumKbdGroups> groups;
    std::vector<LedMapDef> leds;
};

struct KeyDef {
    std::string name;
    struct Group {
        std::optional<std::string> type;
        std::optional<std::vector<KeySym>> syms;
        std::optional<std::vector<XkbAction>> acts;
    };
    std::array<Group, XkbNumKbdGroups> groups;
    std::optional<bool> repeat;
    std::optional<CARD16> vmods;
    std::optional<CARD8> groupInfo; // out-of-range bits 4-7
    std::optional<XkbBehavior> behavior;
    std::string overlayKey; // an overlay behavior's key, found when building
};

struct SymbolsInfo {
    std::string name;
    std::array<std::optional<std::string>, XkbNumKbdGroups> groupNames;
    std::vector<KeyDef> keys;
    struct ModMapEntry {
        int mod;
        std::string key;           // a key name, or
        std::optional<KeySym> sym; // the key whose first symbol this is
    };
    std::vector<ModMapEntry> modMap;
};

// One compilation.  Reads through Root only.
class Compiler {
  public:
    explicit Compiler(std::string root) : root_(std::move(root)) {}
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Compiles a keymap (or single component) text; `label` names it in
    // messages and map selects its section by name.
    bool CompileText(std::string_view text, std::string_view label, std::string_view map);
    // A keymap file under the root ("keymap/name").
    bool CompileFile(const std::string& relative, std::string_view map);
    // The description of what was compiled; the caller owns it.
    XkbKeyboard* Build(unsigned* definedRtrn);

    const std::string& Error() const { return error_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }

    // Reads a file under the root: relative path, no "..", bounded size.
    bool ReadRootFile(const std::string& relative, std::string* text);

    // Parsing helpers, public for the tests of the value forms.
    bool ParseModMask(const std::vector<Token>& t, size_t* i, size_t end, ModSpec* out);
    bool ParseAction(const std::vector<Token>& t, size_t* i, size_t end, XkbAction* out);
    int VModIndex(const std::string& name, bool create);

    KeycodesInfo keycodes;
    std::string geometryName;
    TypesInfo types;
    CompatInfo compat;
    SymbolsInfo symbols;
    std::array<bool, NumComponentKinds> have{};
    std::array<std::string, XkbNumVirtualMods> vmodNames;
    std::array<std::optional<CARD8>, XkbNumVirtualMods> vmodBindings;

  private:
    bool Fail(const Token& at, const std::string& what);
    bool Fail(const std::string& what);
    bool Keymap(const std::vector<Token>& t, const Section& s);
    bool Component(const std::vector<Token>& t, const Section& s, Merge merge, int depth);
    bool Body(const std::vector<Token>& t, Kind kind, size_t begin, size_t end, Merge merge,
              int depth);
    bool Include(const std::string& list, Kind kind, Merge merge, int depth, const Token& at);
    bool IncludeOne(const std::string& file, const std::string& map, Kind kind, Merge merge,
                    int depth, const Token& at);
    // One statement of each kind; i moves past it.
    bool KeycodesStmt(const std::vector<Token>& t, size_t* i, size_t end, Merge merge);
    bool TypesStmt(const std::vector<Token>& t, size_t* i, size_t end, Merge merge);
    bool CompatStmt(const std::vector<Token>& t, size_t* i, size_t end, Merge merge);
    bool SymbolsStmt(const std::vector<Token>& t, size_t* i, size_t end, Merge merge);
    bool GeometryStmt(const std::vector<Token>& t, size_t* i, size_t end, Merge merge);
    bool VModDecl(const std::vector<Token>& t, size_t* i, size_t end);
    bool KeyBody(const std::vector<Token>& t, size_t* i, size_t end, KeyDef* key);
    bool SymList(const std::vector<Token>& t, size_t* i, size_t end, std::vector<KeySym>* out);
    bool ActList(const std::vector<Token>& t, size_t* i, size_t end, std::vector<XkbAction>* out);
    bool Shape(const std::vector<Token>& t, size_t* i, size_t end);
    bool GeomSection(const std::vector<Token>& t, size_t* i, size_t end);
    bool Doodad(const std::vector<Token>& t, size_t* i, size_t end, XkbGeomSection* section);
    bool Measure(const std::vector<Token>& t, size_t* i, size_t end, int* out);
    bool StringValue(const std::vector<Token>& t, size_t* i, size_t end, std::string* out);
    int ColorIndex(const std::string& spec, const Token& at);
    int ShapeIndex(const std::string& name, const Token& at);
    // The geometry being read, made on first use; Build takes it.
    XkbGeometry* Geometry();
    XkbGeometry* TakeGeometry();
    bool Expect(const std::vector<Token>& t, size_t* i, size_t end, char c);
    bool Int(const std::vector<Token>& t, size_t* i, size_t end, long* out);

    std::string root_;
    std::string error_;
    std::vector<std::string> warnings_;
    std::string label_;
    // Interpretation defaults ("interpret.repeat= True;") of the section
    // being read.
    CARD8 interpFlags_ = 0;
    bool interpLevelOne_ = false;
    XkbKeyboard* geomHolder_ = nullptr;
    int baseColor_ = -1, labelColor_ = -1;
};

// A relative path of plain names: no "/" first, no "." or ".." part.
bool SafeRelative(const std::string& path);

// A real modifier's index by its name ("Shift" ... "Mod5"), or -1.
int ModifierIndex(std::string_view name);

// Merges a key definition into the one already there.
void MergeKey(KeyDef* into, const KeyDef& from, Merge merge);

} // namespace xkbcomp
