/*
** connsettings.cpp: the table of per-connection settings beside the driver
** context, and the reading of those settings from "KZODBINS.INI".
**
** The table is one locked block of the platform's service (MemFree
** releases it), an array of entries in no order,
** made when the first connection with a setting connects. It grows by
** copying into a block twice as large, so that a failed growth leaves the
** entries already kept as they were.
*/
#include <string.h>

#include "connection/connsettings.h"
#include "driver/memblock.h"

#define OD_CONNSET_FIRST 8

/* A count of seconds: decimal digits only, at most 2147483647. Anything
   else (empty, signed, a unit after the number, too large) counts as
   absent, as the key would. */
static int32_t OD_ReadSeconds(const char *szDataSource, const char *szKey)
{
    char szValue[16];
    Plat_GetPrivateProfileString(szDataSource, szKey, "", szValue, sizeof szValue,
                                 "KZODBINS.INI");
    if (szValue[0] == '\0')
        return OD_SETTING_ABSENT;
    int64_t n = 0;
    for (const char *p = szValue; *p; p++) {
        if (*p < '0' || *p > '9')
            return OD_SETTING_ABSENT;
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX)
            return OD_SETTING_ABSENT;
    }
    return (int32_t)n;
}

int OD_ReadConnSettings(const char *szDataSource, OD_CONNSETTINGS *pSet)
{
    pSet->hdbc = SQL_NULL_HDBC;
    pSet->nQueryTimeout = OD_ReadSeconds(szDataSource, "QUERYTIMEOUT");
    pSet->nLoginTimeout = OD_ReadSeconds(szDataSource, "LOGINTIMEOUT");
    pSet->nDeadNetTimeout = OD_ReadSeconds(szDataSource, "DEADNETTIMEOUT");
    /* The converter is opened by the connection, which owns it from then. */
    Plat_GetPrivateProfileString(szDataSource, "CODEPAGE", "", pSet->szCodePage,
                                 sizeof pSet->szCodePage, "KZODBINS.INI");
    pSet->pTextConv = nullptr;
    pSet->fWorkarounds = 0;
    return OD_AnyConnSetting(pSet);
}

int OD_AnyConnSetting(const OD_CONNSETTINGS *pSet)
{
    return pSet->nQueryTimeout != OD_SETTING_ABSENT ||
           pSet->nLoginTimeout != OD_SETTING_ABSENT ||
           pSet->nDeadNetTimeout != OD_SETTING_ABSENT || pSet->szCodePage[0] != '\0' ||
           pSet->fWorkarounds != 0;
}

static int OD_FindIndex(const OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    for (int32_t i = 0; i < pCtx->nConnSettings; i++)
        if (pCtx->pConnSettings[i].hdbc == hdbc)
            return (int)i;
    return -1;
}

const OD_CONNSETTINGS *OD_FindConnSettings(const OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    if (pCtx->pConnSettings == nullptr || hdbc == SQL_NULL_HDBC)
        return nullptr;
    int i = OD_FindIndex(pCtx, hdbc);
    return i < 0 ? nullptr : &pCtx->pConnSettings[i];
}

void OD_DropConnSettings(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    if (pCtx->pConnSettings == nullptr)
        return;
    int i = OD_FindIndex(pCtx, hdbc);
    if (i < 0)
        return;
    Plat_TextConvClose(pCtx->pConnSettings[i].pTextConv);
    /* The last entry takes the place of the dropped one. */
    int32_t nLast = pCtx->nConnSettings - 1;
    if (i != nLast)
        pCtx->pConnSettings[i] = pCtx->pConnSettings[nLast];
    pCtx->nConnSettings = nLast;
    if (nLast == 0)
        OD_FreeConnSettings(pCtx);
}

void OD_FreeConnSettings(OD_CONTEXT *pCtx)
{
    for (int32_t i = 0; i < pCtx->nConnSettings; i++)
        Plat_TextConvClose(pCtx->pConnSettings[i].pTextConv);
    if (pCtx->pConnSettings != nullptr)
        MemFree(pCtx->pConnSettings);
    pCtx->pConnSettings = nullptr;
    pCtx->nConnSettings = 0;
    pCtx->nConnSettingsMax = 0;
}

/* A block for nMax entries. A context may hold more connections than
   MemAlloc's 65,520 bytes have room for, so it is a movable block of the
   platform's service, allocated by its 32-bit size and locked once for
   its life, as MemAlloc's are, so that MemFree releases it. */
static OD_CONNSETTINGS *OD_AllocConnSettings(int32_t nMax)
{
    if ((uint64_t)nMax * sizeof(OD_CONNSETTINGS) > UINT32_MAX)
        return nullptr;
    PLAT_HGLOBAL hMem = HandleAlloc((uint32_t)((uint64_t)nMax * sizeof(OD_CONNSETTINGS)));
    if (hMem == nullptr)
        return nullptr;
    void *p = HandleLock(hMem);
    if (p == nullptr)
        HandleFree(hMem);
    return static_cast<OD_CONNSETTINGS *>(p);
}

/* Room for one more entry. */
static bool OD_GrowConnSettings(OD_CONTEXT *pCtx)
{
    if (pCtx->nConnSettings < pCtx->nConnSettingsMax)
        return true;
    if (pCtx->nConnSettingsMax > INT32_MAX / 2)
        return false;
    int32_t nMax = pCtx->nConnSettingsMax == 0 ? OD_CONNSET_FIRST : pCtx->nConnSettingsMax * 2;
    OD_CONNSETTINGS *pNew = OD_AllocConnSettings(nMax);
    if (pNew == nullptr)
        return false;
    if (pCtx->pConnSettings != nullptr) {
        memcpy(pNew, pCtx->pConnSettings, pCtx->nConnSettings * sizeof(OD_CONNSETTINGS));
        MemFree(pCtx->pConnSettings);
    }
    pCtx->pConnSettings = pNew;
    pCtx->nConnSettingsMax = nMax;
    return true;
}

int OD_KeepConnSettings(OD_CONTEXT *pCtx, SQLHDBC hdbc, const OD_CONNSETTINGS *pSet)
{
    OD_DropConnSettings(pCtx, hdbc);
    if (!OD_AnyConnSetting(pSet))
        return 1;
    if (!OD_GrowConnSettings(pCtx))
        return 0;
    OD_CONNSETTINGS *pEntry = &pCtx->pConnSettings[pCtx->nConnSettings++];
    *pEntry = *pSet;
    pEntry->hdbc = hdbc;
    return 1;
}
