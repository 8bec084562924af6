/*
** traceline.cpp: the line machinery of the call trace: the trace file, and
** the pieces a describer (trace.cpp) builds one export's line from, in a
** buffer on the stack written with one append (Plat_TraceWrite), so the
** lines of several threads never mix. A line longer than the buffer is cut
** and ends with "...". The line's form is described in doc/trace.md.
*/
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "connection/diag.h"
#include "driver/od_context.h"
#include "exports/traceline.h"
#include "platform/plat_trace.h"
#include "util/codename.h"
#include "util/strutil.h"

// Set by TL_Open and null again after TL_Close. TL_Write passes it on without a test, so lines are
// to be written only between those two calls.
static PLAT_TRACEFILE s_hTraceFile; /* the open trace file while on */

// Returns false when the platform layer gives no handle. The old handle is overwritten, so a trace
// that is already on must be ended with TL_Close first.
bool TL_Open(const char *pszPath)
{
    s_hTraceFile = Plat_TraceOpen(pszPath);
    return s_hTraceFile != nullptr;
}

void TL_Close(void)
{
    if (s_hTraceFile != nullptr)
        Plat_TraceClose(s_hTraceFile);
    // With the handle back at null, a second TL_Close does nothing.
    s_hTraceFile = nullptr;
}

#define OD_TLINE_ROOM (OD_TRACE_LINE_MAX - 5)

// Every piece of text enters the line here, so this is the one bounds check. It relies on pL->cb
// never being above OD_TLINE_ROOM: the subtraction is unsigned and would wrap to a huge free size.
void TL_Raw(OD_TLINE *pL, const char *p, size_t cb)
{
    size_t cbFree = OD_TLINE_ROOM - pL->cb;
    if (cb > cbFree) {
        cb = cbFree;
        // The flag stays set until the next TL_Begin. Later pieces are then reduced to nothing, as
        // the buffer is full.
        pL->bCut = true;
    }
    memcpy(pL->ach + pL->cb, p, cb);
    pL->cb += cb;
}

static void TL_Str(OD_TLINE *pL, const char *psz)
{
    TL_Raw(pL, psz, strlen(psz));
}

