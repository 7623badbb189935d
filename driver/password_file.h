// The password file: batch logins (tsh -u USER [-s HOST] script) find their password in
// a private file of host:user:password lines instead of the command line or the console.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "language/secure_text.h"

namespace tsh {

// Where the password file is: $TSH_PASSFILE, else ~/.tshpass; empty when there is no home.
std::string password_file_path();
// Looks up the password of `user` at `host` (empty: 127.0.0.1) in the file at `path`.
// True and `password` set when a line matches; false when none does, the file is missing,
// or it was refused (then `warn` got one line, without a trailing newline).
bool look_up_password(const std::string& path, std::string_view host, std::string_view user,
                      SecureText& password, const std::function<void(std::string_view)>& warn);

}  // namespace tsh
