/*
** stmtrec.h: the driver's record of each statement that OD_ExecDirect and
** OD_ExecDirectLock hand to the host: the connection it belongs to, which
** decides its text conversion and its driver's workarounds, and what a
** read of a value in pieces leaves for the next read.
**
** The records are one table beside the context (pStmtRecs), on the
** ordinary heap like the memo placeholder list, in no order, found by the
** statement handle. It grows by doubling and has no limit of its own. A
** record is made when the statement is handed back, before anything runs
** on it; OD_LibRequete drops it once the Driver Manager has freed the
** handle, OD_Disconnect drops those of its connection, and unloading the
** context drops the table. The catalog lists' own statements have none.
**
** A new fact about a statement is one more field of OD_STMTREC: a record
** starts zero-filled, and OD_ReleaseStmtRec (stmtrec.cpp) releases what a
** field owns when the record goes.
*/
#ifndef KZODB_STMTREC_H
#define KZODB_STMTREC_H

#include <stddef.h>

#include "driver/od_context.h"

typedef struct OD_STMTREC {
    SQLHSTMT hstmt; /* the statement the record belongs to */
    SQLHDBC hdbc;   /* the connection it was made on */
    /* The UTF-8 of a value that OD_GetData read on a connection with a code
       page but could not hand to the host yet, for the next OD_GetData on
       the same column (connection/codepage.h); pCarry is owned. */
    char *pCarry;
    size_t cbCarry, cbCarryMax;
    SQLUSMALLINT icolCarry;
    bool bCarryMore; /* the driver has more of the value behind it */
} OD_STMTREC;

struct OD_STMTRECS {
    OD_STMTREC *pRec; /* nRec records in use, room for nRecMax */
    size_t nRec;
    size_t nRecMax;
};

/* A new, zero-filled record of hstmt on hdbc, replacing any record the
   handle still had (the Driver Manager may give a freed statement's handle
   again). Null when the table cannot grow: a statement without its record
   would run without its connection's conversion and workarounds, so the
   caller refuses it. */
OD_STMTREC *OD_AddStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLHDBC hdbc);

/* The record of hstmt, null when it has none (a handle the driver did not
   make, or one already dropped). Valid until the next add or drop. */
OD_STMTREC *OD_FindStmtRec(const OD_CONTEXT *pCtx, SQLHSTMT hstmt);

/* The connection of hstmt, null when the statement has no record. */
SQLHDBC OD_StmtConnection(const OD_CONTEXT *pCtx, SQLHSTMT hstmt);

/* Drops the record of one statement, or those of every statement of a
   connection. */
void OD_DropStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt);
void OD_DropConnStmtRecs(OD_CONTEXT *pCtx, SQLHDBC hdbc);

/* Releases the whole table, when the context goes. */
void OD_FreeStmtRecs(OD_CONTEXT *pCtx);

#endif /* KZODB_STMTREC_H */
