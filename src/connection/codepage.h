/*
** codepage.h: the tables behind the host's code page, on a connection
** whose data source sets "CODEPAGE" in "KZODBINS.INI": which converter a
** connection and a statement use, what a statement read and did not hand
** over yet, and the context's conversion buffer. The conversions
** themselves are in hosttext.h.
**
** The converter lives in the connection's settings (connsettings.h). A
** statement finds it through its connection, in the statement's record
** (statement/stmtrec.h), which also carries what a read in pieces left.
** While no connection of a context converts, the conversion buffer does
** not exist (pCodePages is null), and the exports' test of it is that one
** comparison: no lookup, no call, no byte changed.
*/
#ifndef KZODB_CODEPAGE_H
#define KZODB_CODEPAGE_H

#include <stddef.h>

#include "connection/diag.h"
#include "driver/od_context.h"
#include "statement/stmtrec.h"

/* The converter of a connection, of a statement: null when there is none,
   which is the ordinary case. */
PLAT_TEXTCONV *OD_ConnTextConv(const OD_CONTEXT *pCtx, SQLHDBC hdbc);
PLAT_TEXTCONV *OD_StmtTextConv(const OD_CONTEXT *pCtx, SQLHSTMT hstmt);
/* The same for a statement's record, looked up once and kept in it; null
   without a record. */
static inline PLAT_TEXTCONV *OD_RecTextConv(const OD_CONTEXT *pCtx, OD_STMTREC *pRec)
{
    if (pRec == nullptr)
        return nullptr;
    if (!pRec->bConvKnown) {
        pRec->pConv = OD_ConnTextConv(pCtx, pRec->hdbc);
        pRec->bConvKnown = true;
    }
    return pRec->pConv;
}

/* The UTF-8 of a value that OD_GetData read but could not hand to the
   host yet, kept in the statement's record for the next OD_GetData on the
   same column: OD_StmtCarry gives it (null when there is none, and drops
   what another column left), with whether the driver has more of the
   value behind it. OD_KeepStmtCarry replaces it with cb bytes at p (none
   when cb is 0); returns 0 when it cannot keep them. Any other call on
   the statement gives it up (OD_StmtEndValue, statement/stmtrec.h). */
const char *OD_StmtCarry(OD_STMTREC *pRec, SQLUSMALLINT icol, size_t *pcbCarry, bool *pbMore);
int OD_KeepStmtCarry(OD_STMTREC *pRec, SQLUSMALLINT icol, const char *p, size_t cb, bool bMore);
/* Releases the conversion buffer, when the context goes. */
void OD_FreeCodePages(OD_CONTEXT *pCtx);

/* The context's conversion buffer, at least cb bytes; null when it cannot
   grow. Its content lasts until the next export on the context. */
char *OD_ConvBuffer(OD_CONTEXT *pCtx, size_t cb);

#endif /* KZODB_CODEPAGE_H */