// For short pieces only: output beyond 127 bytes is dropped here without setting bCut. Text of
// unknown length goes through TL_Raw or TL_TextValue instead.
void TL_Fmt(OD_TLINE *pL, const char *pszFormat, ...)
{
    char sz[128];
    va_list ap;
    va_start(ap, pszFormat);
    int n = vsnprintf(sz, sizeof sz, pszFormat, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so it is capped at what sz really
    // holds; a negative return adds nothing.
    if (n > 0)
        TL_Raw(pL, sz, (size_t)n < sizeof sz ? (size_t)n : sizeof sz - 1);
}

// Must come first, since it sets every field the other functions read. Then follow the arguments,
// one result call, any outputs and TL_Write.
void TL_Begin(OD_TLINE *pL, const char *pszExport)
{
    pL->cb = Plat_TraceStamp(pL->ach, sizeof pL->ach);
    pL->nArgs = 0;
    pL->bOut = false;
    pL->bCut = false;
    TL_Raw(pL, " ", 1);
    TL_Str(pL, pszExport);
    TL_Raw(pL, "(", 1);
}

/* Starts one argument (or one output): its separator and its name. */
static void TL_Arg(OD_TLINE *pL, const char *pszName)
{
    // The first argument gets no separator, the first output gets the arrow, and later ones of
    // either kind get a comma, as in "f(a=1, b=2) = 0 -> c=3".
    if (pL->nArgs++ > 0)
        TL_Raw(pL, ", ", 2);
    else if (pL->bOut)
        TL_Raw(pL, " -> ", 4);
    TL_Str(pL, pszName);
    TL_Raw(pL, "=", 1);
}

static void TL_PtrValue(OD_TLINE *pL, const void *p)
{
    if (p == nullptr)
        TL_Str(pL, "null");
    else
        TL_Fmt(pL, "0x%llx", (unsigned long long)(uintptr_t)p);
}

void TL_Ptr(OD_TLINE *pL, const char *pszName, const void *p)
{
    TL_Arg(pL, pszName);
    TL_PtrValue(pL, p);
}

void TL_Int(OD_TLINE *pL, const char *pszName, long n)
{
    TL_Arg(pL, pszName);
    TL_Fmt(pL, "%ld", n);
}

/* True where "PWD=" begins a connection-string attribute. */
static bool TL_IsPwdAt(const char *p, size_t i, size_t cb)
{
    // The length test comes first so that the four reads below stay inside the text. The character
    // before must be a delimiter, so "XPWD=" does not match.
    if (cb - i < 4 || (i > 0 && p[i - 1] != ';' && p[i - 1] != '{' && p[i - 1] != ' '))
        return false;
    // Setting bit 0x20 folds ASCII capitals to small letters, so "pwd=" and "Pwd=" match too.
    return (p[i] | 0x20) == 'p' && (p[i + 1] | 0x20) == 'w' && (p[i + 2] | 0x20) == 'd' &&
           p[i + 3] == '=';
}

/* The end of the attribute value that starts at i: a braced value runs to
   its closing brace ("}}" stands for one "}"), any other to ";". */
static size_t TL_ValueEnd(const char *p, size_t i, size_t cb)
{
    if (i < cb && p[i] == '{') {
        for (i++; i < cb; i++) {
            if (p[i] == '}') {
                // For "{a}}b};" the pair at 2 and 3 is skipped as one, the brace at 5 closes the
                // value, and 6 is returned, the index of the ";". A value with no closing brace
                // runs to cb, so all the rest is masked.
                if (i + 1 < cb && p[i + 1] == '}')
                    i++;
                else
                    return i + 1;
            }
        }
        return cb;
    }
    while (i < cb && p[i] != ';')
        i++;
    return i;
}

/* A text of cb bytes, quoted, escaped, masked and cut as doc/trace.md
   says, with its length. */
void TL_TextValue(OD_TLINE *pL, const char *p, size_t cb)
{
    if (p == nullptr) {
        TL_Str(pL, "null");
        return;
    }
    TL_Raw(pL, "\"", 1);
    size_t cbShown = 0;
    size_t i = 0;
    // The limit counts source bytes, not the characters written, so escapes can make the shown
    // text longer than OD_TRACE_TEXT_MAX.
    while (i < cb && cbShown < OD_TRACE_TEXT_MAX) {
        if (TL_IsPwdAt(p, i, cb)) {
            TL_Raw(pL, p + i, 4);
            TL_Str(pL, "***");
            cbShown += 4;
            // The jump passes the whole value, so none of its bytes reach the line, not even a ";"
            // or quote inside braces.
            i = TL_ValueEnd(p, i + 4, cb);
            continue;
        }
        unsigned char ch = (unsigned char)p[i++];
        cbShown++;
        switch (ch) {
        case '\\': TL_Raw(pL, "\\\\", 2); break;
        case '"': TL_Raw(pL, "\\\"", 2); break;
        case '\t': TL_Raw(pL, "\\t", 2); break;
        case '\r': TL_Raw(pL, "\\r", 2); break;
        case '\n': TL_Raw(pL, "\\n", 2); break;
        default:
            // Other control bytes are written in hex, 0x1B as \x1B, so a text cannot break the
            // line in two. Bytes from 0x80 up go out unchanged.
            if (ch < 0x20 || ch == 0x7F)
                TL_Fmt(pL, "\\x%02X", ch);
            else
                TL_Raw(pL, (const char *)&ch, 1);
        }
    }
    TL_Raw(pL, "\"", 1);
    // Bytes are left over only if the limit ended the loop. The dots stand outside the quotes, so
    // they cannot be taken for part of the text.
    if (i < cb)
        TL_Raw(pL, "...", 3);
    char szCount[OD_DECIMAL_ROOM];
    TL_Fmt(pL, "(%s)", OD_DecimalText(szCount, cb));
}

void TL_Text(OD_TLINE *pL, const char *pszName, const char *psz, size_t cbMax)
{
    TL_Arg(pL, pszName);
    // strnlen keeps the read inside a field that has no terminator; the length shown is then
    // cbMax.
    TL_TextValue(pL, psz, psz == nullptr ? 0 : strnlen(psz, cbMax));
}

static void TL_CodeValue(OD_TLINE *pL, long rc)
{
    const char *pszName = OD_CodeName(rc);
    if (pszName != nullptr)
        TL_Fmt(pL, "%ld (%s)", rc, pszName);
    else
        TL_Fmt(pL, "%ld", rc);
}

/* Closes the argument list; what follows is the result, then OUT. */
static void TL_Result(OD_TLINE *pL)
{
    TL_Raw(pL, ") = ", 4);
    // Restarting the count with bOut set makes TL_Arg put " -> " before the first output.
    pL->nArgs = 0;
    pL->bOut = true;
}

void TL_ResultCode(OD_TLINE *pL, SQLRETURN rc)
{
    TL_Result(pL);
    TL_CodeValue(pL, rc);
}

void TL_ResultInt(OD_TLINE *pL, long n)
{
    TL_Result(pL);
    TL_Fmt(pL, "%ld", n);
}

void TL_ResultPtr(OD_TLINE *pL, const void *p)
{
    TL_Result(pL);
    TL_PtrValue(pL, p);
}

void TL_State(OD_TLINE *pL, OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, long rc)
{
    // The state is added only for these two return codes, and the context's fields are read only
    // once OD_IsLoaded accepts it.
    if ((rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO) || !OD_IsLoaded(pCtx))
        return;
    char szState[6];
    // A state kept in the context wins over asking the driver. It must have six readable bytes.
    if (OD_KeptState(pCtx) != nullptr) {
        memcpy(szState, OD_KeptState(pCtx), sizeof szState);
    } else {
        SQLHENV hEnv = pCtx->hEnv;
        // The most specific handle is asked: statement, then connection, then environment. Type
        // and handle are chosen by the same tests and must stay in step.
        SQLSMALLINT nType = hstmt != SQL_NULL_HSTMT ? SQL_HANDLE_STMT
                            : hdbc != SQL_NULL_HDBC ? SQL_HANDLE_DBC
                                                    : SQL_HANDLE_ENV;
        SQLHANDLE h = hstmt != SQL_NULL_HSTMT ? (SQLHANDLE)hstmt
                      : hdbc != SQL_NULL_HDBC ? (SQLHANDLE)hdbc
                                              : (SQLHANDLE)hEnv;
        auto pfn = pCtx->pfnSQLGetDiagRec;
        if (pfn == nullptr || h == nullptr)
            return;
        SQLINTEGER nNative = 0;
        SQLSMALLINT cbMsg = 0;
        // Only the state is wanted, so the message gets just a one-byte buffer.
        SQLCHAR achMsg[1];
        SQLRETURN rcDiag = pfn(nType, h, 1, (SQLCHAR *)szState, &nNative, achMsg, sizeof achMsg,
                               &cbMsg);
        if (!OD_Succeeded(rcDiag))
            return;
    }
    szState[5] = '\0';
    TL_Str(pL, " sqlstate=");
    TL_Str(pL, szState);
}

void TL_ListResult(OD_TLINE *pL, bool bPassed, OD_CONTEXT *pCtx, SQLHDBC hdbc,
                   const char *pszList)
{
    TL_Result(pL);
    TL_PtrValue(pL, pszList);
    if (pszList != nullptr) {
        TL_Raw(pL, " ", 1);
        TL_TextValue(pL, pszList, strlen(pszList));
    }
    // Without bPassed the line ends at the list, and pCtx is not touched.
    if (!bPassed)
        return;
    TL_Str(pL, " nLastRet=");
    TL_CodeValue(pL, pCtx->nLastRet);
    TL_State(pL, pCtx, hdbc, SQL_NULL_HSTMT, pCtx->nLastRet);
}

void TL_Write(OD_TLINE *pL)
{
    if (pL->bCut)
        TL_Raw(pL, "...", 3);
    // The newline is stored directly, in the space that OD_TLINE_ROOM holds back from TL_Raw.
    pL->ach[pL->cb++] = '\n';
    Plat_TraceWrite(s_hTraceFile, pL->ach, pL->cb);
}

/* The host's connection record, password masked. */
void TL_ConnectParams(OD_TLINE *pL, const OD_CONNECT_PARAMS *pParams)
{
    TL_Arg(pL, "pParams");
    if (pParams == nullptr) {
        TL_Str(pL, "null");
        return;
    }
    // One bound serves three fields, so szUser and szDatabase must be no smaller than
    // szDataSource.
    const size_t cbField = sizeof pParams->szDataSource;
    TL_Raw(pL, "{", 1);
    // The restart keeps a comma from following the brace. The fields then leave the count above
    // zero, so the next argument still gets its comma. This works only before the result, as bOut
    // would put an arrow inside the braces.
    pL->nArgs = 0;
    TL_Text(pL, "szDataSource", pParams->szDataSource, cbField);
    TL_Text(pL, "szUser", pParams->szUser, cbField);
    TL_Arg(pL, "szPassword");
    // A fixed mark is written and szPassword is never read, so neither its content nor its length
    // shows.
    TL_Str(pL, "***");
    TL_Text(pL, "szDatabase", pParams->szDatabase, cbField);
    TL_Int(pL, "wPlainConnect", pParams->wPlainConnect);
    TL_Int(pL, "nConnectKind", pParams->nConnectKind);
    TL_Raw(pL, "}", 1);
}

/* The memo parameter array: its count and each memo's length. */
void TL_MemoParams(OD_TLINE *pL, const OD_MEMOPARAMS *pMemo)
{
    TL_Arg(pL, "pMemoParams");
    if (pMemo == nullptr) {
        TL_Str(pL, "null");
        return;
    }
    short nCount = pMemo->nCount;
    TL_Fmt(pL, "{nCount=%d", nCount);
    const char *pEntries = reinterpret_cast<const char *>(pMemo) +
                           offsetof(OD_MEMOPARAMS, apMemo);
    // Two entries, one of length 5 and one null, give "{nCount=2: 5, null}". A count of zero or
    // less lists nothing.
    for (int i = 0; i < nCount; i++) {
        if (i == OD_TRACE_LIST_MAX) {
            TL_Str(pL, ", ...");
            break;
        }
        /* The entries are unaligned in the packed record. */
        const OD_MEMOVALUE *pValue;
        memcpy(&pValue, pEntries + i * sizeof pValue, sizeof pValue);
        if (pValue == nullptr) {
            TL_Str(pL, i == 0 ? ": null" : ", null");
        } else {
            unsigned int cb;
            // The length is taken from the first bytes of the memo value, copied so that no
            // alignment is assumed.
            memcpy(&cb, pValue, sizeof cb);
            TL_Fmt(pL, i == 0 ? ": %u" : ", %u", cb);
        }
    }
    TL_Raw(pL, "}", 1);
}

const char *TL_TransName(short nType)
{
    switch (nType) {
    case OD_TRANS_BEGIN: return "BEGIN";
    case OD_TRANS_COMMIT: return "COMMIT";
    case OD_TRANS_ROLLBACK: return "ROLLBACK";
    default: return "none";
    }
}
