// Recording a run (TSH_RECORD=FILE): a client library that passes every call on to the
// library the gateway bound and notes what came back, so that the run can be written as
// a world file; run again against that file (QUBEON_SERVERS=FILE), the same script prints
// the same transcript with no server at all. Only this part of the shell knows the world
// file's format.
#pragma once

#include <memory>

#include "base/output.h"
#include "server/client_library.h"

namespace tsh {

// The environment variable that names the recording's file.
inline constexpr const char* kRecordVariable = "TSH_RECORD";

// When TSH_RECORD names a file: `bound` wrapped in the recording library, otherwise
// `bound` itself. The file is created with mode 0600 in its directory, and appears only
// whole: rows go to an unnamed file there as they pass, and the finished world is linked
// into place when the libraries stop (the end of the run, an exit statement, a fatal
// error), when the recording library goes, or when SIGTERM or SIGHUP ends the shell. A
// file that cannot be created gives one warning on `out`, and the run goes on unrecorded.
// What the world file cannot hold is named in one warning line at the end.
std::unique_ptr<ClientLibrary> record_if_asked(std::unique_ptr<ClientLibrary> bound,
                                               OutputChannel& out);

}  // namespace tsh
