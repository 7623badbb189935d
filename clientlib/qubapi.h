/* Core client library of the server: a short login that tells the server's release.
 * C linkage; the shell talks to it as to the installed library. */
#ifndef TSH_SERVER_QUBAPI_H
#define TSH_SERVER_QUBAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of QubLogin when the user's password has expired. */
#define QUB_PASSWORD_EXPIRED 1051093
/* API version the shell announces in the init record. */
#define QUB_API_VERSION 0x65400

typedef int (*QubMessageCallback)(void);

/* Init record for QubInit: all zero but the API version and the message callback.
 * Packed; the callback slot is pointer-sized, so on 64-bit machines the record is
 * 50 bytes (46 with 32-bit pointers). */
#pragma pack(push, 1)
typedef struct QubInitRecord {
  uint32_t api_version;        /* offset 0 */
  uint32_t reserved_4;         /* offset 4 */
  uint16_t reserved_8;         /* offset 8 */
  uint32_t reserved_10[6];     /* offsets 10 to 33 */
  QubMessageCallback callback; /* offset 34 */
  uint32_t reserved_after[2];  /* the two 32-bit fields after the callback */
} QubInitRecord;
#pragma pack(pop)

typedef void* QubInstance;
typedef void* QubContext;

int QubInit(const QubInitRecord* init, QubInstance* instance);
int QubLogin(QubInstance instance, const char* host, const char* user, const char* password,
             int32_t* count, void** list, QubContext* context);
int QubLoginSetPassword(QubInstance instance, const char* host, const char* user,
                        const char* old_password, const char* new_password, int32_t* count,
                        void** list, QubContext* context);
int QubGetVersion(QubContext context, int32_t* release, int32_t* version, int32_t* revision);
int QubLogout(QubContext context);
int QubFree(QubInstance instance, void* list);
int QubTerm(QubInstance instance);

#ifdef __cplusplus
}
#endif
#endif
