// File permissions that hold even for root. The test suite often runs as root
// (CI does), and root reads and writes past every mode bit, so a read-only
// folder made with chmod would not be read-only for it. While a
// PermissionsApply object lives, the calling thread gives up the capabilities
// that override file modes (it keeps them in its permitted set and takes them
// back when the object goes), so chmod means what it says for the code under
// test. For an ordinary user it changes nothing.
#pragma once

namespace harness {

class PermissionsApply {
 public:
  PermissionsApply();
  ~PermissionsApply();
  PermissionsApply(const PermissionsApply&) = delete;
  PermissionsApply& operator=(const PermissionsApply&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace harness
