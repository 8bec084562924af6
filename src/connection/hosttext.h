/*
** hosttext.h: the conversions every export shares on a connection with a
** code page: the host's text into UTF-8, refused at the first byte the
** code page does not define, and the database's UTF-8 into the host's
** buffer, never cut inside a character (of the host's code page, nor of
** UTF-8 for a UTF-8 host).
*/
#ifndef KZODB_HOSTTEXT_H
#define KZODB_HOSTTEXT_H

#include <stddef.h>

#include "driver/od_context.h"

/* The SQLSTATE and message start of the driver's own diagnostics about
   text: a byte the host's code page does not define. */
#define OD_STATE_UNDEFINED_BYTE "22021"

/* The room UTF-8 needs for cch bytes of the host's text: each of the
   supported code pages' characters takes at most 3 bytes. */
#define OD_UTF8_ROOM(cch) (3 * (size_t)(cch) + 1)
/* The room a read needs so that cb bytes of the host's text can come out
   of it: a character is at most 4 bytes of UTF-8, and one byte or more of
   the host's. */
#define OD_READ_ROOM(cb) (4 * (size_t)(cb) + 1)

/* The host's text of cchIn bytes at pIn to UTF-8, terminated, in pOut of
   cbOut bytes (OD_UTF8_ROOM(cchIn) always suffices); a UTF-8 host's text
   is copied as it stands. Returns 1; 0 when a byte is not defined in the
   code page, or a lead byte ends the text, after keeping a 22021
   diagnostic for hdbc and hstmt that says which byte and where. */
int OD_HostToUtf8(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, const char *pIn, size_t cchIn,
                  char *pOut, size_t cbOut, SQLHDBC hdbc, SQLHSTMT hstmt);

/* A text of the database, cbIn bytes of UTF-8 at pIn, into the host's
   buffer pOut of cbOut bytes (terminator included; nothing written when cbOut
   is 0). pIn and pOut must not overlap. A text that does not fit is cut
   after the last whole character that does; a character the code page
   cannot hold, or bytes that are not UTF-8, arrive as "?" (for a UTF-8
   host, bytes that are not UTF-8 arrive as they stand). bCutIn says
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

#endif /* KZODB_HOSTTEXT_H */
