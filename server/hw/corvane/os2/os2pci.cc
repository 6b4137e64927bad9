/*
 * Finds out how the machine reaches PCI configuration space, reads and writes registers there
 * through I/O ports, and builds the list of functions present. pcibusSetup settles the mechanism
 * in pciConfigType; tags, register access and the scan all depend on it, so it must run before
 * them and with I/O privilege held. cvnscanpci and cvnwritepci take privilege, run the setup and
 * give privilege up again by themselves, while the plain read and write calls leave that to their
 * caller. A tag is valid only under the mechanism it was built for. The records found belong to
 * pci_devp until cvncleanpci frees them.
 */
#include "hw/corvane/os2/os2pci.h"

#include "base/xalloc.h"
#include "hw/corvane/os2/os2io.h"
#include "os/os.h"
#include "platform/machine/machine.h"

// How pcibusSetup decides: 0 probes mechanism #1 first, 1 probes #2 first, 2 and 3 force #1 and #2
// without a probe. Any other value finds no bus.
int cvnPCIFlags = 0;

// 1 or 2 for the mechanism in use, 0 for none; at 0 reads answer 0 and writes do nothing.
int pciConfigType = 0;
int pciMaxDevice = 0;
int setupDone = 0;
// Room for 64 records and the null that ends the list.
PciConfigRec* pci_devp[65] = {};

