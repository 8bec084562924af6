/*
** traceline.h: the line machinery of the call trace (traceline.cpp), for
** the describers of the 28 exports (trace.cpp). A describer begins a line
** with the export's name, adds its arguments, calls the core, adds the
** result and what the call wrote, and writes the line.
*/
#ifndef KZODB_TRACELINE_H
#define KZODB_TRACELINE_H

#include <stddef.h>
#include <stdint.h>

#include "driver/od_context.h"

#define OD_TRACE_TEXT_MAX 200  /* bytes of a text shown before "..." */
#define OD_TRACE_LINE_MAX 4096 /* bytes of a line, newline included */
#define OD_TRACE_LIST_MAX 16   /* memo lengths shown before "..." */

typedef struct OD_TLINE {
    char ach[OD_TRACE_LINE_MAX];
    size_t cb; /* bytes used, at most OD_TRACE_LINE_MAX - 5 */
    int nArgs; /* arguments written in the current list */
    bool bOut; /* the current list is the OUT list */
    bool bCut; /* something did not fit */
} OD_TLINE;

/* Room kept at the end for "...\n". */
/* Opens the trace file for appending; false when it cannot be opened.
   Closing it is a no-op while none is open. */
bool TL_Open(const char *pszPath);
void TL_Close(void);

/* A line's start: the time stamp and the export's name. */
void TL_Begin(OD_TLINE *pL, const char *pszExport);
/* Bytes, a text and a formatted text, cut where the line is full. */
void TL_Raw(OD_TLINE *pL, const char *p, size_t cb);
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void TL_Fmt(OD_TLINE *pL, const char *pszFormat, ...);
/* One argument (or, after the result, one output): a pointer, a number,
   a terminated text read up to cbMax bytes (a field or buffer that may
   lack its terminator). */
void TL_Ptr(OD_TLINE *pL, const char *pszName, const void *p);
void TL_Int(OD_TLINE *pL, const char *pszName, long n);
void TL_Text(OD_TLINE *pL, const char *pszName, const char *psz, size_t cbMax = SIZE_MAX);
/* A text of cb bytes as a value: quoted, escaped, masked and cut. */
void TL_TextValue(OD_TLINE *pL, const char *p, size_t cb);
/* The host's records: the connection record (password masked) and the
   memo parameter array. */
void TL_ConnectParams(OD_TLINE *pL, const OD_CONNECT_PARAMS *pParams);
void TL_MemoParams(OD_TLINE *pL, const OD_MEMOPARAMS *pMemo);
/* The name of an OD_Transaction type. */
const char *TL_TransName(short nType);
/* Closes the argument list with the result: a return code, a number, a
   pointer. */
void TL_ResultCode(OD_TLINE *pL, SQLRETURN rc);
void TL_ResultInt(OD_TLINE *pL, long n);
void TL_ResultPtr(OD_TLINE *pL, const void *p);
/* The SQLSTATE of the first diagnostic record, after a failure or a
   success with information, read without taking the record away. */
void TL_State(OD_TLINE *pL, OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, long rc);
/* A catalog list's text result, and for a call that passed its door the
   context's last code and its state. */
void TL_ListResult(OD_TLINE *pL, bool bPassed, OD_CONTEXT *pCtx, SQLHDBC hdbc,
                   const char *pszList);
/* Ends the line and appends it to the trace file. */
void TL_Write(OD_TLINE *pL);

/* True when a call passes its export's door: the context is loaded and
   bArgs, the export's own test of the pointers it needs, holds. Taken
   before the call, as the export takes it. */
static inline bool TL_Passes(const OD_CONTEXT *pCtx, bool bArgs)
{
    return bArgs && OD_IsLoaded(pCtx);
}

#endif /* KZODB_TRACELINE_H */
