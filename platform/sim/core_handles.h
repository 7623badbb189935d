// The handles the core library gives out: instances (QubInit to QubTerm), login
// contexts (QubLogin to QubLogout) and lists (released by QubFree). Each is owned
// here, so nothing leaks even when a caller forgets to release one before QubTerm.
#ifndef TSH_PLATFORM_SIM_CORE_HANDLES_H
#define TSH_PLATFORM_SIM_CORE_HANDLES_H

#include <memory>
#include <string>
#include <vector>

#include "world/world.h"

namespace qubsim {

// A logged-in core context: the release of the server it reached.
struct CoreContext {
  Release release;
};

// A list returned by a login: the core login's messages, of which it has none.
struct CoreList {
  std::vector<std::string> entries;
};

// One instance and what was handed out through it.
struct CoreInstance {
  std::vector<std::unique_ptr<CoreContext>> contexts;
  std::vector<std::unique_ptr<CoreList>> lists;
};

// Every live handle.
class CoreHandles {
 public:
  // A new instance.
  CoreInstance* add_instance();
  // The instance, or null when it is not live.
  CoreInstance* find_instance(void* handle);
  // Ends an instance with everything handed out through it; false when unknown.
  bool remove_instance(void* handle);
  // A new context of an instance.
  CoreContext* add_context(CoreInstance& instance, Release release);
  // The context, or null when it is not live.
  CoreContext* find_context(void* handle);
  // Logs a context out; false when unknown.
  bool remove_context(void* handle);
  // A new empty list of an instance.
  CoreList* add_list(CoreInstance& instance);
  // Frees a list of that instance; false when unknown.
  bool remove_list(CoreInstance& instance, void* handle);

 private:
  std::vector<std::unique_ptr<CoreInstance>> instances_;
};

}  // namespace qubsim

#endif
