/*
** stmtrec.h: the library's record of each statement that OD_ExecDirect and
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
#include <stdint.h>

#include "driver/od_context.h"

/* What the first read of a value of one column learnt: the column's type
   as SQLColAttributes (SQL_COLUMN_TYPE) gave it, and that call's code. A
   column's type does not change within a result, so the call is made once
   per column and result, not once per value. */
typedef struct OD_STMTCOL {
    int32_t nType;    /* the type; 0 when the query wrote none */
    SQLRETURN rcType; /* the query's code */
    uint8_t nKind;    /* OD_COL_...: what the answer means for the reads */
} OD_STMTCOL;

/* OD_COL_UNASKED: no value of the column read yet. OD_COL_PLAIN: asked;
   its values are left as read. OD_COL_DATE: SQL_DATE or SQL_TIMESTAMP
   answered with SQL_SUCCESS exactly; its values are compacted. */
#define OD_COL_UNASKED 0
#define OD_COL_PLAIN   1
#define OD_COL_DATE    2

typedef struct OD_STMTREC {
    SQLHSTMT hstmt; /* the statement the record belongs to */
    SQLHDBC hdbc;   /* the connection it was made on */
    /* The columns asked about so far, 1 to nCols in pCols[0] to
       pCols[nCols - 1] (owned), grown when a read names a column beyond
       them. Null until the first value is read. */
    OD_STMTCOL *pCols;
    SQLUSMALLINT nCols;
    /* The column whose value has had its first piece handed out as text,
       with more of it still to come: the next read of that column is a
       later piece, which no date rewrite touches. 0 when none: any read
       that ends a value (an answer other than SQL_SUCCESS_WITH_INFO), a
       read of another column, a fetch and a long value end it. */
    SQLUSMALLINT icolPiece;
    /* The UTF-8 of a value that OD_GetData read on a connection with a code
       page but could not hand to the host yet, for the next OD_GetData on
       the same column (connection/codepage.h); pCarry is owned. */
    char *pCarry;
    size_t cbCarry, cbCarryMax;
    SQLUSMALLINT icolCarry;
    bool bCarryMore; /* the driver has more of the value behind it */
    /* The converter of the statement's connection, looked up at the first
       read (connection/codepage.h): it lives as long as the connection,
       whose disconnection drops this record first. */
    PLAT_TEXTCONV *pConv;
    bool bConvKnown;
} OD_STMTREC;

struct OD_STMTRECS {
    OD_STMTREC *pRec; /* nRec records in use, room for nRecMax */
    size_t nRec;
    size_t nRecMax;
    /* The record found last, for the next read of the same statement;
       both forgotten (null) whenever records are added or dropped, so that
       a null handle finds the null record without a test of its own. */
    SQLHSTMT hLast;
    OD_STMTREC *pLast;
};

/* A new, zero-filled record of hstmt on hdbc, replacing any record the
   handle still had (the Driver Manager may give a freed statement's handle
   again). Null when the table cannot grow: a statement without its record
   would run without its connection's conversion and workarounds, so the
   caller refuses it. */
OD_STMTREC *OD_AddStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLHDBC hdbc);

/* The record of hstmt, null when it has none (a handle the library did not
   make, or one already dropped). Valid until the next add or drop. Every
   read of a value looks it up: a host holds few statements at once. */
OD_STMTREC *OD_SearchStmtRec(OD_STMTRECS *pRecs, SQLHSTMT hstmt);
static inline OD_STMTREC *OD_FindStmtRec(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs == nullptr)
        return nullptr;
    if (pRecs->hLast == hstmt)
        return pRecs->pLast;
    if (hstmt == SQL_NULL_HSTMT)
        return nullptr;
    return OD_SearchStmtRec(pRecs, hstmt);
}

/* The connection of hstmt, null when the statement has no record. */
SQLHDBC OD_StmtConnection(const OD_CONTEXT *pCtx, SQLHSTMT hstmt);

/* Drops the record of one statement, or those of every statement of a
   connection. */
