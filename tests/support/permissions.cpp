// See permissions.h. Only the effective set changes; capget/capset are called
// directly, so no capability library is needed.
#include "support/permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace harness {
namespace {

// The capabilities that let root ignore file modes and ownership.
constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool set_overrides(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  bool changed = false;
  for (int cap : kOverrides) {
    std::uint32_t bit = 1u << (cap % 32);
    __user_cap_data_struct& d = data[cap / 32];
    if (!(d.permitted & bit)) continue;
    bool has = (d.effective & bit) != 0;
    if (has == on) continue;
    d.effective = on ? (d.effective | bit) : (d.effective & ~bit);
    changed = true;
  }
  if (!changed) return false;
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsApply::PermissionsApply() { dropped_ = set_overrides(false); }

PermissionsApply::~PermissionsApply() {
  if (dropped_) set_overrides(true);
}

}  // namespace harness
