// Root may write into any folder, whatever its permissions say. A test of a folder that refuses
// a file takes that power away for a while, so that the permission bits count as they do for
// every other user: WithoutFileOverride for the test's own thread, ToolRun::withoutFileOverride
// for a program it starts.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvik::test {

/// The capabilities that let root pass over the permission bits of files and folders.
inline constexpr unsigned kFileOverrideCapabilities = CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH);

/// Takes kFileOverrideCapabilities out of the calling thread's effective set (they stay
/// permitted) and puts them back at the end. Without them, as for any user, it does nothing.
class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    if (!Get() || (data_[0].effective & kFileOverrideCapabilities) == 0) return;
    __user_cap_data_struct lowered[2] = {data_[0], data_[1]};
    lowered[0].effective &= ~kFileOverrideCapabilities;
    dropped_ = Set(lowered);
  }
  ~WithoutFileOverride() {
    if (dropped_) Set(data_);
  }
  WithoutFileOverride(const WithoutFileOverride&) = delete;
  WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

  /// False when the capabilities were there and could not be taken away.
  bool ok() const { return dropped_ || (data_[0].effective & kFileOverrideCapabilities) == 0; }

 private:
  bool Get() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data_) == 0;
  }
  static bool Set(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
  }

  __user_cap_data_struct data_[2] = {};
  bool dropped_ = false;
};

}  // namespace tarvik::test
