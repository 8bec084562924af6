/*
** codepage.h: the host's code page on a connection whose data source sets
** "CODEPAGE" in "KZODBINS.INI": its text goes to the database in UTF-8 and
** comes back in the host's code page.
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

#include "driver/od_context.h"

/* The SQLSTATE and message start of the driver's own diagnostics about
   text: a byte the host's code page does not define. */
#define OD_STATE_UNDEFINED_BYTE "22021"

/* The converter of a connection, of a statement: null when there is none,
   which is the ordinary case. */
PLAT_TEXTCONV *OD_ConnTextConv(const OD_CONTEXT *pCtx, SQLHDBC hdbc);
PLAT_TEXTCONV *OD_StmtTextConv(const OD_CONTEXT *pCtx, SQLHSTMT hstmt);

/* The UTF-8 of a value that OD_GetData read but could not hand to the
   host yet, kept in the statement's record for the next OD_GetData on the
   same column: OD_StmtCarry gives it (null when there is none, and drops
   what another column left), with whether the driver has more of the
   value behind it. OD_KeepStmtCarry replaces it with cb bytes at p (none
   when cb is 0); returns 0 when it cannot keep them. OD_DropStmtCarry
   gives it up: any other call on the statement. */
const char *OD_StmtCarry(const OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                         size_t *pcbCarry, bool *pbMore);
int OD_KeepStmtCarry(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, const char *p,
                     size_t cb, bool bMore);
void OD_DropStmtCarry(OD_CONTEXT *pCtx, SQLHSTMT hstmt);
/* Releases the conversion buffer, when the context goes. */
void OD_FreeCodePages(OD_CONTEXT *pCtx);

/* The context's conversion buffer, at least cb bytes; null when it cannot
   grow. Its content lasts until the next export on the context. */
char *OD_ConvBuffer(OD_CONTEXT *pCtx, size_t cb);

/* Keeps a diagnostic of the driver's own for the next OD_bInfoGene about
   the connection (hstmt null) or the statement, as the kept records of a
   failed connection are. */
void OD_KeepOwnDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, const char *szState,
                          const char *szMsg);

/* The room UTF-8 needs for cch bytes of the host's text: each of the
   supported code pages' characters takes at most 3 bytes. */
#define OD_UTF8_ROOM(cch) (3 * (size_t)(cch) + 1)
/* The room a read needs so that cb bytes of the host's text can come out
   of it: a character is at most 4 bytes of UTF-8, and one byte or more of
   the host's. */
#define OD_READ_ROOM(cb) (4 * (size_t)(cb) + 1)

/* The host's text of cchIn bytes at pIn to UTF-8, terminated, in pOut of
   cbOut bytes (OD_UTF8_ROOM(cchIn) always suffices). Returns 1; 0 when a
   byte is not defined in the code page, after keeping a 22021 diagnostic
   for hdbc and hstmt that says which byte and where. */
int OD_HostToUtf8(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, const char *pIn, size_t cchIn,
                  char *pOut, size_t cbOut, SQLHDBC hdbc, SQLHSTMT hstmt);

/* A text of the database, cbIn bytes of UTF-8 at pIn, into the host's
   buffer pOut of cbOut bytes (terminator included; nothing written when cbOut
   is 0). pIn and pOut must not overlap. A text that does not fit is cut
   after the last whole character that does; a character the code page
   cannot hold, or bytes that are not UTF-8, arrive as "?". bCutIn says
   that the database cut the input (a read window): a character it cut
   short is left out, where otherwise it arrives as "?". *pbInfo becomes
   true when the host receives less than the database gave (a "?" or a
   cut). Returns the length of the text written. */
size_t OD_Utf8ToHost(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, bool bCutIn,
                     char *pOut, size_t cbOut, bool *pbInfo);

/* OD_Utf8ToHost that also gives the number of input bytes it used; the
   rest did not fit or is a character the database cut short. */
size_t OD_Utf8ToHostUsed(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, bool bCutIn,
                         char *pOut, size_t cbOut, bool *pbInfo, size_t *pcbUsed);

/* A field a catalog list read into szField, a buffer of cbField bytes
   (OD_READ_ROOM of the host's size), converted in place to at most
   cbHost - 1 bytes of the host's text (cbHost at most 512). A field that
   fills its buffer counts as cut by the driver. */
void OD_Utf8FieldToHost(PLAT_TEXTCONV *pConv, char *szField, size_t cbField, size_t cbHost,
                        bool *pbInfo);

/* One piece of a long value, cb bytes of UTF-8 at pText, converted in
   place; returns the length of the host's text. The bytes of a character
   that the piece cuts short are carried: they follow the converted text
   (*pcbTail of them), for the next piece to complete. */
size_t OD_Utf8ToHostCarry(PLAT_TEXTCONV *pConv, char *pText, size_t cb, size_t *pcbTail,
                          bool *pbInfo);

#endif /* KZODB_CODEPAGE_H */
