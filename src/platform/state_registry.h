// Registered state: one shared value per type, for the life of the application.
//
// The set-up code registers a holder (the update state, the desktop state, the
// sync state) once; command bodies and threads look it up by its type. The
// first value registered for a type is kept: a later manage() of the same type
// leaves it and returns false. Thread-safe; the values themselves guard their
// own contents.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zv::platform {

class StateRegistry {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return put(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }
  // The registered value, or nullptr when none of this type is registered.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find(std::type_index(typeid(T))));
  }

  bool put(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> find(std::type_index type) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace zv::platform
