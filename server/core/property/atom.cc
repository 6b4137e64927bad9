// Atoms.  Names are found through an open-addressed hash index with a
// per-process key, so that no choice of names by clients makes lookups
// deep; atoms are numbered in creation order and never freed singly.
#include "core/property/atom.h"

#include <cstring>
#include <sys/random.h>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "os/os.h"

// Interns names as small numbers using two tables: nodeTable leads from atom to name, atomIndex
// from a name's hash to its atom. Intern does the lookups and the additions, and grows either
// table before it commits a new atom. InitAtoms must run first; it empties both tables and enters
// the predefined names, which have to receive their fixed numbers. FreeAllAtoms ends a generation
// and makes every earlier atom and name pointer stale.
Atom lastAtom;
unsigned tableLength;

namespace {

struct AtomNode {
    const char* name; // NUL-terminated; the predefined ones are not copied
    unsigned length;
    // Kept so that GrowIndex need not hash the names again, and to skip most byte comparisons.
    CARD32 hash;
};

AtomNode* nodeTable; // indexed by atom, entry 0 unused
Atom* atomIndex;     // open addressing over atoms, 0 = empty slot
unsigned indexSize;  // power of two, kept above twice the atom count
std::uint64_t hashKey;

CARD32 HashName(const char* name, unsigned length) {
    std::uint64_t h = hashKey ^ (0x9E3779B97F4A7C15ULL * (length + 1));
    for (unsigned i = 0; i < length; i++) {
        h ^= static_cast<unsigned char>(name[i]);
        h *= 0x100000001B3ULL;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    // The slot is taken from the low bits, so the high half is folded into them last.
    h ^= h >> 32;
    return static_cast<CARD32>(h);
}

// Returns the slot holding the name, or the empty slot where it belongs. The probe ends only
// because the index always keeps empty slots. GrowIndex frees the array, so a slot pointer does
// not outlive it.
Atom* FindSlot(const char* name, unsigned length, CARD32 hash) {
    unsigned mask = indexSize - 1;
    for (unsigned i = hash & mask;; i = (i + 1) & mask) {
        Atom a = atomIndex[i];
        if (a == None) return &atomIndex[i];
        const AtomNode& node = nodeTable[a];
        if (node.hash == hash && node.length == length && std::memcmp(node.name, name, length) == 0)
            return &atomIndex[i];
    }
}

Bool GrowIndex() {
    unsigned size = indexSize ? indexSize * 2 : 256;
    Atom* fresh = XcallocArray<Atom>(size);
    if (!fresh) return FALSE;
    Xfree(atomIndex);
    atomIndex = fresh;
    indexSize = size;
    for (Atom a = 1; a <= lastAtom; a++)
        *FindSlot(nodeTable[a].name, nodeTable[a].length, nodeTable[a].hash) = a;
    return TRUE;
}

Atom Intern(const char* string, unsigned length, Bool makeit, bool constantName) {
    if (!atomIndex) return makeit ? BAD_RESOURCE : None;
    CARD32 hash = HashName(string, length);
    Atom* slot = FindSlot(string, length, hash);
    if (*slot != None) return *slot;
    if (!makeit) return None;

    XPtr<char> copy;
    if (!constantName) {
        copy.reset(static_cast<char*>(Xalloc(static_cast<unsigned long>(length) + 1)));
        if (!copy) return BAD_RESOURCE;
        std::memcpy(copy.get(), string, length);
        copy[length] = '\0';
    }
    if (lastAtom + 1 >= tableLength) {
        AtomNode* grown = XreallocArray(nodeTable, static_cast<unsigned long>(tableLength) * 2);
        if (!grown) return BAD_RESOURCE;
        nodeTable = grown;
        tableLength *= 2;
    }
    // With 256 slots, atom 127 still fits (254 < 256); atom 128 doubles the index first.
    if (2 * (static_cast<unsigned long>(lastAtom) + 1) >= indexSize) {
        if (!GrowIndex()) return BAD_RESOURCE;
        slot = FindSlot(string, length, hash);
    }
    // The table holds the copy from here.
    const char* name = copy ? copy.release() : string;
    // Nothing can fail from here on, so a failed call never uses up a number.
    Atom atom = ++lastAtom;
    nodeTable[atom] = AtomNode{name, length, hash};
    *slot = atom;
    return atom;
}

} // namespace

Atom MakeAtom(const char* string, unsigned length, Bool makeit) {
    return Intern(string, length, makeit, false);
}

const char* NameForAtom(Atom atom) {
    if (atom == None || atom > lastAtom) return nullptr;
    return nodeTable[atom].name;
}

unsigned NameLengthForAtom(Atom atom) {
    if (atom == None || atom > lastAtom) return 0;
    return nodeTable[atom].length;
}

void MakePredeclaredAtoms() {
    for (const PredefinedAtom& p : predefinedAtoms) {
        if (Intern(p.name, static_cast<unsigned>(std::strlen(p.name)), TRUE, true) != p.atom)
            AtomError();
    }
}

void InitAtoms() {
    FreeAllAtoms();
    // Drawn once per process and kept over later generations. GRND_NONBLOCK makes the call fail
    // rather than wait at start-up, and the variable's address then serves as the source.
    if (!hashKey && getrandom(&hashKey, sizeof hashKey, GRND_NONBLOCK) != sizeof hashKey)
        hashKey = reinterpret_cast<std::uintptr_t>(&hashKey) * 0x9E3779B97F4A7C15ULL;
    // Keeps the key non-zero, which the test above reads as already drawn.
    hashKey |= 1;
    tableLength = 100;
    nodeTable = XcallocArray<AtomNode>(tableLength);
    if (!nodeTable || !GrowIndex()) AtomError();
    MakePredeclaredAtoms();
    if (lastAtom != XA_LAST_PREDEFINED) AtomError();
}

void FreeAllAtoms() {
    if (!nodeTable) return;
    // Predefined names are string constants and must not reach Xfree, so freeing starts at atom
    // 69.
    for (Atom a = XA_LAST_PREDEFINED + 1; a <= lastAtom; a++)
        Xfree(const_cast<char*>(nodeTable[a].name));
    Xfree(nodeTable);
    Xfree(atomIndex);
    nodeTable = nullptr;
    atomIndex = nullptr;
    indexSize = 0;
    lastAtom = 0;
}

void AtomError() {
    FatalError("initializing atoms");
}
