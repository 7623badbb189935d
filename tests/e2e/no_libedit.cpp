// Preloaded into tsh (LD_PRELOAD) by tests/e2e/terminal.py: makes the line-editing library
// unloadable without touching the system. dlopen("libedit.so.2") returns NULL and sets
// no error, so dlerror() then returns NULL too; every other name goes to the real dlopen.
// Built into lib/no-libedit/ of the build tree, never installed.
#include <dlfcn.h>

#include <cstring>

namespace {

using OpenFunction = void* (*)(const char*, int);

OpenFunction real_dlopen() {
  static OpenFunction found = reinterpret_cast<OpenFunction>(::dlsym(RTLD_NEXT, "dlopen"));
  return found;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) noexcept {
  if (file != nullptr && std::strcmp(file, "libedit.so.2") == 0) return nullptr;
  OpenFunction next = real_dlopen();
  return next != nullptr ? next(file, mode) : nullptr;
}
