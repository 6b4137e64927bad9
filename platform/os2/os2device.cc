// The device table behind DosOpen, DosDevIOCtl and DosClose.
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

#include "platform/os2/os2impl.h"

using os2impl::FoldName;
using os2impl::HasPrefix;

namespace {
struct Device {
    const Os2DeviceOps* ops;
    void* device;
    int open = 0; // handles now open
};
struct Instance {
    Device* device;
    void* instance;
};

// Device entries never move (map nodes); handles point at them.  The
// tables are built on first use, so that another stand-in may register its
// devices while the program starts, and never destroyed: a thread may
// still be inside a device's call while the process exits.
std::mutex deviceLock;
std::map<std::string, Device>& Devices() {
    static auto& devices = *new std::map<std::string, Device>;
    return devices;
}
std::map<int, Instance>& Instances() {
    static auto& instances = *new std::map<int, Instance>;
    return instances;
}

// "/dev/fastio$", "\DEV\FASTIO$" and "fastio$" are one name.
std::string DeviceName(const char* name) {
    std::string folded = FoldName(name);
    if (HasPrefix(folded, "\\DEV\\")) folded.erase(0, 5);
    return folded;
}

Device* FindDeviceLocked(const std::string& name) {
    auto it = Devices().find(name);
    if (it != Devices().end()) return &it->second;
    // The longest registered directory above the name.
    for (std::size_t cut = name.rfind('\\'); cut != std::string::npos && cut > 0;
         cut = name.rfind('\\', cut - 1)) {
        it = Devices().find(name.substr(0, cut + 1));
        if (it != Devices().end()) return &it->second;
    }
    return nullptr;
}
} // namespace

APIRET os2RegisterDevice(const char* name, const Os2DeviceOps* ops, void* device) {
    if (!name || !*name || !ops) return ERROR_INVALID_NAME;
    std::string key = DeviceName(name);
    if (key.empty() || key == "\\") return ERROR_INVALID_NAME;
    std::lock_guard<std::mutex> held(deviceLock);
    if (!Devices().emplace(key, Device{ops, device}).second) return ERROR_DUPLICATE_NAME;
    return NO_ERROR;
}

APIRET os2UnregisterDevice(const char* name) {
    if (!name) return ERROR_FILE_NOT_FOUND;
    std::lock_guard<std::mutex> held(deviceLock);
    auto it = Devices().find(DeviceName(name));
    if (it == Devices().end()) return ERROR_FILE_NOT_FOUND;
    if (it->second.open) return ERROR_DEVICE_IN_USE;
    Devices().erase(it);
    return NO_ERROR;
}

APIRET DosOpen(const char* name, HFILE* handle, ULONG* action, ULONG /*size*/, ULONG /*attributes*/,
               ULONG /*openFlags*/, ULONG /*openMode*/, void* /*extendedAttributes*/) {
    if (!name || !handle || !action) return ERROR_INVALID_PARAMETER;
    std::string key = DeviceName(name);
    Device* dev;
    {
        std::lock_guard<std::mutex> held(deviceLock);
        dev = FindDeviceLocked(key);
        if (!dev && !os2impl::IsPipeName(name)) return ERROR_FILE_NOT_FOUND;
        if (dev) dev->open++; // holds the entry while Open runs unlocked
    }
    // A pipe, unless a device stands in for its name.
    if (!dev) {
        APIRET rc = os2impl::PipeOpen(name, handle);
        if (rc == NO_ERROR) *action = 1;
        return rc;
    }
    void* instance = nullptr;
    APIRET rc = dev->ops->Open ? dev->ops->Open(dev->device, name, &instance) : NO_ERROR;
    // The handle is a descriptor of its own, so that it imports and closes
    // like any other.
    int fd = -1;
    if (rc == NO_ERROR) {
        fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (dev->ops->Close) dev->ops->Close(instance);
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    std::lock_guard<std::mutex> held(deviceLock);
    if (rc != NO_ERROR) {
        dev->open--;
        return rc;
    }
    Instances()[fd] = {dev, instance};
    *handle = static_cast<HFILE>(fd);
    *action = 1; // the device existed
    return NO_ERROR;
}

APIRET DosClose(HFILE handle) {
    const int fd = static_cast<int>(handle);
    if (fd < 0) return ERROR_INVALID_HANDLE;
    APIRET pipeRc;
    if (os2impl::PipeClose(fd, &pipeRc)) return pipeRc;
    Instance inst{};
    {
        std::lock_guard<std::mutex> held(deviceLock);
        auto it = Instances().find(fd);
        if (it != Instances().end()) {
            inst = it->second;
            Instances().erase(it);
        }
    }
    if (inst.device) {
        if (inst.device->ops->Close) inst.device->ops->Close(inst.instance);
        std::lock_guard<std::mutex> held(deviceLock);
        inst.device->open--;
    }
    os2ForgetHandleFlags(fd);
    return close(fd) == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

APIRET DosDevIOCtl(HFILE handle, ULONG category, ULONG function, void* parm, ULONG parmMax,
                   ULONG* parmLength, void* data, ULONG dataMax, ULONG* dataLength) {
    Instance inst{};
    {
        std::lock_guard<std::mutex> held(deviceLock);
        auto it = Instances().find(static_cast<int>(handle));
        if (it == Instances().end()) return ERROR_INVALID_HANDLE;
        inst = it->second;
    }
    if (!inst.device->ops->IOCtl) return ERROR_INVALID_FUNCTION;
    return inst.device->ops->IOCtl(inst.instance, category, function, parm, parmMax, parmLength,
                                   data, dataMax, dataLength);
}
