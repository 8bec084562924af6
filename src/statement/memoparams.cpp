/*
** memoparams.cpp: the memo path of OD_ExecDirect. Each memo placeholder of
** the host's text becomes the marker "?", one input parameter with data at
** execution is bound per memo, and the memos are streamed to the driver in
** chunks of 4096 bytes as it asks for them. A missing memo goes as NULL.
**
** Every memo, text or binary, on every driver, goes as SQL_C_BINARY, byte
** for byte: a driver given characters may stop at a zero byte, and the
** SQLite driver reads a text stored in the form x'...' back as the bytes
** it spells (doc/drivers.md). Only the SQL type tells a text memo.
*/
#include <string.h>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "connection/workarounds.h"
#include "exports/od_exports.h"
#include "statement/statement.h"

#define OD_MEMO_CHUNK 4096

/* Entry i of the host's array. The addresses follow the 2-byte count
   directly, so they are read without assuming any alignment. */
static const OD_MEMOVALUE *OD_MemoEntry(const OD_MEMOPARAMS *pParams, int i)
{
    const OD_MEMOVALUE *pMemo;
    memcpy(&pMemo,
           reinterpret_cast<const char *>(pParams) + offsetof(OD_MEMOPARAMS, apMemo) +
               (size_t)i * sizeof pMemo,
           sizeof pMemo);
    return pMemo;
}

static SQLUINTEGER OD_MemoLength(const OD_MEMOVALUE *pMemo)
{
    SQLUINTEGER dwLength;
    memcpy(&dwLength, &pMemo->dwLength, sizeof dwLength);
    return dwLength;
}

static SQLSMALLINT OD_MemoSqlType(int nKind)
{
    return nKind == KZMS_TEXT_FILE || nKind == KZMS_TEXT_FIELD ? SQL_LONGVARCHAR
                                                               : SQL_LONGVARBINARY;
}

/* Sends one memo in chunks and returns the code of the last SQLPutData.
   SQL_SUCCESS_WITH_INFO is a success and the rest follows; any other code
   ends the memo there. An empty memo is one call of 0 bytes. */
static SQLRETURN OD_PutMemo(OD_CONTEXT *pCtx, SQLHSTMT hstmt, const OD_MEMOVALUE *pMemo)
{
    if (pMemo == nullptr)
        return pCtx->pfnSQLPutData(hstmt, nullptr, SQL_NULL_DATA);
    SQLUINTEGER cbLeft = OD_MemoLength(pMemo);
    const unsigned char *p = pMemo->abData;
    SQLRETURN rc;
    do {
        SQLUINTEGER cbChunk = cbLeft < OD_MEMO_CHUNK ? cbLeft : OD_MEMO_CHUNK;
        rc = pCtx->pfnSQLPutData(hstmt, (SQLPOINTER)p, (SQLLEN)cbChunk);
        cbLeft -= cbChunk;
        p += cbChunk;
    } while (cbLeft != 0 && OD_Succeeded(rc));
    return rc;
}

static bool OD_IsTextKind(int nKind)
{
    return nKind == KZMS_TEXT_FILE || nKind == KZMS_TEXT_FIELD;
}

/* OD_FIX_TEXT_MEMO_ZERO. The PostgreSQL driver stores a text parameter cut
   at its first zero byte and answers SQL_SUCCESS, and a text of that
   database cannot hold the byte at all: a text memo that holds one is
   refused before anything is bound or sent, with the reason. Returns 0
   then, after keeping the diagnostic. */
static int OD_CheckTextMemoZero(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                const OD_MEMOPARAMS *pMemoParams, const int *anKind, int nFound)
{
    for (int i = 0; i < nFound && i < pMemoParams->nCount; i++) {
        const OD_MEMOVALUE *pMemo = OD_MemoEntry(pMemoParams, i);
        if (pMemo == nullptr || !OD_IsTextKind(anKind[i]))
            continue;
        const unsigned char *pZero = static_cast<const unsigned char *>(
            memchr(pMemo->abData, '\0', OD_MemoLength(pMemo)));
        if (pZero == nullptr)
            continue;
        char szMsg[200];
        Plat_Format(szMsg, sizeof szMsg,
                    "[kz553odb] Text memo %d holds a zero byte at offset %lu: the"
                    " database's driver would store the text cut there; send it as a"
                    " binary memo",
                    i + 1, (unsigned long)(pZero - pMemo->abData));
        OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, OD_STATE_UNDEFINED_BYTE, szMsg);
        return 0;
    }
    return 1;
}

/* A text memo of a connection that converts goes in UTF-8, in pieces of at
   most 12288 bytes (three times the chunk of a memo as it is) that never
   end inside a character. OD_MeasureTextMemo makes the pass that the binding needs
   before anything runs: the length in UTF-8 and, with 0, the offset of the
   first byte the code page does not define. */