namespace {

constexpr CARD16 addressPort = 0xCF8, forwardPort = 0xCFA, dataPort = 0xCFC;
constexpr int maxBuses = 16;
constexpr int maxRecords = 64;

// Mechanism #1 addresses through 0xCF8 and reads 0xCFC + (reg & 3);
// mechanism #2 enables through 0xCF8 and 0xCFA and reads the card's port.
// Each sequence ends by putting the address registers back to 0.
template <class Access> auto Configured(PCITAG tag, CARD32 reg, Access access) {
    if (pciConfigType == 1) {
        // The address register takes whole 32-bit registers and the low two bits choose the data
        // port. Register 0x0E under tag 0x80000800 writes 0x8000080C and uses port 0xCFE.
        outl(addressPort, tag | (reg & 0xFC));
        auto v = access(static_cast<CARD16>(dataPort + (reg & 3)));
        outl(addressPort, 0);
        return v;
    }
    // The tag is cut in three: 0xC30002F2 sends 0xF2 to 0xCF8 and bus 0x02 to 0xCFA, and register
    // 0x10 is then port 0xC310.
    outb(addressPort, tag & 0xFF);
    outb(forwardPort, (tag >> 8) & 0xFF);
    auto v = access(static_cast<CARD16>((tag >> 16) | (reg & 0xFF)));
    outb(addressPort, 0);
    outb(forwardPort, 0);
    return v;
}

void pciEnableIO(int scrnIndex) {
    const unsigned ports[] = {addressPort};
    cvnClearIOPortList(scrnIndex);
    // Naming one port is enough, as the driver grants them all; the forward and data ports work
    // too.
    cvnAddIOPorts(scrnIndex, 1, ports);
    cvnEnableIOPorts(scrnIndex);
}

// Privilege is not counted, so this also ends any the caller held before. Code that needs ports
// after a scan or a cvnwritepci has to enable them again.
void pciDisableIO(int scrnIndex) {
    cvnDisableIOPorts(scrnIndex);
    cvnClearIOPortList(scrnIndex);
}

// Type and device count change together because pcibusCheck, run in the middle of a probe, relies
// on both.
void Choose(int type) {
    pciConfigType = type;
    pciMaxDevice = type == 1 ? 32 : type == 2 ? 16 : 0;
}

// Writes value to the 32-bit address register, reads it back and puts the
// old value back.
CARD32 Probe32(CARD32 old, CARD32 value) {
    outl(addressPort, value);
    const CARD32 read = inl(addressPort);
    outl(addressPort, old);
    return read;
}

// The mechanism #1 probe (flags 0); false when it fails.
bool ProbeType1First(CARD32* stages, CARD32* oldVal1, CARD32* res1, CARD32* res2) {
    *oldVal1 = inl(addressPort);
    // Bits 24 to 30 are reserved in the address register and read 0; if one is set, something else
    // answers at this port.
    if (*oldVal1 & 0x7F000000) return false;
    *stages |= 0x01;
    // Chosen before it is proven, since pcibusCheck can read nothing without a type. On failure it
    // stays set, and the caller has to replace it.
    Choose(1);
    *res1 = Probe32(*oldVal1, 0x80000000);
    // Any nonzero answer passes here, as a device must also be seen on bus 0 before the type is
    // accepted.
    if (*res1 != 0) {
        *stages |= 0x02;
        if (pcibusCheck()) {
            if (cvnVerbose > 1) ErrorF("PCI: Config type is 1\n");
            if (cvnVerbose > 2)
                ErrorF("PCI: stages = 0x%02x, oldVal1 = 0x%08x, mode1Res1 = 0x%08x\n", *stages,
                       *oldVal1, *res1);
            return true;
        }
    }
    *stages |= 0x04;
    *res2 = Probe32(*oldVal1, 0xFF000001);
    // The enable bit must stick and bit 0 must not. An answer of 0x80000000 passes; 0xFF000001, as
    // plain storage would give, does not.
    if ((*res2 & 0x80000001) == 0x80000000) {
        *stages |= 0x08;
        if (pcibusCheck()) {
            if (cvnVerbose > 1) ErrorF("PCI: Config type is 1\n");
            if (cvnVerbose > 2) {
                ErrorF("PCI: stages = 0x%02x, oldVal1 = 0x%08x,\n\tmode1Res1 = 0x%08x, "
                       "mode1Res2 = 0x%08x\n",
                       *stages, *oldVal1, *res1, *res2);
            }
            return true;
        }
    }
    return false;
}

bool ProbeType2After() {
    const CARD8 old = inb(addressPort);
    if (old & 0xF0) return false;
    Choose(2);
    outb(addressPort, 0x0E);
    const CARD8 back = inb(addressPort);
    // The port gets its old value back before pcibusCheck runs its own sequences through it.
    outb(addressPort, old);
    if (back != 0x0E || !pcibusCheck()) return false;
    if (cvnVerbose > 1) ErrorF("PCI: Config type is 2\n");
    return true;
}

// Mechanism #2 first (flags 1), with no device check.
int ProbeType2First() {
    // Here it is enough that both ports read back 0. The type is returned and not set, so the
    // caller must pass it to Choose.
    outb(addressPort, 0);
    outb(forwardPort, 0);
    if (inb(addressPort) == 0 && inb(forwardPort) == 0) {
        if (cvnVerbose > 1) ErrorF("PCI: Config type is 2\n");
        return 2;
    }
    const CARD32 old = inl(addressPort);
    if (Probe32(old, 0x80000000) == 0x80000000) {
        if (cvnVerbose > 1) ErrorF("PCI: Config type is 1\n");
        return 1;
    }
    return 0;
}

// Registers 0x04 to 0x30, 0x3C and 0x40 of the function at tag.
void ReadRecord(PCITAG tag, CARD32 id, int bus, int card, int func, PciConfigRec* rec) {
    *rec = PciConfigRec{};
    rec->id = id;
    rec->command = pcibusRead(tag, 0x04);
    rec->classCode = pcibusRead(tag, 0x08);
    rec->header = pcibusRead(tag, 0x0C);
    for (int i = 0; i < 6; i++)
        rec->base[i] = pcibusRead(tag, 0x10 + 4 * i);
    rec->cardbusCis = pcibusRead(tag, 0x28);
    rec->subsystem = pcibusRead(tag, 0x2C);
    rec->romBase = pcibusRead(tag, 0x30);
    rec->interrupt = pcibusRead(tag, 0x3C);
    rec->user = pcibusRead(tag, 0x40);
    rec->bus = bus;
    rec->card = card;
    rec->func = func;
}

// A bus a bridge adds: kept while the list has room.
void AddBus(int* buses, int* count, int bus) {
    // The limit counts bus 0, so bridges can add 15 buses at most.
    if (*count < maxBuses) {
        buses[(*count)++] = bus;
        return;
    }
    ErrorF("PCI: more than %d buses: bus 0x%x is not scanned\n", maxBuses, bus);
}

} // namespace

void pcibusSetup() {
    if (setupDone) return;
    // Set before probing, so a probe that found nothing is not repeated by later calls either.
    setupDone = 1;
    Choose(0);
    switch (cvnPCIFlags) {
    case 0: {
        if (cvnVerbose > 1) ErrorF("PCI: Probing config type using method 1\n");
        CARD32 stages = 0, oldVal1 = 0, res1 = 0, res2 = 0;
        if (ProbeType1First(&stages, &oldVal1, &res1, &res2)) return;
        if (cvnVerbose > 2) {
            ErrorF("PCI: Standard check for type 1 failed.\n");
            ErrorF("PCI: stages = 0x%02x, oldVal1 = 0x%08x,\n\tmode1Res1 = 0x%08x, "
                   "mode1Res2 = 0x%08x\n",
                   stages, oldVal1, res1, res2);
        }
        if (ProbeType2After()) return;
        break;
    }
    case 1:
        if (cvnVerbose > 1) ErrorF("PCI: Probing config type using method 2\n");
        if (int type = ProbeType2First(); type) {
            Choose(type);
            return;
        }
        break;
    case 2:
        if (cvnVerbose > 1) ErrorF("PCI: Forcing config type 1\n");
        Choose(1);
        return;
    case 3:
        if (cvnVerbose > 1) ErrorF("PCI: Forcing config type 2\n");
        Choose(2);
        return;
    default:
        break;
    }
    // A failed probe leaves its trial type behind; back at 0, cvnscanpci and cvnwritepci see that
    // there is no bus.
    Choose(0);
    if (cvnVerbose > 1) ErrorF("PCI: No PCI bus found\n");
}

