/*
** workarounds.h: what the library does differently for a driver with a
** known fault of its own, decided once per connection.
**
** When a connection succeeds, its driver's file name (SQL_DRIVER_NAME) is
** matched against the table of workarounds (workarounds.cpp), and the
** workarounds that apply are kept in the connection's settings entry
** (connsettings.h). A statement finds them through its connection
** (stmtrec.h). Nothing is decided from the context's
** szDriverName, which is the host's: with several connections on one
** context, each keeps its own driver's workarounds. doc/drivers.md
** explains each fault and its proof.
*/
#ifndef KZODB_WORKAROUNDS_H
#define KZODB_WORKAROUNDS_H

#include <stddef.h>
#include <stdint.h>

#include "driver/od_context.h"

/* One bit per workaround. */
#define OD_FIX_TEXT_LAST_BYTE  0x0001u /* narrow text read as characters */
#define OD_FIX_TEXT_MEMO_ZERO  0x0002u /* text memo with a zero byte refused */
#define OD_FIX_SESSION_TIMEOUT 0x0004u /* query time-out set on the server */
/* The bound on a dead network ("DEADNETTIMEOUT", connection/deadnet.cpp),
   decided before the connection from the data source's driver file. */
#define OD_FIX_DEADNET_KEEPALIVE 0x0008u /* libpq keep-alives, TCP user time-out */
#define OD_FIX_DEADNET_TIMEOUTS  0x0010u /* connect, read and write time-outs */

/* A driver the table names: the stem of its file name (the name without
   its folder, its extension and a leading "lib"), compared without regard
   to case; a "*" at the end stands for any rest. */
#define OD_FIX_MAX_DRIVERS 4

typedef struct OD_WORKAROUND {
    uint32_t fFix;                               /* its bit */
    const char *pszFault;                        /* the driver's fault it answers */
    const char *apszDrivers[OD_FIX_MAX_DRIVERS]; /* the stems it applies to */
    const char *pszProof;                        /* the test that shows both */
} OD_WORKAROUND;

/* The table, and its number of rows. */
extern const OD_WORKAROUND g_aWorkarounds[];
extern const size_t g_nWorkarounds;

/* The workarounds for a driver of that file name, at most cbName bytes
   (a field the driver filled without a terminator is read within it). */
uint32_t OD_WorkaroundsOf(const char *szDriverName, size_t cbName);

/* The workarounds of a connection, of a statement's connection: 0 for a
   connection without any, and for a handle the library did not record. */
uint32_t OD_ConnWorkarounds(const OD_CONTEXT *pCtx, SQLHDBC hdbc);
uint32_t OD_StmtWorkarounds(const OD_CONTEXT *pCtx, SQLHSTMT hstmt);

#endif /* KZODB_WORKAROUNDS_H */
