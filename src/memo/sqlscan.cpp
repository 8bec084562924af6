/*
** sqlscan.cpp: the SQL text tokenizer and the token pattern matcher.
**
** The tokenizer is driven by a character-class table. The matcher keeps,
** per pattern, how many elements the token stream has matched so far; a
** pattern that completes waits while a longer attempt is still alive, so
** the longest match wins. Nothing here is static and mutable: the only
** state is the OD_MATCHSTATE on the scan's stack.
*/
#include <stddef.h>
#include <string.h>

#include "memo/sqlscan.h"
#include "util/strutil.h"

/* Character classes. */
/* clang-format off */
#define CC_WORD   0  /* letters, digits, _ # $ < > \ ^ ~ @ `, the control
                        characters 1 to 31 (tab, line feed and carriage
                        return are not blanks) and bytes 127 to 255 */
#define CC_SPACE  1  /* the space character, the only blank */
#define CC_QUOTE  2  /* ' or ": opens a quoted string */
#define CC_LPAREN 3  /* ( */
#define CC_RPAREN 4  /* ) */
#define CC_LBRACE 5  /* { */
#define CC_RBRACE 6  /* } */
#define CC_COMMA  7  /* , */
#define CC_PUNCT  8  /* ! % & * + - . / : ; = ? [ ] |: one-character token */
#define CC_NUL    9  /* the terminator */

static const unsigned char s_aiClass[256] = {
/*         x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xa  xb  xc  xd  xe  xf */
/* 0x */    9,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* 1x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* 2x */    1,  8,  2,  0,  0,  8,  8,  2,  3,  4,  8,  8,  7,  8,  8,  8,
/* 3x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  8,  0,  8,  0,  8,
/* 4x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* 5x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  0,  8,  0,  0,
/* 6x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* 7x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  5,  8,  6,  0,  0,
/* 8x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* 9x */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Ax */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Bx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Cx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Dx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Ex */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
/* Fx */    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};
/* clang-format on */

static int OD_ClassOf(const char *szText, int32_t i)
{
    return s_aiClass[(unsigned char)szText[i]];
}

int OD_IsWordChar(char c)
{
    return s_aiClass[(unsigned char)c] == CC_WORD;
}

int OD_CopyTokenText(const char *szText, int32_t nStart, int32_t nEnd, char *pszBuf,
                     int32_t cbBuf)
{
    if (szText == nullptr || pszBuf == nullptr || cbBuf < 1)
        return 0;
    if (nStart < 0 || nEnd <= nStart)
        return 0;
    const char *pSpan = szText + nStart;
    const size_t cbSpan = (size_t)nEnd - (size_t)nStart;
    /* Tokens are mostly short: a plain loop beats a library call there. */
    if (cbSpan <= 32) {
        for (size_t i = 0; i < cbSpan; i++) {
            if (pSpan[i] == '\0')
                return 0;
        }
    } else if (memchr(pSpan, '\0', cbSpan) != nullptr) {
        return 0;
    }
    OD_CopyCut(pszBuf, (size_t)cbBuf, pSpan, cbSpan);
    return 1;
}

int OD_IsMemoKeyword(void *pUser, const char *szText, int32_t nStart, int32_t nEnd,
                     int32_t *pnKind)
{
    (void)pUser;
    char szWord[OD_TOKEN_BUF];
    if (!OD_CopyTokenText(szText, nStart, nEnd, szWord, sizeof szWord))
        return 0;
    if (OD_EqualNoCase(szWord, "KZMemoBinaire"))
        *pnKind = OD_TOK_MEMO;
    return 1;
}

/* A word of digits only, judged on its first OD_TOKEN_BUF - 1 bytes. */
static int OD_IsNumberWord(const char *szText, int32_t nStart, int32_t nEnd)
{
    char szWord[OD_TOKEN_BUF];
    if (!OD_CopyTokenText(szText, nStart, nEnd, szWord, sizeof szWord))
        return 0;
    for (const char *p = szWord; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
    }
    return 1;
}

int OD_SqlNextToken(void *pUser, OD_PFN_WORD pfnWord, const char *szText, int32_t nLength,
                    int32_t *pnPos, int32_t *pnEnd, int32_t *pnKind)
{
    if (pfnWord == nullptr)
        pfnWord = OD_IsMemoKeyword;

    int32_t p = *pnPos;
    if (p >= 0) {
        while (p < nLength && OD_ClassOf(szText, p) == CC_SPACE)
            p++;
    }
    *pnPos = p;
    if (p < 0 || p >= nLength) {
        *pnEnd = OD_TOKEN_EOF;
        return 0;
    }

    int32_t q = p + 1;
    int32_t nKind = OD_TOK_OTHER;
    switch (OD_ClassOf(szText, p)) {
    case CC_WORD:
        /* The terminator ends a word; the bound on nLength only matters
           for a caller whose length falls short of it. */
        while (q < nLength && OD_ClassOf(szText, q) == CC_WORD)
            q++;
        if (!pfnWord(pUser, szText, p, q, &nKind)) {
            *pnEnd = q;
            return 0;
        }
        if (nKind == OD_TOK_OTHER && OD_IsNumberWord(szText, p, q))
            nKind = OD_TOK_NUMBER;
        break;
    case CC_QUOTE: {
        /* Only the opening quote's own character closes the string, and
           twice that character in a row stands for itself. */
        const char chQuote = szText[p];
        for (;;) {
            if (q >= nLength) {
                *pnEnd = OD_TOKEN_UNTERMINATED;
                return 0;
            }
            if (szText[q] == chQuote) {
                if (q + 1 < nLength && szText[q + 1] == chQuote) {
                    q += 2;
                    continue;
                }
                q++;
                break;
            }
            q++;
        }
        nKind = OD_TOK_STRING;
        break;
    }
    case CC_LPAREN: nKind = OD_TOK_LPAREN; break;
    case CC_RPAREN: nKind = OD_TOK_RPAREN; break;
    case CC_LBRACE: nKind = OD_TOK_LBRACE; break;
    case CC_RBRACE: nKind = OD_TOK_RBRACE; break;
    case CC_COMMA: nKind = OD_TOK_COMMA; break;
    default:
        /* CC_PUNCT. CC_SPACE was skipped and CC_NUL lies at nLength or
           beyond, so neither reaches here. */
        nKind = OD_TOK_OTHER;
        break;
    }
    *pnEnd = q;
    *pnKind = nKind;
    return 1;
}

