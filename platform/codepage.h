/* Code-page conversions between the console (OEM) and the server (ANSI) code pages.
 * Linux has no such code pages: both are copies that leave the text unchanged. */
#ifndef TSH_PLATFORM_CODEPAGE_H
#define TSH_PLATFORM_CODEPAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies `length` bytes from `source` to `target`; returns 1. */
int CharToOemBuffA(const char* source, char* target, uint32_t length);
int OemToCharBuffA(const char* source, char* target, uint32_t length);

#ifdef __cplusplus
}
#endif
#endif