// Looks for any device on bus 0, at function 0 of each card. An id of 0 or of all ones counts as
// an empty slot.
int pcibusCheck() {
    for (int card = 0; card < pciMaxDevice; card++) {
        const CARD32 id = pcibusRead(pcibusTag(0, card, 0), 0x00);
        if (id != 0 && id != 0xFFFFFFFF) return 1;
    }
    return 0;
}

// Answers 0 for a card or function out of range, which the read calls treat as an absent device.
// Bus 1, card 2, function 3 is 0x80011300 under mechanism #1; bus 2, card 3, function 1 is
// 0xC30002F2 under #2.
PCITAG pcibusTag(CARD8 bus, CARD8 card, CARD8 func) {
    if (func > 7) return 0;
    switch (pciConfigType) {
    case 1:
        if (card > 31) return 0;
        return 0x80000000u | CARD32(bus) << 16 | CARD32(card) << 11 | CARD32(func) << 8;
    case 2:
        if (card > 15) return 0;
        return CARD32(0xC0 | card) << 24 | CARD32(bus) << 8 | 0xF0 | CARD32(func) << 1;
    default:
        return 0;
    }
}

// Swaps the function and keeps bus and card: under mechanism #1, 0x80011300 with function 5
// becomes 0x80011500. A function outside 0 to 7 gives the tag back unchanged.
PCITAG pcibusFTag(PCITAG tag, int func) {
    if (func < 0 || func > 7) return tag;
    switch (pciConfigType) {
    case 1:
        return (tag & ~0x700u) | CARD32(func) << 8;
    case 2:
        return (tag & ~0xFFu) | 0xF0 | CARD32(func) << 1;
    default:
        return tag;
    }
}

// The register is rounded down to a multiple of 4, so 0x0E reads 0x0C. Tag 0 answers all ones,
// just as an empty slot does.
CARD32 pcibusRead(PCITAG tag, CARD32 reg) {
    if (!pciConfigType) return 0;
    if (!tag) return 0xFFFFFFFF;
    return Configured(tag, reg & ~3u, [](CARD16 port) { return inl(port); });
}

void pcibusWrite(PCITAG tag, CARD32 reg, CARD32 value) {
    if (!pciConfigType || !tag) return;
    // The access returns a dummy 0 because Configured stores the result and hands it back, which a
    // void call would not allow.
    Configured(tag, reg & ~3u, [value](CARD16 port) {
        outl(port, value);
        return 0;
    });
}

// The register is not rounded here, as its low bits choose the port within the 32-bit register.
CARD16 pciReadWord(PCITAG tag, CARD32 reg) {
    if (!pciConfigType) return 0;
    if (!tag) return 0xFFFF;
    return Configured(tag, reg, [](CARD16 port) { return inw(port); });
}

CARD8 pciReadByte(PCITAG tag, CARD32 reg) {
    if (!pciConfigType) return 0;
    if (!tag) return 0xFF;
    return Configured(tag, reg, [](CARD16 port) { return inb(port); });
}

void pciWriteWord(PCITAG tag, CARD32 reg, CARD16 value) {
    if (!pciConfigType || !tag) return;
    Configured(tag, reg, [value](CARD16 port) {
        outw(port, value);
        return 0;
    });
}

// Written at its own width, so the other three bytes of the register are left alone, with no read
// beforehand.
void pciWriteByte(PCITAG tag, CARD32 reg, CARD8 value) {
    if (!pciConfigType || !tag) return;
    Configured(tag, reg, [value](CARD16 port) {
        outb(port, value);
        return 0;
    });
}

int pciMfDev(int bus, int card) {
    const PCITAG tag0 = pcibusTag(bus, card, 0);
    // The multi-function flag in the header type byte. Cards that leave it clear are judged below
    // by comparing functions 0 and 1.
    if (pcibusRead(tag0, 0x0C) & 0x00800000) return 1;
    const PCITAG tag1 = pcibusFTag(tag0, 1);
    const CARD32 id1 = pcibusRead(tag1, 0x00);
    if (id1 == 0xFFFFFFFF) return 0;
    if (id1 != pcibusRead(tag0, 0x00)) return 1;
    // Same id and same first base address: the card is taken to ignore the function number and
    // answer as function 0 each time, so it counts as one function.
    return pcibusRead(tag0, 0x10) != pcibusRead(tag1, 0x10) ? 1 : 0;
}

