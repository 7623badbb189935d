/* Legacy statement library: sessions and statements for servers below release 6.5.
 * C linkage; the shell talks to it as to the installed library. */
#ifndef TSH_SERVER_LIBTAVL_H
#define TSH_SERVER_LIBTAVL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results the shell relies on. */
#define TAVL_LEGACY_NO_FREE_SESSION 3
#define TAVL_LEGACY_NO_MORE 4
#define TAVL_LEGACY_PASSWORD_MUST_CHANGE 6

/* Column descriptor returned by TavlOutputDescribe, 68 bytes. */
typedef struct TavlColumnDescriptor {
  int32_t type;  /* 0: legacy value type */
  char name[64]; /* 4 */
} TavlColumnDescriptor;

int TavlStart(void);
int TavlStop(void);
int TavlSessionCreate(const char* user, const char* password, const char* host, uint16_t* session);
int TavlChangePassword(const char* host, const char* user, const char* old_password,
                       const char* new_password, uint16_t* session);
int TavlSessionDestroy(uint16_t session);
int TavlExec(uint16_t session, const char* statement);
int TavlOutputSize(uint16_t session, uint32_t* column_count, uint32_t* rows);
int TavlOutputDescribe(uint16_t session, TavlColumnDescriptor** descriptors);
int TavlOutputNextRecord(uint16_t session, void** values);
int TavlMessageFetch(uint16_t session, int32_t* number, int16_t* level, char** text);

#ifdef __cplusplus
}

static_assert(sizeof(TavlColumnDescriptor) == 68, "legacy column descriptor is 68 bytes");
#endif
#endif
