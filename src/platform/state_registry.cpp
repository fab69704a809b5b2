/*
 * Holds type-erased values in one map, with each access under the mutex.
 */
#include "platform/state_registry.h"

namespace zv::platform {

bool StateRegistry::put(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  return values_.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  // The returned pointer shares ownership beyond the lock.
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace zv::platform
