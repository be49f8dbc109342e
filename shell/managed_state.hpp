#pragma once

#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace lumenkiln::shell {

// Values registered once, before the shell is built, and reached by type for
// the life of the process. A lookup of a type never registered is fatal.
class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    values_[std::type_index(typeid(T))] = std::move(value);
  }

  template <class T>
  T& get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) std::abort();
    return *static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace lumenkiln::shell
