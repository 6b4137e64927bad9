// Reading the authority file. Its records are the run-time library's
// memory, not the server allocator's: the file format belongs to the
// tools that write it.
#include "os/xauth.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ReadShort(std::FILE* file, unsigned short* value) {
    unsigned char bytes[2];
    if (std::fread(bytes, 1, 2, file) != 2) return false;
    *value = static_cast<unsigned short>(bytes[0] << 8 | bytes[1]);
    return true;
}

void ClearAndFree(char* bytes, unsigned short length) {
    if (!bytes) return;
    explicit_bzero(bytes, length);
    std::free(bytes);
}

// A counted string: the length, then exactly that many bytes. A length
// that runs past the end of the file is a short read.
bool ReadCounted(std::FILE* file, unsigned short* length, char** bytes) {
    *bytes = nullptr;
    if (!ReadShort(file, length)) return false;
    if (*length == 0) return true;
    char* data = static_cast<char*>(std::malloc(*length));
    if (!data) return false;
    if (std::fread(data, 1, *length, file) != *length) {
        ClearAndFree(data, *length);
        return false;
    }
    *bytes = data;
    return true;
}

} // namespace

Xauth* XauReadAuth(std::FILE* file) {
    Xauth local{};
    if (!ReadShort(file, &local.family)) return nullptr;
    bool ok = ReadCounted(file, &local.address_length, &local.address) &&
              ReadCounted(file, &local.number_length, &local.number) &&
              ReadCounted(file, &local.name_length, &local.name) &&
              ReadCounted(file, &local.data_length, &local.data);
    Xauth* auth = ok ? static_cast<Xauth*>(std::malloc(sizeof(Xauth))) : nullptr;
    if (!auth) {
        std::free(local.address);
        std::free(local.number);
        std::free(local.name);
        ClearAndFree(local.data, local.data_length);
        return nullptr;
    }
    *auth = local;
    return auth;
}

void XauDisposeAuth(Xauth* auth) {
    if (!auth) return;
    std::free(auth->address);
    std::free(auth->number);
    std::free(auth->name);
    ClearAndFree(auth->data, auth->data_length);
    std::free(auth);
}
