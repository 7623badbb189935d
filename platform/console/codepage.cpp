// Code-page conversions: pass-through copies on Linux.
#include "platform/codepage.h"

#include <cstring>

extern "C" int CharToOemBuffA(const char* source, char* target, uint32_t length) {
  // Source and target may overlap, since memmove allows that; when they are one buffer nothing is
  // copied.
  if (source != target) std::memmove(target, source, length);
  return 1;
}

extern "C" int OemToCharBuffA(const char* source, char* target, uint32_t length) {
  // The same pass-through in the other direction; both always report success.
  if (source != target) std::memmove(target, source, length);
  return 1;
}
