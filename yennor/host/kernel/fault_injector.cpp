#include "kernel/fault_injector.h"

namespace yhost {

FaultInjector::FaultInjector(std::vector<Injection> injections)
    : injections_(std::move(injections)), seen_(injections_.size(), 0) {}

std::optional<uint64_t> FaultInjector::Next(uint64_t number) {
  std::optional<uint64_t> error;
  for (size_t i = 0; i < injections_.size(); ++i) {
    const Injection& injection = injections_[i];
    if (injection.number != number) continue;
    const uint64_t nth = ++seen_[i];
    const bool applies =
        nth == injection.first || (injection.onward && nth > injection.first);
    if (applies && !error) error = injection.error;
  }
  return error;
}

}  // namespace yhost
