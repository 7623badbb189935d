/* Localization library, search half: the locale handles the shell works in and
 * multibyte-safe character searches. C linkage. */
#ifndef TSH_LOCALE_QUBGLOB_H
#define TSH_LOCALE_QUBGLOB_H

#include "locale/ruvivo32.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status that adGlobGetQubLocale reports for a locale it had to guess; usable. */
#define ADGLOB_STATUS_DEFAULTED 2047

/* Handle of the shell's own locale (the process locale); `status` 0 or 2047 = usable. */
GCLocale adGlobGetQubLocale(int32_t* status);

/* Handle of the UTF-8 locale; `status` 0 = usable. */
GCLocale adGlobGetUTF8Locale(int32_t* status);

/* First occurrence of the single-byte character `character` in `text`, stepping one
 * character of `locale` at a time; null when there is none. */
char* adGlobStrCharPtr(GCLocale locale, const char* text, int32_t character);

/* Last occurrence, stepping the same way; null when there is none. */
char* adGlobStrCharLastPtr(GCLocale locale, const char* text, int32_t character);

#ifdef __cplusplus
}
#endif
#endif
