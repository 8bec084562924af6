/*
** textlist.cpp: the text blocks in which catalog listings reach the host,
** grown to exactly the room each row needs, and the small text routines the
** listings share.
*/
#include <string.h>

#include "catalog/catalog.h"
#include "driver/memblock.h"

bool OD_ListStart(OD_TEXTLIST *pList, uint32_t cbReserved)
{
    pList->pszText = static_cast<char *>(MemAlloc(1));
    pList->cbReserved = cbReserved;
    pList->cbCapacity = 1;
    pList->cchText = 0;
    if (pList->pszText == nullptr)
        return false;
    pList->pszText[0] = '\0';
    return true;
}

bool OD_ListReserve(OD_TEXTLIST *pList, uint32_t cbMore)
{
    const uint32_t cbMax = UINT32_MAX - 4; /* MemReAlloc's own limit */
    if (cbMore > cbMax - pList->cbReserved)
        return false;
    const uint32_t cbNeed = pList->cbReserved + cbMore;
    if (cbNeed > pList->cbCapacity) {
        uint32_t cbRoom = pList->cbCapacity > cbMax - pList->cbCapacity / 2
                              ? cbMax
                              : pList->cbCapacity + pList->cbCapacity / 2;
        if (cbRoom < cbNeed)
            cbRoom = cbNeed;
        void *pText = pList->pszText;
        bool bGrown = MemGrow(&pText, cbRoom);
        /* A list whose block was lost is no list: null, never freed memory. */
        pList->pszText = static_cast<char *>(pText);
        if (!bGrown)
            return false;
        pList->cbCapacity = cbRoom;
    }
    pList->cbReserved = cbNeed;
    return true;
}

char *OD_ListFinish(OD_TEXTLIST *pList)
{
    /* A list that never grew keeps the block it started with. The shrink
       is made in place (MemShrink): a resize that moved the block could
       lose it to a failing lock, and the rows with it. A block that cannot
       shrink is handed out larger, whole. */
    if (pList->pszText != nullptr && pList->cbCapacity > pList->cbReserved &&
        pList->cbCapacity > 1) {
        if (MemShrink(pList->pszText, pList->cbReserved))
            pList->cbCapacity = pList->cbReserved;
    }
    return pList->pszText;
}

void OD_ListAppend(OD_TEXTLIST *pList, const char *pszText)
{
    size_t cch = strlen(pszText);
    memcpy(pList->pszText + pList->cchText, pszText, cch + 1);
    pList->cchText += (uint32_t)cch;
}

bool OD_ListAddRow(OD_TEXTLIST *pList, const char *const *apszPart, int nPart)
{
    bool bFirst = pList->cchText == 0;
    size_t cchRow = bFirst ? 0 : 2;
    for (int i = 0; i < nPart; i++)
        cchRow += strlen(apszPart[i]);
    if (cchRow >= UINT32_MAX || !OD_ListReserve(pList, (uint32_t)cchRow + 1))
        return false;
    if (!bFirst)
        OD_ListAppend(pList, "\r\n");
    for (int i = 0; i < nPart; i++)
        OD_ListAppend(pList, apszPart[i]);
    return true;
}

short OD_Odbc2Type(short nSqlType)
{
    /* The host's numbers are made for the ODBC 2.x codes: a Unicode driver
       or an ODBC 3 driver speaking through the Driver Manager would
       otherwise give an ordinary varchar the number -1 and a date 99. */
    switch (nSqlType) {
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    case SQL_TYPE_DATE: return SQL_DATE;
    case SQL_TYPE_TIME: return SQL_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_TIMESTAMP;
    default: return nSqlType;
    }
}

short OD_HostTypeNumber(short nSqlType)
{
    return (short)(OD_Odbc2Type(nSqlType) + 8);
}

void OD_TypeLetter(char *szDest, short nSqlType)
{
    /* Numeric and binary types are "N"; character, date and unknown types
       are "T". */
    nSqlType = OD_Odbc2Type(nSqlType);
    bool bNumeric = (nSqlType >= -7 && nSqlType <= -2) || (nSqlType >= 2 && nSqlType <= 8);
    szDest[0] = bNumeric ? 'N' : 'T';
    szDest[1] = '\0';
}