static int OD_MeasureTextMemo(PLAT_TEXTCONV *pConv, const OD_MEMOVALUE *pMemo,
                              SQLUINTEGER *pcbUtf8, SQLUINTEGER *pibBad)
{
    char achOut[3 * OD_MEMO_CHUNK];
    const SQLUINTEGER cbMemo = OD_MemoLength(pMemo);
    const char *p = reinterpret_cast<const char *>(pMemo->abData);
    SQLUINTEGER iIn = 0;
    uint64_t cbUtf8 = 0;
    while (iIn < cbMemo) {
        PLAT_CONVRESULT res;
        Plat_TextToUtf8(pConv, p + iIn, cbMemo - iIn, achOut, sizeof achOut, &res);
        iIn += (SQLUINTEGER)res.cbIn;
        cbUtf8 += res.cbOut;
        if (res.nStop != PLAT_CONV_DONE && res.nStop != PLAT_CONV_FULL) {
            *pibBad = iIn;
            return 0;
        }
    }
    /* Announced like any length; one past what the indicator carries is
       sent without an announcement. */
    *pcbUtf8 = cbUtf8 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (SQLUINTEGER)cbUtf8;
    return 1;
}

/* Sends one text memo in UTF-8; as OD_PutMemo. */
static SQLRETURN OD_PutTextMemo(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, SQLHSTMT hstmt,
                                const OD_MEMOVALUE *pMemo)
{
    char achOut[3 * OD_MEMO_CHUNK];
    const SQLUINTEGER cbMemo = OD_MemoLength(pMemo);
    const char *p = reinterpret_cast<const char *>(pMemo->abData);
    SQLUINTEGER iIn = 0;
    SQLRETURN rc;
    do {
        PLAT_CONVRESULT res;
        Plat_TextToUtf8(pConv, p + iIn, cbMemo - iIn, achOut, sizeof achOut, &res);
        iIn += (SQLUINTEGER)res.cbIn;
        rc = pCtx->pfnSQLPutData(hstmt, achOut, (SQLLEN)res.cbOut);
        /* The measuring pass found every byte defined. */
        if (res.cbIn == 0 && res.nStop != PLAT_CONV_DONE)
            break;
    } while (iIn < cbMemo && OD_Succeeded(rc));
    return rc;
}

/* The host's text as the placeholder scan must see it. On a double-byte
   code page a trail byte may be an ASCII brace or bracket (932's "ボ" is
   0x83 0x7B, a "{"): in a copy in the conversion buffer each trail byte
   below 0x80 becomes a letter, so that no character of the host's opens
   or closes a placeholder, and the offsets the scan finds are the host
   text's own. Any other text is scanned as it stands. Null when there is
   no memory for the copy. */
static const char *OD_MemoScanText(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, const char *szSql)
{
    const unsigned char *pabLead = pConv != nullptr ? Plat_TextLeadBytes(pConv) : nullptr;
    if (pabLead == nullptr)
        return szSql;
    const size_t cch = strlen(szSql);
    char *pScan = OD_ConvBuffer(pCtx, cch + 1);
    if (pScan == nullptr)
        return nullptr;
    memcpy(pScan, szSql, cch + 1);
    for (size_t i = 0; i + 1 < cch; i++) {
        if (pabLead[(unsigned char)pScan[i]]) {
            i++;
            if ((unsigned char)pScan[i] < 0x80)
                pScan[i] = 'x';
        }
    }
    return pScan;
}

