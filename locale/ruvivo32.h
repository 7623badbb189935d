/* Localization library, conversion half: locales, conversion between the shell's
 * locale and UTF-8, character classes. C linkage; the shell links against it as it
 * would against the installed library. */
#ifndef TSH_LOCALE_RUVIVO32_H
#define TSH_LOCALE_RUVIVO32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of a locale. */
typedef int32_t GCLocale;

/* Character-class bits returned by GCGetCharType. */
enum { GC_CLASS_LETTER = 0x01, GC_CLASS_DIGIT = 0x08 };
/* Flags value the shell passes to GCGetCharType. */
#define GC_CHARTYPE_FLAGS 0x80000010u
/* Flags value the shell passes to GCConvertString. */
#define GC_CONVERT_FLAGS 8

/* Starts the library on the locale data directory `path`; 0 when it names a directory. */
int GCInit(const char* path, int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4);

/* Largest number of bytes of `to` that one byte of `from` can become (at least 1). */
int32_t GCConversionRatio(GCLocale from, GCLocale to, int32_t flags);

/* Converts `source_length` bytes of `source` (locale `source_locale`) into `target`
 * (locale `target_locale`, room for `target_size` bytes), NUL-terminated. Returns the
 * bytes written including the terminator, or -1 when the input is not valid in its
 * locale or the result does not fit. */
int32_t GCConvertString(GCLocale target_locale, char* target, int32_t target_size,
                        GCLocale source_locale, const char* source, int32_t source_length,
                        int32_t flags);

/* Class bits (GC_CLASS_*) of the character that starts at `character`; 0 for an
 * invalid or incomplete character. */
int32_t GCGetCharType(GCLocale locale, const char* character, uint32_t flags);

/* Releases a locale handle; 0 on success. */
int GCReleaseLocale(GCLocale locale, int32_t flags);

/* Stops the library; 0 on success. */
int GCTerm(int32_t flags);

#ifdef __cplusplus
}
#endif
#endif
