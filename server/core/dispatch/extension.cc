// The extension registry.
#include "core/dispatch/extension.h"

#include <cstring>

#include "base/xalloc.h"
#include "base/xptr.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/lbxhooks.h"

Extension** extensions;
int NumExtensions;
int lastEvent = EXTENSION_EVENT_BASE;
int lastError = EXTENSION_ERROR_BASE;

namespace {

// The wire carries a name as a length byte and the bytes.
constexpr std::size_t MaxNameLength = 255;

char* CopyName(const char* name) {
    std::size_t length = std::strlen(name);
    auto* copy = XallocArray<char>(length + 1);
    if (copy) std::memcpy(copy, name, length + 1);
    return copy;
}

bool SameName(const char* registered, const char* name, int length) {
    return std::strlen(registered) == static_cast<std::size_t>(length) &&
           std::memcmp(registered, name, static_cast<std::size_t>(length)) == 0;
}

void FreeExtension(Extension* extension) {
    for (int i = 0; i < extension->num_aliases; i++)
        Xfree(extension->aliases[i]);
    Xfree(extension->aliases);
    Xfree(extension->name);
    Xfree(extension);
}

} // namespace

int FindExtension(const char* name, int length) {
    for (int i = 0; i < NumExtensions; i++) {
        const Extension* extension = extensions[i];
        if (SameName(extension->name, name, length)) return i;
        for (int j = extension->num_aliases - 1; j >= 0; j--)
            if (SameName(extension->aliases[j], name, length)) return i;
    }
    return -1;
}

Extension* AddExtension(const char* name, int numEvents, int numErrors, RequestProc mainProc,
                        RequestProc swappedMainProc, ExtensionCloseProc closeDownProc,
                        MinorOpcodeProc minorOpcodeProc) {
    if (!name || !mainProc || !swappedMainProc || !closeDownProc || !minorOpcodeProc)
        return nullptr;
    // Negative counts would hand codes out twice; a 129th extension's major
    // opcode would lie past the request tables.
    if (numEvents < 0 || numErrors < 0 || NumExtensions >= MAX_EXTENSIONS) return nullptr;
    if (numEvents > LAST_EVENT - lastEvent || numErrors > LAST_ERROR - lastError) return nullptr;
    std::size_t length = std::strlen(name);
    // A second record of a name could never be found by it.
    if (length > MaxNameLength || FindExtension(name, static_cast<int>(length)) >= 0)
        return nullptr;

    XPtr<Extension> record = XPtrCallocArray<Extension>(1);
    if (!record) return nullptr;
    XPtr<char> copy(CopyName(name));
    if (!copy) return nullptr;
    Extension** grown = XreallocArray(extensions, static_cast<unsigned long>(NumExtensions) + 1);
    if (!grown) return nullptr;
    extensions = grown;

    Extension* extension = record.release();
    extension->name = copy.release();
    int index = NumExtensions++;
    extensions[index] = extension;
    extension->index = index;
    extension->base = EXTENSION_BASE + index;
    extension->CloseDown = closeDownProc;
    extension->MinorOpcode = minorOpcodeProc;
    ProcVector[extension->base] = mainProc;
    SwappedProcVector[extension->base] = swappedMainProc;
    if (numEvents) {
        extension->eventBase = lastEvent;
        extension->eventLast = lastEvent + numEvents;
        lastEvent = extension->eventLast;
    }
    if (numErrors) {
        extension->errorBase = lastError;
        extension->errorLast = lastError + numErrors;
        lastError = extension->errorLast;
    }
    extension->secure = FALSE;
    lbxHooks.LbxAddExtension(name, extension->base, extension->eventBase, extension->errorBase);
    return extension;
}

Bool AddExtensionAlias(const char* alias, Extension* extension) {
    if (!alias || !extension || std::strlen(alias) > MaxNameLength) return FALSE;
    char** grown =
        XreallocArray(extension->aliases, static_cast<unsigned long>(extension->num_aliases) + 1);
    if (!grown) return FALSE;
    extension->aliases = grown;
    char* copy = CopyName(alias);
    if (!copy) return FALSE;
    extension->aliases[extension->num_aliases++] = copy;
    return lbxHooks.LbxAddExtensionAlias(extension->index, alias);
}

Bool DeclareExtensionSecurity(const char* name, Bool secure) {
    if (!name) return FALSE;
    int i = FindExtension(name, static_cast<int>(std::strlen(name)));
    if (i >= 0) {
        Extension* extension = extensions[i];
        int major = extension->base;
        extension->secure = secure;
        UntrustedProcVector[major] = secure ? ProcVector[major] : ProcBadRequest;
        SwappedUntrustedProcVector[major] = secure ? SwappedProcVector[major] : ProcBadRequest;
    }
    return lbxHooks.LbxDeclareExtensionSecurity(name, secure);
}

CARD16 StandardMinorOpcode(Client* client) {
    return client->requestBuffer[1];
}

CARD16 MinorOpcodeOfRequest(Client* client) {
    int major = client->requestBuffer[0];
    if (major < EXTENSION_BASE) return 0;
    int index = major - EXTENSION_BASE;
    if (index >= NumExtensions) return 0;
    return static_cast<CARD16>(extensions[index]->MinorOpcode(client));
}

void CloseDownExtensions() {
    lbxHooks.LbxCloseDownExtensions();
    for (int i = NumExtensions - 1; i >= 0; i--) {
        Extension* extension = extensions[i];
        extension->CloseDown(extension);
        NumExtensions = i;
        // The extension's handlers may rely on state it has just freed; its
        // opcode stays unserved unless it registers again.
        int major = extension->base;
        ProcVector[major] = SwappedProcVector[major] = ProcBadRequest;
        UntrustedProcVector[major] = SwappedUntrustedProcVector[major] = ProcBadRequest;
        FreeExtension(extension);
    }
    Xfree(extensions);
    extensions = nullptr;
    lastEvent = EXTENSION_EVENT_BASE;
    lastError = EXTENSION_ERROR_BASE;
    for (ScreenProcEntry& entry : AuxillaryScreenProcs) {
        for (int i = 0; i < entry.num; i++)
            Xfree(entry.procList[i].name);
        Xfree(entry.procList);
        entry.procList = nullptr;
        entry.num = 0;
    }
}