// Scans once and afterwards answers the same list. Callers get the array itself, not a copy, so
// its records last until cvncleanpci. Null means no mechanism was found or memory ran out.
PciConfigRec** cvnscanpci(int scrnIndex) {
    if (pci_devp[0]) return pci_devp;
    pciEnableIO(scrnIndex);
    pcibusSetup();
    if (!pciConfigType) {
        pciDisableIO(scrnIndex);
        return nullptr;
    }
    int buses[maxBuses] = {0};
    int busCount = 1, hostBridges = 0, records = 0;
    // The list of buses grows while it is walked: a bridge found on one bus adds a bus that this
    // loop reaches later.
    for (int b = 0; b < busCount; b++) {
        const int bus = buses[b];
        for (int card = 0; card < pciMaxDevice; card++) {
            int highest = 0;
            for (int func = 0; func <= highest; func++) {
                const PCITAG tag = pcibusFTag(pcibusTag(bus, card, 0), func);
                const CARD32 id = pcibusRead(tag, 0x00);
                // When function 0 is absent, highest is still 0 and the card is done after a
                // single read.
                if (id == 0xFFFFFFFF) continue;
                if (pciMfDev(bus, card)) highest = 7;
                PciConfigRec found;
                ReadRecord(tag, id, bus, card, func, &found);
                if (found.baseClass() == 0x06) {
                    // The second byte of register 0x18 is the bus behind a PCI-to-PCI bridge:
                    // 0x00020100 gives bus 1. A value of 0 means none has been assigned.
                    const int secondary = (found.base[2] >> 8) & 0xFF;
                    if (found.subClass() == 0x04 && secondary != 0)
                        AddBus(buses, &busCount, secondary);
                    // From the second host bridge on, each adds a bus numbered by the length of
                    // the list: with buses 0 and 1 known, bus 2.
                    if (found.subClass() == 0x00 && ++hostBridges > 1)
                        AddBus(buses, &busCount, busCount);
                }
                // Placed after the bridge handling, so buses are still followed when the list is
                // full; further functions are neither kept nor logged.
                if (records >= maxRecords) continue;
                auto* rec = static_cast<PciConfigRec*>(Xalloc(sizeof(PciConfigRec)));
                if (!rec) {
                    pciDisableIO(scrnIndex);
                    return nullptr;
                }
                *rec = found;
                pci_devp[records++] = rec;
                // The list is ended anew after each record, so it can be walked at any moment.
                pci_devp[records] = nullptr;
                if (cvnVerbose > 1)
                    ErrorF("PCI: Bus 0x%x Card 0x%02x Func 0x%x ID 0x%04x,0x%04x Rev 0x%02x "
                           "Class 0x%02x,0x%02x\n",
                           bus, card, func, rec->vendor(), rec->device(), rec->classCode & 0xFF,
                           rec->baseClass(), rec->subClass());
            }
        }
    }
    pciDisableIO(scrnIndex);
    return pci_devp;
}

// Changes only the bits in mask: old 0x7 with mask 0x4 and value 0 writes 0x3. The register is
// rounded down to a multiple of 4, so mask and value must be laid out for the whole 32 bits; a
// byte at 0x3D belongs in bits 8 to 15.
void cvnwritepci(int scrnIndex, int bus, int card, int func, int reg, CARD32 mask, CARD32 value) {
    pciEnableIO(scrnIndex);
    pcibusSetup();
    if (!pciConfigType) {
        pciDisableIO(scrnIndex);
        return;
    }
    const PCITAG tag = pcibusTag(bus, card, func);
    const CARD32 old = pcibusRead(tag, reg);
    pcibusWrite(tag, reg, (old & ~mask) | (value & mask));
    if (cvnVerbose > 2)
        ErrorF("PCI: cvnwritepci: Bus=0x%x Card=0x%x Func=0x%x Reg=0x%02x Mask=0x%08x "
               "Val=0x%08x\n",
               bus, card, func, reg, mask, value);
    pciDisableIO(scrnIndex);
}

// Pointers taken from the list are dead after this. With the first entry null the next cvnscanpci
// scans again, though the mechanism already found is kept.
void cvncleanpci() {
    for (int i = 0; i < maxRecords && pci_devp[i]; i++) {
        Xfree(pci_devp[i]);
        pci_devp[i] = nullptr;
    }
}
