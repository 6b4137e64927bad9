// PCI configuration access: the mechanism the machine offers, tags for a
// bus, card and function, register reads and writes, and the bus scan the
// drivers search for their boards.
#pragma once

#include "base/misc.h"

// One function found by the scan: its configuration dwords 0x00 to 0x30,
// 0x3C and 0x40 (0x34 and 0x38 are not read), then where it sits.
struct PciConfigRec {
    CARD32 id;         // vendor (low 16 bits), device (high 16)
    CARD32 command;    // command (low 16), status (high 16)
    CARD32 classCode;  // revision, programming interface, sub-class, base class
    CARD32 header;     // cache line, latency, header type (bit 7: multi-function), BIST
    CARD32 base[6];    // base address registers (a bridge's 0x18: its bus numbers)
    CARD32 cardbusCis; // 0x28
    CARD32 subsystem;  // 0x2C
    CARD32 romBase;    // 0x30
    CARD32 reserved[2];
    CARD32 interrupt; // line, pin, minimum grant, maximum latency
    CARD32 user;      // 0x40
    int bus, card, func;

    CARD16 vendor() const { return id & 0xFFFF; }
    CARD16 device() const { return id >> 16; }
    CARD8 baseClass() const { return classCode >> 24; }
    CARD8 subClass() const { return (classCode >> 16) & 0xFF; }
};
static_assert(sizeof(PciConfigRec) == 80);

using PCITAG = CARD32;

// 0: no PCI bus, 1: mechanism #1, 2: mechanism #2; chosen by the first scan
// or masked write, by cvnPCIFlags.
extern int pciConfigType;
extern int pciMaxDevice; // cards per bus
extern int setupDone;
// Up to 64 records, then null; empty until the first scan.
extern PciConfigRec* pci_devp[65];

// The display layer's settings read here; they live in this library so
// that it does not call the layer above it.
extern int cvnVerbose;
extern int cvnPCIFlags;

// 0 for a function above 7, a card above the mechanism's limit or no bus.
PCITAG pcibusTag(CARD8 bus, CARD8 card, CARD8 func);
// 0xFFFFFFFF for tag 0, 0 without PCI.
CARD32 pcibusRead(PCITAG tag, CARD32 reg);
void pcibusWrite(PCITAG tag, CARD32 reg, CARD32 value);
CARD16 pciReadWord(PCITAG tag, CARD32 reg);
CARD8 pciReadByte(PCITAG tag, CARD32 reg);
void pciWriteWord(PCITAG tag, CARD32 reg, CARD16 value);
void pciWriteByte(PCITAG tag, CARD32 reg, CARD8 value);

// The list of functions, scanned by the first successful call; null
// without PCI or when a record cannot be allocated.  I/O privilege is
// taken for the scan and given up after it.
PciConfigRec** cvnscanpci(int scrnIndex);
// Sets the bits of mask in the register to those of value.
void cvnwritepci(int scrnIndex, int bus, int card, int func, int reg, CARD32 mask, CARD32 value);
// Frees the list, so that the next scan scans again.
void cvncleanpci();

// Internal, shared with tests.
void pcibusSetup();
int pcibusCheck();
PCITAG pcibusFTag(PCITAG tag, int func);
int pciMfDev(int bus, int card);
