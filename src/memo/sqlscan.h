/*
** sqlscan.h: a tokenizer for SQL text and a matcher that follows up to ten
** token patterns over the token stream at once.
**
** The tokenizer cuts a NUL-terminated text into tokens of nine kinds; the
** matcher knows nothing about memos and reports completed patterns through
** callbacks. Both read the text in place, keep all state on the stack and
** allocate nothing, so any number of scans may run at the same time.
** Positions are byte offsets from the start of the text.
*/
#ifndef KZODB_SQLSCAN_H
#define KZODB_SQLSCAN_H

#include <stdint.h>

/* Token kinds. OD_TOK_END is no token: it ends a pattern. */
#define OD_TOK_OTHER  0 /* any other word, or one punctuation character */
#define OD_TOK_MEMO   1 /* a word the word callback marks as the keyword */
#define OD_TOK_LPAREN 2 /* ( */
#define OD_TOK_RPAREN 3 /* ) */
#define OD_TOK_LBRACE 4 /* { */
#define OD_TOK_RBRACE 5 /* } */
#define OD_TOK_NUMBER 6 /* a word of decimal digits only */
#define OD_TOK_STRING 7 /* a quoted string, quotes included */
#define OD_TOK_COMMA  8 /* , */
#define OD_TOK_END    -1

/* Patterns a scan follows at most; a larger count is cut to this. */
#define OD_MAX_PATTERNS 10

/* Words are judged (number test, keyword test) on this many bytes, the
   copy's terminator included. */
#define OD_TOKEN_BUF 128

/* Why OD_SqlNextToken read no token; a word callback's refusal leaves the
   word's end instead. */
#define OD_TOKEN_EOF          -1
#define OD_TOKEN_UNTERMINATED -2

/* Decides the kind of a word token: may set *pnKind (preset to 0).
   Returns non-zero to go on, 0 to fail the token read. */
typedef int (*OD_PFN_WORD)(void *pUser, const char *szText, int32_t nStart, int32_t nEnd,
                           int32_t *pnKind);
/* Sees every token read. */
typedef void (*OD_PFN_TOKEN)(void *pUser, const char *szText, int32_t nLength, int32_t nStart,
                             int32_t nEnd, int32_t nKind);
/* Offered a token that has the kind element iElement of pattern iPattern
   expects. Non-zero accepts it. */
typedef int (*OD_PFN_STEP)(void *pUser, const char *szText, int32_t nLength, int32_t nStart,
                           int32_t nEnd, int32_t nKind, int32_t iPattern, int32_t iElement);
/* Called once per token with the reported pattern and the span of its
   match, or with -1 and the token's own span. Non-zero goes on. */
typedef int (*OD_PFN_MATCH)(void *pUser, const char *szText, int32_t nLength, int32_t nStart,
                            int32_t nEnd, int32_t iPattern, int32_t nStepResult);

/* The matcher's state for one scan, indexed by pattern. */
typedef struct OD_MATCHSTATE {
    int32_t anProgress[OD_MAX_PATTERNS]; /* elements matched; 0: not started */
    int32_t anStart[OD_MAX_PATTERNS];    /* start of the first matched token */
    int32_t anEnd[OD_MAX_PATTERNS];      /* end of the completing token */
    int32_t nStepResult;                 /* last step callback's result */
} OD_MATCHSTATE;

/* Non-zero for a byte that belongs to a word. */
int OD_IsWordChar(char c);

/* Copies the span [nStart, nEnd) into pszBuf (at most cbBuf - 1 bytes, then
   a NUL). Returns 1, or 0 with nothing written when the span is empty,
   starts before the text or runs past its terminator. nStart must not lie
   beyond the terminator: the text's length is not known here, so the test
   is that no NUL lies inside the span. */
int OD_CopyTokenText(const char *szText, int32_t nStart, int32_t nEnd, char *pszBuf,
                     int32_t cbBuf);

/* The default word callback: marks "KZMemoBinaire" in any ASCII case as
   OD_TOK_MEMO. Returns 0 only when the span is not valid. */
int OD_IsMemoKeyword(void *pUser, const char *szText, int32_t nStart, int32_t nEnd,
                     int32_t *pnKind);

/* Reads one token from *pnPos (spaces skipped). On success returns 1 with
   the token in *pnPos, *pnEnd, *pnKind. Returns 0 at the end of the text
   (*pnEnd = OD_TOKEN_EOF), on an unterminated string (OD_TOKEN_UNTERMINATED)
   or when the word callback refused (*pnEnd = the word's end). A null
   pfnWord stands for OD_IsMemoKeyword. */
int OD_SqlNextToken(void *pUser, OD_PFN_WORD pfnWord, const char *szText, int32_t nLength,
                    int32_t *pnPos, int32_t *pnEnd, int32_t *pnKind);

/* Offers one token to every pattern. Returns the index of the pattern
   reported for it, with *pnStart and *pnEnd widened to its match, or -1. */
int32_t OD_SqlMatchStep(void *pUser, const char *szText, const int32_t *const *papPatterns,
                        int32_t nPatterns, OD_PFN_STEP pfnStep, int32_t nLength,
                        int32_t *pnStart, int32_t *pnEnd, int32_t nKind, OD_MATCHSTATE *pState);

/* Tokenizes szText and runs the matcher over it. Returns 1 when the text
   ran out, a token read failed or the match callback stopped the scan; 0
   when the position failed to advance, or when pfnStep or pfnMatch is
   missing (nothing is scanned then). A null pfnWord stands for
   OD_IsMemoKeyword; a null pfnToken is skipped. */
int OD_SqlScan(void *pUser, const char *szText, const int32_t *const *papPatterns,
               int32_t nPatterns, OD_PFN_WORD pfnWord, OD_PFN_TOKEN pfnToken,
               OD_PFN_STEP pfnStep, OD_PFN_MATCH pfnMatch);

#endif /* KZODB_SQLSCAN_H */