static int32_t OD_CutPatternCount(int32_t nPatterns)
{
    if (nPatterns < 0)
        return 0;
    return nPatterns > OD_MAX_PATTERNS ? OD_MAX_PATTERNS : nPatterns;
}

int32_t OD_SqlMatchStep(void *pUser, const char *szText, const int32_t *const *papPatterns,
                        int32_t nPatterns, OD_PFN_STEP pfnStep, int32_t nLength,
                        int32_t *pnStart, int32_t *pnEnd, int32_t nKind, OD_MATCHSTATE *pState)
{
    nPatterns = OD_CutPatternCount(nPatterns);
    const int32_t s = *pnStart;
    const int32_t e = *pnEnd;
    int32_t iBest = -1;

    pState->nStepResult = 0;
    for (int32_t i = 0; i < nPatterns; i++) {
        const int32_t *pPattern = papPatterns[i];
        if (pPattern == nullptr)
            continue;
        const int32_t k = pState->anProgress[i];
        int bCandidate = 0;

        if (pPattern[k] == OD_TOK_END) {
            /* Completed at an earlier token and waiting: progress stays. */
            bCandidate = 1;
        } else {
            int bAccepted = 0;
            if (pPattern[k] == nKind) {
                pState->nStepResult = pfnStep(pUser, szText, nLength, s, e, nKind, i, k);
                bAccepted = pState->nStepResult != 0;
            }
            if (bAccepted) {
                pState->anProgress[i] = k + 1;
                if (k == 0)
                    pState->anStart[i] = s;
                if (pPattern[k + 1] == OD_TOK_END) {
                    pState->anEnd[i] = e;
                    bCandidate = 1;
                }
            } else {
                /* The refused token is not tried as a new first element. */
                pState->anProgress[i] = 0;
            }
        }

        if (bCandidate && (iBest < 0 || pState->anProgress[iBest] < pState->anProgress[i]))
            iBest = i;
    }

    if (iBest < 0)
        return -1;
    for (int32_t i = 0; i < nPatterns; i++) {
        if (i != iBest && pState->anProgress[i] > pState->anProgress[iBest])
            return -1;
    }
    *pnStart = pState->anStart[iBest];
    *pnEnd = pState->anEnd[iBest];
    return iBest;
}

int OD_SqlScan(void *pUser, const char *szText, const int32_t *const *papPatterns,
               int32_t nPatterns, OD_PFN_WORD pfnWord, OD_PFN_TOKEN pfnToken,
               OD_PFN_STEP pfnStep, OD_PFN_MATCH pfnMatch)
{
    if (pfnStep == nullptr || pfnMatch == nullptr)
        return 0;
    if (szText == nullptr)
        return 1;
    /* Positions are 32-bit; a text they cannot address yields no token. */
    const size_t cbText = strlen(szText);
    if (cbText > (size_t)INT32_MAX)
        return 1;

    const int32_t nLength = (int32_t)cbText;
    nPatterns = OD_CutPatternCount(nPatterns);
    OD_MATCHSTATE state;
    memset(&state, 0, sizeof state);

    int32_t nPrev = -1;
    int32_t nPos = 0;
    int bGoOn = 1;
    while (bGoOn) {
        int32_t nStart = nPos, nEnd = 0, nKind = OD_TOK_OTHER;
        if (!OD_SqlNextToken(pUser, pfnWord, szText, nLength, &nStart, &nEnd, &nKind))
            return 1;
        if (pfnToken != nullptr)
            pfnToken(pUser, szText, nLength, nStart, nEnd, nKind);

        const int32_t iMatch = OD_SqlMatchStep(pUser, szText, papPatterns, nPatterns, pfnStep,
                                               nLength, &nStart, &nEnd, nKind, &state);
        bGoOn = pfnMatch(pUser, szText, nLength, nStart, nEnd, iMatch, state.nStepResult);
        if (iMatch >= 0)
            memset(state.anProgress, 0, sizeof state.anProgress);

        nPos = nEnd;
        if (nPos <= nPrev)
            return 0;
        nPrev = nPos;
    }
    return 1;
}
