// Binding of the client-library gateway at start-up: to the libraries linked into the
// shell, or, when TSH_CLIENT_LIBRARIES names a directory, to the shared libraries there
// (libqubapi.so, libqubtavl.so, libtavl.so), loaded with the dynamic loader.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "server/client_library.h"

namespace tsh {

// The environment variable that names the directory of the shared client libraries.
inline constexpr const char* kClientLibrariesVariable = "TSH_CLIENT_LIBRARIES";

// The three library files looked for in that directory: core, current, legacy.
inline constexpr std::array<const char*, 3> kClientLibraryFiles = {"libqubapi.so", "libqubtavl.so",
                                                                   "libtavl.so"};

// One C function the gateway calls: its name and the library file (an index into
// kClientLibraryFiles) that must export it.
struct ClientFunction {
  const char* name;
  std::size_t file;
};

// Every function the gateway calls, in the order of the addresses binding collects.
std::span<const ClientFunction> client_functions();

// What binding needs of the dynamic loader: dlopen and dlsym in the shell, a fake in tests.
class SymbolSource {
 public:
  virtual ~SymbolSource() = default;
  // Loads library file `file`; returns an empty string, or why it could not be loaded.
  virtual std::string load(std::size_t file) = 0;
  // The address of `function` in the loaded library file `file`, or null.
  virtual void* find(std::size_t file, const char* function) = 0;
};

// Loads the three files and finds every function in its own file, the addresses in the
// order of client_functions(). Returns an empty string when all are there, else one line
// naming every file that could not be loaded and every function missing, e.g.
// "cannot load libtavl.so: <why>; missing functions TavLExec, TavLTerm".
std::string collect_client_functions(SymbolSource& source, std::span<void*> addresses);

// The dynamic loader's message `error` about `path` without the path in front of it
// (the caller names the file already); a message about another file is kept whole.
std::string loader_error_about(std::string_view error, std::string_view path);

// Binds the gateway to the shared libraries in `directory`: the bound library, or null
// with `problem` saying why (the directory cannot be opened, or collect_client_functions'
// line). Every call through the bound library first flushes `out`, as the linked one
// does.
std::unique_ptr<ClientLibrary> load_client_libraries(const std::string& directory, TextSink& out,
                                                     std::string& problem);

// The gateway the shell uses: linked_client_library() unless TSH_CLIENT_LIBRARIES is set
// and not empty, then the libraries in that directory. A binding that fails is a fatal
// exit on `out`, "Client libraries in DIR: <problem>", before anything is called in any
// library.
std::unique_ptr<ClientLibrary> bound_client_library(TextSink& out);

}  // namespace tsh
