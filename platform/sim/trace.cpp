// Writing the call trace.
#include "platform/sim/trace.h"

#include <cstdlib>

namespace qubsim {

// Builds the escaped copy byte by byte. Bytes 0x80 and above are copied unchanged, so UTF-8 text
// stays readable. For example, a byte 0x01 becomes \x01 and a newline becomes \n.
std::string trace_text(const char* text) {
  if (text == nullptr) return "(null)";
  std::string out;
  for (const char* at = text; *at != '\0'; ++at) {
    // Reading the byte as unsigned keeps bytes above 0x7F out of the c < 0x20 test, where a
    // negative char would otherwise land.
    unsigned char c = static_cast<unsigned char>(*at);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789ABCDEF";
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

Trace::~Trace() {
  if (file_ != nullptr) std::fclose(file_);
}

void Trace::write(std::string_view function, std::initializer_list<std::string_view> arguments) {
  const char* path = std::getenv("QUBEON_TRACE");
  // The variable is read on every call, so setting, changing or clearing it takes effect at the
  // next traced call.
  if (path == nullptr || *path == '\0') return;
  // path_ != path compares contents, not pointers. A failed open leaves file_ null, so the next
  // write tries to open the file again.
  if (file_ == nullptr || path_ != path) {
    if (file_ != nullptr) std::fclose(file_);
    path_ = path;
    // "a" appends to whatever earlier runs wrote, and glibc's "e" flag opens the file
    // close-on-exec.
    file_ = std::fopen(path, "ae");
    if (file_ == nullptr) return;
  }
  std::string line(function);
  for (std::string_view argument : arguments) {
    line += ' ';
    line += argument;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

}  // namespace qubsim