void OD_DropStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt);
void OD_DropConnStmtRecs(OD_CONTEXT *pCtx, SQLHDBC hdbc);

/* The type of column icol of hstmt, whose record is pRec, in *pnType, and
   the code of the query that gave it: SQLColAttributes with
   SQL_COLUMN_TYPE, no character buffer (null, 0, null), made once, without
   repetition, the first time any read asks for the column, and answered
   from the record for every later row. *pnType is meaningful only with a
   code that succeeded. Without a record (a statement the library did not
   make), or when the record has no room for the column, the query is made
   every time, as it was for every value before. */
/* Room in pRec for columns 1 to icol, which lets the record keep what
   their first reads learn; false when it cannot grow, which leaves the
   columns already kept as they were. */
bool OD_StmtColRoom(OD_STMTREC *pRec, SQLUSMALLINT icol);
SQLRETURN OD_AskColType(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt, SQLUSMALLINT icol,
                        SQLLEN *pnType);
/* The column's entry once its type was asked, else null. */
static inline const OD_STMTCOL *OD_StmtColKnown(const OD_STMTREC *pRec, SQLUSMALLINT icol)
{
    /* Column 0 wraps to the largest number, beyond every table. */
    if (pRec == nullptr || (unsigned)(icol - 1) >= pRec->nCols ||
        pRec->pCols[icol - 1].nKind == OD_COL_UNASKED)
        return nullptr;
    return &pRec->pCols[icol - 1];
}

static inline SQLRETURN OD_StmtColType(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt,
                                       SQLUSMALLINT icol, SQLLEN *pnType)
{
    const OD_STMTCOL *pCol = OD_StmtColKnown(pRec, icol);
    if (pCol == nullptr)
        return OD_AskColType(pCtx, pRec, hstmt, icol, pnType);
    *pnType = pCol->nType;
    return pCol->rcType;
}

/* True for a type query's answer that makes the column's values
   compacted: SQL_DATE or SQL_TIMESTAMP, with SQL_SUCCESS exactly. */
static inline bool OD_IsDateAnswer(SQLRETURN rc, SQLLEN nType)
{
    return rc == SQL_SUCCESS && (nType == SQL_DATE || nType == SQL_TIMESTAMP);
}

/* True when column icol is a date or a timestamp as far as its type query
   says: the values that are compacted. */
static inline bool OD_StmtColIsDate(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt,
                                    SQLUSMALLINT icol)
{
    const OD_STMTCOL *pCol = OD_StmtColKnown(pRec, icol);
    if (pCol != nullptr)
        return pCol->nKind == OD_COL_DATE;
    SQLLEN nType = 0;
    const SQLRETURN rc = OD_AskColType(pCtx, pRec, hstmt, icol, &nType);
    return OD_IsDateAnswer(rc, nType);
}

/* Whether a text read of column icol hands out a value's first piece (a
   record that says otherwise: a later piece), and what the read's code
   rc leaves for the next read: a first piece handed out with more to come
   after SQL_SUCCESS_WITH_INFO, nothing in progress after any other code.
   Without a record every read counts as a first piece. */
static inline bool OD_StmtFirstPiece(const OD_STMTREC *pRec, SQLUSMALLINT icol)
{
    return pRec == nullptr || pRec->icolPiece != icol;
}
static inline void OD_StmtPieceRead(OD_STMTREC *pRec, SQLUSMALLINT icol, SQLRETURN rc)
{
    if (pRec != nullptr)
        pRec->icolPiece = rc == SQL_SUCCESS_WITH_INFO ? icol : 0;
}

/* The value being read on the statement is given up: a fetch, a long
   value, or another export reading on the statement. What a read in
   pieces carried, and which column was in pieces, go. */
static inline void OD_StmtEndValue(OD_STMTREC *pRec)
{
    if (pRec != nullptr) {
        pRec->cbCarry = 0;
        pRec->icolPiece = 0;
    }
}

/* Releases the whole table, when the context goes. */
void OD_FreeStmtRecs(OD_CONTEXT *pCtx);

#endif /* KZODB_STMTREC_H */
