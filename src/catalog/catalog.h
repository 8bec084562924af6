/*
** catalog.h: internal routines of the catalog listings.
*/
#ifndef KZODB_CATALOG_H
#define KZODB_CATALOG_H

#include <stdint.h>

#include "connection/connection.h"
#include "driver/od_context.h"
#include "util/strutil.h"

/* A text list under construction: a MemAlloc block holding one terminated
   text, the running reservation the rows have asked for, and the room the
   block really has. The room grows by half at a time, so that a list of n
   rows costs O(n) copying whatever the block service does on a growth;
   OD_ListFinish brings the block back to the reservation before it goes
   to the host. */
typedef struct OD_TEXTLIST {
    char *pszText;
    uint32_t cbReserved;
    uint32_t cbCapacity; /* size the block was last grown to */
    uint32_t cchText;    /* length of the text so far */
} OD_TEXTLIST;

/* Starts a list as a one-byte request holding the empty text; false when no
   block can be had. */
bool OD_ListStart(OD_TEXTLIST *pList, uint32_t cbReserved);
/* Grows the block to the reservation plus cbMore; false when it cannot
   grow (the list keeps what it holds, still a valid block, or is null in
   the one case where the block moved and could not be locked again). */
bool OD_ListReserve(OD_TEXTLIST *pList, uint32_t cbMore);
/* The list's text, its block brought to the size of the reservation in
   place, as the host receives it; a block that cannot shrink is handed
   out as it is, and a list whose block was lost while it grew gives
   null. */
char *OD_ListFinish(OD_TEXTLIST *pList);
/* Appends a text; the room must have been reserved. */
void OD_ListAppend(OD_TEXTLIST *pList, const char *pszText);
/* Appends one row of the table and column lists: "\r\n" before it unless
   it is the first, then its parts. The block grows by the row's length
   (its "\r\n" included) plus 1; false when it cannot grow. */
bool OD_ListAddRow(OD_TEXTLIST *pList, const char *const *apszPart, int nPart);

/* The code a table or column list leaves in nLastRet: the drop's when the
   rows ended at SQL_NO_DATA_FOUND, else the code that ended them (a
   failing catalog call or fetch, SQL_ERROR for a list that could not
   grow), so that a failure cannot pass for an empty list. */
static inline SQLRETURN OD_ListOutcome(SQLRETURN rcEnd, SQLRETURN rcDrop)
{
    return rcEnd == SQL_NO_DATA_FOUND ? rcDrop : rcEnd;
}

/* A list's own statement is dropped before the host can ask what went
   wrong, and its diagnostic with it: when the rows ended in a failure, the
   statement's first record is kept for the next OD_bInfoGene about the
   connection, unless the list has kept one of its own (OD_ListNoMemory):
   nothing else is kept inside a list's export, as its door dropped what
   an earlier one left. */
static inline void OD_KeepListFailure(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                      SQLRETURN rcEnd)
{
    if (!OD_Succeeded(rcEnd) && rcEnd != SQL_NO_DATA_FOUND && OD_KeptState(pCtx) == nullptr)
        OD_KeepDiagnostic(pCtx, hdbc, hstmt);
}

/* A list emptied or cut short for want of memory: SQL_ERROR, the code the
   host is told, with the library's own HY001 kept for OD_bInfoGene about
   hdbc (null for the data source list), so that the failure has its
   record as every other one has. */
static inline SQLRETURN OD_ListNoMemory(OD_CONTEXT *pCtx, SQLHDBC hdbc, const char *pszList)
{
    OD_KeepNoMemory(pCtx, hdbc, SQL_NULL_HSTMT, pszList);
    return SQL_ERROR;
}

/* Binds one result column of a list's statement while the listing still
   goes on: a binding that fails ends it with its own code, or the rows
   would come out with empty fields as if all were well. */
static inline void OD_BindListColumn(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                     SQLSMALLINT fCType, SQLPOINTER pValue, SQLLEN cbValueMax,
                                     SQLLEN *pcbValue, SQLRETURN *prcEnd)
{
    if (!OD_Succeeded(*prcEnd))
        return;
    SQLRETURN rc = pCtx->pfnSQLBindCol(hstmt, icol, fCType, pValue, cbValueMax, pcbValue);
    if (!OD_Succeeded(rc))
        *prcEnd = rc;
}

/* The ODBC 2.x type a driver's SQL type stands for: the wide character
   types become their narrow twins and the ODBC 3 dates the ODBC 2.x
   dates; every other type is left as it is. */
short OD_Odbc2Type(short nSqlType);
/* The host's type number: the ODBC 2.x type plus 8, in signed 16 bits. */
short OD_HostTypeNumber(short nSqlType);
/* "N" for numeric and binary types, "T" for all others. */
void OD_TypeLetter(char *szDest, short nSqlType);

#endif /* KZODB_CATALOG_H */
