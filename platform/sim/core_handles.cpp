// Ownership of core library handles.
#include "platform/sim/core_handles.h"

#include <algorithm>

namespace qubsim {
namespace {

// Erases the element owning the handle; false when there is none.
template <typename T>
bool erase_owned(std::vector<std::unique_ptr<T>>& owned, const void* handle) {
  // Handles are matched by address only and never dereferenced, so an unknown or stale value
  // simply fails.
  auto found = std::find_if(owned.begin(), owned.end(),
                            [&](const auto& item) { return item.get() == handle; });
  if (found == owned.end()) return false;
  // Erasing the owning unique_ptr destroys the object. For an instance, its contexts and lists go
  // with it, and any pointer handed out for them dangles.
  owned.erase(found);
  return true;
}

}  // namespace

// The vector holds unique_ptrs, so growing it moves only the pointers. Each object stays at its
// address until it is removed.
CoreInstance* CoreHandles::add_instance() {
  return instances_.emplace_back(std::make_unique<CoreInstance>()).get();
}

CoreInstance* CoreHandles::find_instance(void* handle) {
  for (const auto& instance : instances_) {
    if (instance.get() == handle) return instance.get();
  }
  return nullptr;
}

bool CoreHandles::remove_instance(void* handle) { return erase_owned(instances_, handle); }

CoreContext* CoreHandles::add_context(CoreInstance& instance, Release release) {
  return instance.contexts.emplace_back(std::make_unique<CoreContext>(CoreContext{release})).get();
}

// Searches every instance's contexts in turn, so the cost grows with the total number of live
// contexts.
CoreContext* CoreHandles::find_context(void* handle) {
  for (const auto& instance : instances_) {
    for (const auto& context : instance->contexts) {
      if (context.get() == handle) return context.get();
    }
  }
  return nullptr;
}

bool CoreHandles::remove_context(void* handle) {
  for (const auto& instance : instances_) {
    if (erase_owned(instance->contexts, handle)) return true;
  }
  return false;
}

CoreList* CoreHandles::add_list(CoreInstance& instance) {
  return instance.lists.emplace_back(std::make_unique<CoreList>()).get();
}

// Only lists owned by this instance are searched; a list of another instance gives false.
bool CoreHandles::remove_list(CoreInstance& instance, void* handle) {
  return erase_owned(instance.lists, handle);
}

}  // namespace qubsim