SQLRETURN OD_ExecMemo(OD_CONTEXT *pCtx, SQLHSTMT hstmt, char *szSql,
                      const OD_MEMOPARAMS *pMemoParams, PLAT_TEXTCONV *pConv, SQLHDBC hdbc)
{
    const char *pszScan = OD_MemoScanText(pCtx, pConv, szSql);
    if (pszScan == nullptr) {
        OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, "HY001",
                             "[kz553odb] No memory to convert the statement's text");
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }
    KZMS *pList = OD_KZMS_Alloc_Core();
    if (pList == nullptr)
        return SQL_ERROR;

    /* One kind per placeholder the list can hold, so no text overflows it. */
    int anKind[KZMS_MAX_ITEMS];
    int nFound = OD_KZMS_Scan_Core(pList, pszScan);
    for (int i = 0; i < nFound; i++) {
        char szName[128];
        anKind[i] = KZMS_BINARY_FILE;
        OD_KZMS_GetMemoInfo_Core(pList, i, szName, sizeof szName, &anKind[i]);
        /* Every placeholder is longer than "?": the text only shrinks. */
        OD_KZMS_ReplaceMemo_Core(pList, szSql, i, "?", (int)strlen(szSql));
    }
    OD_KZMS_Free_Core(pList);

    if ((OD_ConnWorkarounds(pCtx, hdbc) & OD_FIX_TEXT_MEMO_ZERO) != 0 &&
        !OD_CheckTextMemoZero(pCtx, hdbc, hstmt, pMemoParams, anKind, nFound)) {
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }

    /* A connection with a code page: the rewritten text and the text
       memos in UTF-8, everything checked before anything is bound. */
    const char *pszExec = szSql;
    SQLUINTEGER acbText[KZMS_MAX_ITEMS];
    const int nCount = pMemoParams->nCount;
    if (pConv != nullptr) {
        pszExec = OD_StatementToUtf8(pCtx, pConv, hdbc, hstmt, szSql);
        if (pszExec == nullptr) {
            pCtx->nLastRet = SQL_ERROR;
            return SQL_ERROR;
        }
        for (int i = 0; i < nFound && i < nCount; i++) {
            const OD_MEMOVALUE *pMemo = OD_MemoEntry(pMemoParams, i);
            SQLUINTEGER ibBad = 0;
            if (pMemo == nullptr || !OD_IsTextKind(anKind[i]))
                continue;
            if (!OD_MeasureTextMemo(pConv, pMemo, &acbText[i], &ibBad)) {
                char szMsg[160];
                Plat_Format(szMsg, sizeof szMsg,
                            "[kz553odb] Byte 0x%02X at offset %lu of memo %d is not a"
                            " character of the connection's code page",
                            (unsigned)pMemo->abData[ibBad], (unsigned long)ibBad, i + 1);
                OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, OD_STATE_UNDEFINED_BYTE, szMsg);
                pCtx->nLastRet = SQL_ERROR;
                return SQL_ERROR;
            }
        }
    }

    /* Each memo's indicator announces its length with the data at
       execution (SQL_LEN_DATA_AT_EXEC): the SQLite driver keeps nothing
       of a long value announced without a length (doc/drivers.md). A
       missing memo, and any parameter past the indicators kept here, is
       announced with SQL_DATA_AT_EXEC. The indicators are read again at every data
       exchange, so they live until this call returns. */
    SQLLEN acbDataAtExec[KZMS_MAX_ITEMS];
    SQLLEN cbDataAtExec = SQL_DATA_AT_EXEC;
    for (int k = 1; k <= nCount; k++) {
        const OD_MEMOVALUE *pMemo = OD_MemoEntry(pMemoParams, k - 1);
        SQLUINTEGER cbMemo = pMemo != nullptr ? OD_MemoLength(pMemo) : OD_MEMO_CHUNK;
        /* A parameter without a placeholder of its own goes as binary. */
        const int nKind = k - 1 < nFound ? anKind[k - 1] : KZMS_BINARY_FILE;
        if (pConv != nullptr && pMemo != nullptr && OD_IsTextKind(nKind))
            cbMemo = acbText[k - 1];
        const SQLSMALLINT fCType = SQL_C_BINARY;
        const SQLSMALLINT fSqlType = OD_MemoSqlType(nKind);
        SQLLEN *pcbValue = &cbDataAtExec;
        if (k - 1 < KZMS_MAX_ITEMS) {
            pcbValue = &acbDataAtExec[k - 1];
            /* A length the indicator cannot carry is not announced. */
            bool bAnnounce = pMemo != nullptr && cbMemo <= 0x7FFFFF00u;
            *pcbValue = bAnnounce ? SQL_LEN_DATA_AT_EXEC((SQLLEN)cbMemo) : SQL_DATA_AT_EXEC;
        }
        if (pCtx->pfnSQLBindParameter != nullptr)
            pCtx->pfnSQLBindParameter(hstmt, (SQLUSMALLINT)k, SQL_PARAM_INPUT, fCType, fSqlType,
                                      0x7FFFFFFF, 0, nullptr, 0, pcbValue);
        else
            pCtx->pfnSQLSetParam(hstmt, (SQLUSMALLINT)k, fCType, fSqlType, (SQLULEN)cbMemo, 0,
                                 nullptr, pcbValue);
    }

    SQLRETURN rc = pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)pszExec, SQL_NTS);
    if (rc == SQL_NEED_DATA) {
        /* Request r is answered with memo r: parameters come in the order
           they were bound. A request past the array gets NULL rather than a
           read beyond the host's array. */
        SQLPOINTER pToken = nullptr;
        int r = 0;
        rc = pCtx->pfnSQLParamData(hstmt, &pToken);
        while (rc == SQL_NEED_DATA) {
            const OD_MEMOVALUE *pMemo = r < nCount ? OD_MemoEntry(pMemoParams, r) : nullptr;
            SQLRETURN rcPut;
            if (pConv != nullptr && pMemo != nullptr && r < nFound && OD_IsTextKind(anKind[r]))
                rcPut = OD_PutTextMemo(pCtx, pConv, hstmt, pMemo);
            else
                rcPut = OD_PutMemo(pCtx, hstmt, pMemo);
            /* A failed chunk ends the exchange with its own code: the value
               is incomplete and must not be executed. Nothing more is
               called: the Driver Manager has already taken the statement
               out of its data exchange, and SQLParamData or SQLCancel would
               only replace the chunk's diagnostic with one of their own.
               The statement stays with the host, which drops it. */
            if (!OD_Succeeded(rcPut)) {
                rc = rcPut;
                break;
            }
            r++;
            rc = pCtx->pfnSQLParamData(hstmt, &pToken);
        }
    }
    pCtx->nLastRet = rc;
    return rc;
}
