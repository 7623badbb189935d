/* Current statement library: sessions and statements for servers of release 6.5 and
 * later. C linkage; the shell talks to it as to the installed library. */
#ifndef TSH_SERVER_QUBTAVL_H
#define TSH_SERVER_QUBTAVL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the zero-filled block TavLInit takes. */
#define TAVL_INIT_BLOCK_SIZE 258

/* Statuses the shell relies on. */
#define TAVL_STATUS_NO_FREE_SESSION 101
#define TAVL_STATUS_PASSWORD_MUST_CHANGE 107
#define TAVL_STATUS_NO_MORE_MESSAGES 108
#define TAVL_STATUS_INVALID_SESSION 110
/* Message number that is shown only for statements that produced columns. */
#define TAVL_MESSAGE_ROWS_DONE 1241045

/* Column types of the current library. */
enum { TAVL_TYPE_BOOL = 1, TAVL_TYPE_DOUBLE = 2, TAVL_TYPE_TEXT = 3 };

/* Session state record shared between the shell and the library, 304 bytes. */
typedef struct TavLSessionState {
  int32_t level;      /* 0: level of the pending message; 108 none, 110 invalid */
  int32_t number;     /* 4: message number; 101/107 after session creation */
  char text[256];     /* 8: text of the pending message */
  char* new_password; /* 264: new password for a password change, else null */
  uint8_t reserved_272[4];
  uint32_t column_count; /* 276: output columns of the last statement */
  uint8_t reserved_280[4];
  uint32_t batch_row_count; /* 284: rows delivered by the last successful fetch */
  uint8_t reserved_288[16];
} TavLSessionState;

/* Column descriptor filled by TavLOutputDescribe, 72 bytes. */
typedef struct TavLColumnDescriptor {
  char name[64]; /* 0 */
  int32_t type;  /* 64: TAVL_TYPE_* or another code */
  int32_t reserved;
} TavLColumnDescriptor;

/* Formats one value into a cell; 0 when formatted, 2 for a type it does not know. */
typedef int (*TavLFormatCallback)(const void* value, char* output, uint32_t output_size,
                                  const int32_t* type);

int TavLInit(const unsigned char* init_block);
int TavLTerm(void);
int TavLSessionCreate(const char* host, const char* user, const char* password,
                      TavLSessionState* state, uint16_t* session);
int TavLSessionDestroy(uint16_t session);
int TavLExec(uint16_t session, const char* statement, int32_t flags);
int TavLOutputDescribe(uint16_t session, int32_t first_column, uint32_t column_count,
                       TavLColumnDescriptor* descriptors);
int TavLColumnDefine(uint16_t session, uint32_t column, char* buffer, uint32_t row_size,
                     int32_t data_type, int32_t row_count, TavLFormatCallback format,
                     const int32_t* column_type);
int TavLOutputFetch(uint16_t session, int32_t flags);
int TavLMessageFetch(uint16_t session);

#ifdef __cplusplus
}

static_assert(sizeof(TavLSessionState) == 304, "session state record is 304 bytes");
static_assert(offsetof(TavLSessionState, new_password) == 264, "new password at 264");
static_assert(offsetof(TavLSessionState, column_count) == 276, "column count at 276");
static_assert(offsetof(TavLSessionState, batch_row_count) == 284, "row count at 284");
static_assert(sizeof(TavLColumnDescriptor) == 72, "column descriptor is 72 bytes");
#endif
#endif
