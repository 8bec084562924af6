/*
** catalog.h: internal routines of the catalog listings.
*/
#ifndef KZODB_CATALOG_H
#define KZODB_CATALOG_H

#include <stdint.h>

/* A text list under construction: a MemAlloc block holding one terminated
   text, and the running reservation it was last grown to. */
typedef struct OD_TEXTLIST {
    char *pszText;
    uint32_t cbReserved;
    uint32_t cchText;     /* length of the text so far */
} OD_TEXTLIST;

/* Starts a list as a one-byte request holding the empty text; false when no
   block can be had. */
bool OD_ListStart(OD_TEXTLIST *pList, uint32_t cbReserved);
/* Grows the block to the reservation plus cbMore; false when it cannot
   grow (the list keeps what it holds, still a valid block). */
bool OD_ListReserve(OD_TEXTLIST *pList, uint32_t cbMore);
/* Appends a text; the room must have been reserved. */
void OD_ListAppend(OD_TEXTLIST *pList, const char *pszText);
/* Appends one row of the table and column lists: "\r\n" before it unless
   it is the first, then its parts. The block grows by the row's length
   (its "\r\n" included) plus 1; false when it cannot grow. */
bool OD_ListAddRow(OD_TEXTLIST *pList, const char *const *apszPart, int nPart);

void OD_PadRight(char *szText, short nWidth);
char *OD_TrimBoth(char *szText);
void OD_TypeLetter(char *szDest, short nSqlType);

#endif /* KZODB_CATALOG_H */
