/*
** kzms.cpp: the memo placeholder list, its scan and its replacement, and
** the five OD_KZMS_ exports.
**
** The scan runs the tokenizer and matcher of sqlscan.cpp with three
** patterns. The two memo patterns share their first four elements, so they
** mostly advance together up to the first string: that string lands in
** szName and szWord, and in the two-argument form the second string then
** overwrites szWord. The list and its name copies live on the ordinary
** heap.
*/
#include <stdlib.h>
#include <string.h>

#include "driver/od_context.h"
#include "util/od_exports.h"
#include "memo/kzms.h"
#include "util/strutil.h"

static const int32_t s_anPatNumber[] = {
    OD_TOK_NUMBER,
    OD_TOK_END,
};
static const int32_t s_anPatOneArg[] = {
    OD_TOK_LBRACE, OD_TOK_MEMO,   OD_TOK_LPAREN, OD_TOK_STRING,
    OD_TOK_RPAREN, OD_TOK_RBRACE, OD_TOK_END,
};
static const int32_t s_anPatTwoArgs[] = {
    OD_TOK_LBRACE, OD_TOK_MEMO,   OD_TOK_LPAREN, OD_TOK_STRING, OD_TOK_COMMA,
    OD_TOK_STRING, OD_TOK_RPAREN, OD_TOK_RBRACE, OD_TOK_END,
};

const int32_t *const KZMS_PATTERNS[KZMS_PAT_COUNT] = {
    s_anPatNumber,
    s_anPatOneArg,
    s_anPatTwoArgs,
};

/* Kind words of the two-argument form; any other word is a binary file. */
static const struct {
    const char *pszWord;
    int32_t nKind;
} s_aKindWord[] = {
    {"Champ", KZMS_BINARY_FIELD},     {"Field", KZMS_BINARY_FIELD},
    {"ChampTexte", KZMS_TEXT_FIELD},  {"TextField", KZMS_TEXT_FIELD},
    {"FichierTexte", KZMS_TEXT_FILE}, {"TextFile", KZMS_TEXT_FILE},
};

int32_t KZMS_KindOfWord(const char *pszWord)
{
    for (const auto &row : s_aKindWord) {
        if (OD_EqualNoCase(pszWord, row.pszWord))
            return row.nKind;
    }
    return KZMS_BINARY_FILE;
}

int32_t OD_CopyBounded(char *pszDst, const char *pszSrc, int32_t cbDst)
{
    /* The host's size is a signed int: none at all below 1. */
    if (cbDst < 1)
        return 0;
    return (int32_t)OD_CopyText(pszDst, (size_t)cbDst, pszSrc);
}

void KZMS_Clear(KZMS *pList)
{
    for (KZMS_ITEM &item : pList->aItem) {
        free(item.pszName);
        item.pszName = nullptr;
    }
    pList->nCount = 0;
    pList->lReserved = 0;
}

int KZMS_AddItem(KZMS *pList, int32_t nKind, int32_t nStart, int32_t nEnd, const char *pszName)
{
    if (pList->nCount >= KZMS_MAX_ITEMS)
        return 0;
    /* An entry without its name would hand the caller a name it does not
       have; it is dropped, and the placeholder stays in the text. */
    char *pszCopy = KZMS_DupName(pszName);
    if (pszCopy == nullptr)
        return 0;
    KZMS_ITEM &item = pList->aItem[pList->nCount++];
    item.nKind = nKind;
    item.nStart = nStart;
    item.nLength = nEnd - nStart;
    item.pszName = pszCopy;
    return 1;
}

/* The content of the string token [nStart, nEnd), between its quotes, cut
   to KZMS_NAME_MAX characters. Doubled quotes stay as written. */
static void KZMS_TakeString(const char *szText, int32_t nStart, int32_t nEnd, char *pszBuf)
{
    pszBuf[0] = '\0';
    OD_CopyTokenText(szText, nStart + 1, nEnd - 1, pszBuf, OD_TOKEN_BUF);
}

int KZMS_OnStep(void *pUser, const char *szText, int32_t nLength, int32_t nStart, int32_t nEnd,
                int32_t nKind, int32_t iPattern, int32_t iElement)
{
    (void)nLength;
    KZMS_SCAN *pScan = static_cast<KZMS_SCAN *>(pUser);
    if (nKind != OD_TOK_STRING)
        return 1;
    if (iPattern == KZMS_PAT_ONE_ARG) {
        KZMS_TakeString(szText, nStart, nEnd, pScan->szName);
    } else if (iPattern == KZMS_PAT_TWO_ARGS) {
        KZMS_TakeString(szText, nStart, nEnd, pScan->szWord);
        /* The two patterns do not always start together: a brace that ends
           a failed one-argument attempt is not retried by that pattern,
           while the two-argument one may take it. Its first string is
           therefore its name as well, or the entry would get the name of
           the failed attempt. */
        if (iElement == KZMS_TWO_ARGS_NAME)
            KZMS_TakeString(szText, nStart, nEnd, pScan->szName);
    }
    return 1;
}

