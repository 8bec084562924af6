/*
** kzms.h: the memo placeholder list.
**
** A placeholder marks the place of a memo value in SQL text:
**   {KZMemoBinaire('name')}  or  {KZMemoBinaire('name','kind word')}
** with only spaces between its tokens. The list records, for each one in
** text order, its kind, where it stands and its name; the replacement keeps
** the list in step with the text it rewrites. The five OD_KZMS_ exports
** (kz553odb.h) are the host's way in; the library's memo path uses the same.
*/
#ifndef KZODB_KZMS_H
#define KZODB_KZMS_H

#include <stdint.h>

#include "kz553odb.h"
#include "memo/sqlscan.h"

/* Name and kind word buffers of a scan; a name keeps at most
   KZMS_NAME_MAX characters. */
#define KZMS_BUF      256
#define KZMS_NAME_MAX (OD_TOKEN_BUF - 1)

/* Indexes in KZMS_PATTERNS. */
#define KZMS_PAT_NUMBER   0 /* a lone number */
#define KZMS_PAT_ONE_ARG  1 /* { keyword ( string ) } */
#define KZMS_PAT_TWO_ARGS 2 /* { keyword ( string , string ) } */
#define KZMS_PAT_COUNT    3

/* Element of KZMS_PAT_TWO_ARGS that holds the name. */
#define KZMS_TWO_ARGS_NAME 3

/* One placeholder. */
typedef struct KZMS_ITEM {
    int32_t nKind;   /* KZMS_BINARY_FILE ... KZMS_TEXT_FIELD */
    int32_t nStart;  /* offset of the opening brace in the text */
    int32_t nLength; /* bytes up to past the closing brace, or of the
                        replacement once replaced */
    char *pszName;   /* heap copy owned by the list; null when unused */
} KZMS_ITEM;

struct KZMS {
    int32_t lReserved;               /* always 0 */
    int32_t nCount;                  /* entries in use, 0 to 256 */
    KZMS_ITEM aItem[KZMS_MAX_ITEMS]; /* in text order, from the first */
};

/* The scan's user pointer: the list and the strings of the placeholder
   being matched. */
typedef struct KZMS_SCAN {
    KZMS *pList;
    char szName[KZMS_BUF]; /* first string's content */
    char szWord[KZMS_BUF]; /* kind word, the second string's content */
} KZMS_SCAN;

extern const int32_t *const KZMS_PATTERNS[KZMS_PAT_COUNT];

/* Releases every name copy and empties the list. */
void KZMS_Clear(KZMS *pList);

/* Appends an entry spanning [nStart, nEnd) with a copy of pszName. Nothing
   is recorded when the list is full or the copy cannot be made. Returns 1
   when the entry was recorded. */
int KZMS_AddItem(KZMS *pList, int32_t nKind, int32_t nStart, int32_t nEnd, const char *pszName);

/* The scan's step and match callbacks; the user pointer is a KZMS_SCAN. */
int KZMS_OnStep(void *pUser, const char *szText, int32_t nLength, int32_t nStart, int32_t nEnd,
                int32_t nKind, int32_t iPattern, int32_t iElement);
int KZMS_OnMatch(void *pUser, const char *szText, int32_t nLength, int32_t nStart, int32_t nEnd,
                 int32_t iPattern, int32_t nStepResult);

/* Kind selected by the kind word of the two-argument form. */
int32_t KZMS_KindOfWord(const char *pszWord);

/* Copies at most cbDst - 1 characters of pszSrc and a NUL into pszDst.
   Writes nothing when cbDst < 1. Returns the number of characters copied. */
int32_t OD_CopyBounded(char *pszDst, const char *pszSrc, int32_t cbDst);

/* The heap copy of a name, released with free(); null when memory is
   short. Kept in a file of its own so a test can put a failing one in its
   place at link time. */
char *KZMS_DupName(const char *pszName);

#endif /* KZODB_KZMS_H */
