// Whether small and medium blocks come from the allocator's pools.
#pragma once

// They do by default but under AddressSanitizer, where every block is the
// system allocator's.  Blocks of either kind may be freed in either mode.
// Returns the mode before.
bool XallocSetPooled(bool on);

// The pools on while it lives, for tests that watch blocks come back.
class XallocPoolsOn {
  public:
    XallocPoolsOn() : before_(XallocSetPooled(true)) {}
    ~XallocPoolsOn() { XallocSetPooled(before_); }
    XallocPoolsOn(const XallocPoolsOn&) = delete;
    XallocPoolsOn& operator=(const XallocPoolsOn&) = delete;

  private:
    bool before_;
};