int KZMS_OnMatch(void *pUser, const char *szText, int32_t nLength, int32_t nStart, int32_t nEnd,
                 int32_t iPattern, int32_t nStepResult)
{
    (void)szText;
    (void)nLength;
    (void)nStepResult;
    KZMS_SCAN *pScan = static_cast<KZMS_SCAN *>(pUser);
    if (iPattern == -1)
        return 1;
    if (iPattern == KZMS_PAT_ONE_ARG)
        KZMS_AddItem(pScan->pList, KZMS_BINARY_FILE, nStart, nEnd, pScan->szName);
    else if (iPattern == KZMS_PAT_TWO_ARGS)
        KZMS_AddItem(pScan->pList, KZMS_KindOfWord(pScan->szWord), nStart, nEnd, pScan->szName);
    pScan->szName[0] = '\0';
    pScan->szWord[0] = '\0';
    return 1;
}

/* The list is set up after the allocation rather than taken zero-filled
   from calloc: a compiler turns "return calloc(...)" into a jump, and the
   allocator then returns straight to the host, as if the host had asked.
   Fault seams that tell the library's allocations from the host's by their
   caller would never reach this one. */
KZMS *KZODB_CALL OD_KZMS_Alloc_Core(void)
{
    KZMS *pList = static_cast<KZMS *>(malloc(sizeof(KZMS)));
    if (pList == nullptr)
        return nullptr;
    pList->lReserved = 0;
    pList->nCount = 0;
    /* Only the names are read before an entry is filled: the clear frees
       them. */
    for (KZMS_ITEM &item : pList->aItem)
        item.pszName = nullptr;
    return pList;
}

void KZODB_CALL OD_KZMS_Free_Core(KZMS *pList)
{
    if (pList == nullptr)
        return;
    KZMS_Clear(pList);
    free(pList);
}

int KZODB_CALL OD_KZMS_Scan_Core(KZMS *pList, const char *szSql)
{
    if (pList == nullptr)
        return 0;
    KZMS_Clear(pList);
    if (szSql == nullptr)
        return 0;

    KZMS_SCAN scan;
    memset(&scan, 0, sizeof scan);
    scan.pList = pList;
    /* The result tells a scan that stopped early from one that ran out;
       either way the list holds what was found. */
    OD_SqlScan(&scan, szSql, KZMS_PATTERNS, KZMS_PAT_COUNT, nullptr, nullptr, KZMS_OnStep,
               KZMS_OnMatch);
    return pList->nCount;
}

int KZODB_CALL OD_KZMS_GetMemoInfo_Core(KZMS *pList, int nIndex, char *pszBuf, int cbBuf,
                                        int *pnKind)
{
    if (pList == nullptr || nIndex < 0 || nIndex >= pList->nCount)
        return 0;
    const KZMS_ITEM &item = pList->aItem[nIndex];
    if (pnKind != nullptr)
        *pnKind = item.nKind;
    /* A caller after the kind alone may pass no buffer. */
    if (pszBuf != nullptr)
        OD_CopyBounded(pszBuf, item.pszName, cbBuf);
    return 1;
}

int KZODB_CALL OD_KZMS_ReplaceMemo_Core(KZMS *pList, char *szSql, int nIndex,
                                        const char *szReplace, int cbSqlMax)
{
    if (pList == nullptr || szSql == nullptr || szReplace == nullptr)
        return 0;
    if (nIndex < 0 || nIndex >= pList->nCount)
        return 0;
    KZMS_ITEM &item = pList->aItem[nIndex];

    /* Sizes in 64 bits: none of the sums below may wrap. */
    const int64_t L = (int64_t)strlen(szSql);
    const int64_t R = (int64_t)strlen(szReplace);
    const int64_t O = item.nLength;
    const int64_t S = item.nStart;
    /* A text that no longer holds the entry is not the one scanned. */
    if (S < 0 || O < 0 || S + O > L)
        return 0;
    if (L + R - O > (int64_t)cbSqlMax - 1)
        return 0;

    if (R != O)
        memmove(szSql + S + R, szSql + S + O, (size_t)(L - (S + O) + 1));
    memcpy(szSql + S, szReplace, (size_t)R);

    /* The new text fits in cbSqlMax bytes, so every position fits in 32
       bits. */
    const int32_t nShift = (int32_t)(R - O);
    item.nLength = (int32_t)R;
    for (int32_t j = nIndex + 1; j < pList->nCount; j++)
        pList->aItem[j].nStart += nShift;
    return 1;
}
