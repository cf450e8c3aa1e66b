// Records the sizes passed to operator new[] while an AllocationLog is alive,
// so that tests can see every block the base library asks for.
#pragma once

#include <cstddef>
#include <vector>

namespace vrnl_test {

class AllocationLog {
 public:
  AllocationLog();
  ~AllocationLog();
  AllocationLog(const AllocationLog&) = delete;

  // The sizes of the new[] calls made since construction, in order, and a
  // final SIZE_MAX when there were more than the log holds.
  std::vector<size_t> sizes() const;
};

}  // namespace vrnl_test
