/*
** context.cpp: loading the Driver Manager into a driver context and
** binding its entry points by name. Unloading it again releases the tables
** the connections keep in the context, and so sits a floor up
** (src/connection/unload.cpp).
*/
#include <string.h>

#include "driver/memblock.h"
#include "driver/od_context.h"
#include "util/od_exports.h"

/* The mandatory entry points, in the order they are resolved. The order
   is the library's own, not the slots', so it is written by hand; it must
   hold as many rows as util/odbc_entries.h, and the binding tests find a
   slot it leaves out. */
/* clang-format off */
#define OD_ROW(name) { #name, offsetof(OD_CONTEXT, pfn##name) }
/* clang-format on */

static const struct {
    const char *pszName;
    size_t offSlot;
} s_aBinding[] = {
    OD_ROW(SQLConnect),          OD_ROW(SQLDriverConnect), OD_ROW(SQLDisconnect),
    OD_ROW(SQLAllocConnect),     OD_ROW(SQLAllocEnv),      OD_ROW(SQLAllocStmt),
    OD_ROW(SQLFreeConnect),      OD_ROW(SQLFreeEnv),       OD_ROW(SQLFreeStmt),
    OD_ROW(SQLExecDirect),       OD_ROW(SQLFetch),         OD_ROW(SQLGetData),
    OD_ROW(SQLNumResultCols),    OD_ROW(SQLError),         OD_ROW(SQLDataSources),
    OD_ROW(SQLTables),           OD_ROW(SQLBindCol),       OD_ROW(SQLColumns),
    OD_ROW(SQLDescribeCol),      OD_ROW(SQLColAttributes), OD_ROW(SQLExecute),
    OD_ROW(SQLPrepare),          OD_ROW(SQLProcedures),    OD_ROW(SQLTransact),
    OD_ROW(SQLSetConnectOption), OD_ROW(SQLGetTypeInfo),   OD_ROW(SQLSetParam),
    OD_ROW(SQLParamData),        OD_ROW(SQLPutData),       OD_ROW(SQLGetInfo),
    OD_ROW(SQLSetStmtOption),
};

#undef OD_ROW

static_assert(sizeof s_aBinding / sizeof s_aBinding[0] == OD_MANDATORY_ENTRIES,
              "one binding row per mandatory entry point of util/odbc_entries.h");

PLAT_MODULE OD_LoadDriverManager(int *plError)
{
    int32_t lError = 0;
    for (int i = 0; Plat_DriverManagerName(i) != nullptr; i++) {
        PLAT_MODULE hModule = Plat_LoadLibrary(Plat_DriverManagerName(i), &lError);
        if (hModule != nullptr)
            return hModule;
    }
    /* The error reported is that of the last name tried. */
    *plError = lError;
    return nullptr;
}

int OD_BindEntries(PLAT_MODULE hModule, OD_ENTRY *pEntries, int nCount)
{
    for (int i = 0; i < nCount; i++) {
        void *pfn = Plat_GetProcAddress(hModule, pEntries[i].pszName);
        if (pfn == nullptr)
            return 0;
        memcpy(pEntries[i].ppfnSlot, &pfn, sizeof pfn);
    }
    return 1;
}

/* Binds one optional entry point through the first row of the table; the
   slot stays null when the Driver Manager lacks it. */
static void OD_BindOptional(OD_CONTEXT *pCtx, const char *pszName, void *pSlot)
{
    pCtx->aEntry[0].pszName = pszName;
    pCtx->aEntry[0].ppfnSlot = pSlot;
    if (!OD_BindEntries(pCtx->hLibOdbc, pCtx->aEntry, 1))
        memset(pSlot, 0, sizeof(void *));
}

static OD_CONTEXT *OD_NewContext(PLAT_MODULE hModule, int *plError);

OD_BOOL KZODB_CALL OD_bChargeODBC_Core(OD_CONTEXT **ppCtx, int *plError)
{
    /* Both are written on some path, so neither may be null: refused before
       anything is loaded, with nothing written. */
    if (ppCtx == nullptr || plError == nullptr)
        return 0;
    PLAT_MODULE hModule = OD_LoadDriverManager(plError);
    if (hModule == nullptr) {
        *ppCtx = nullptr;
        return 0;
    }

    /* A context that could not be made is reported like a failed load: no
       context, and the Driver Manager unloaded again. */
    OD_CONTEXT *pCtx = OD_NewContext(hModule, plError);
    *ppCtx = pCtx;
    return pCtx != nullptr ? 1 : 0;
}

/* A new context over a loaded Driver Manager, its entry points bound;
   null, with the error stored through plError, when no block can be had
   (the code of memory exhaustion) or a mandatory entry point is missing
   (-1). The context owns the module from here: a context that cannot be
   made unloads it, before it releases its own block. */
static OD_CONTEXT *OD_NewContext(PLAT_MODULE hModule, int *plError)
{
    OD_CONTEXT *pCtx = static_cast<OD_CONTEXT *>(MemAlloc(sizeof(OD_CONTEXT)));
    if (pCtx == nullptr) {
        Plat_FreeLibrary(hModule);
        *plError = PLAT_ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    pCtx->hLibOdbc = hModule;

    char *pBase = reinterpret_cast<char *>(pCtx);
    for (int i = 0; i < OD_MANDATORY_ENTRIES; i++) {
        pCtx->aEntry[i].pszName = s_aBinding[i].pszName;
        pCtx->aEntry[i].ppfnSlot = pBase + s_aBinding[i].offSlot;
    }
    if (!OD_BindEntries(hModule, pCtx->aEntry, OD_MANDATORY_ENTRIES)) {
        Plat_FreeLibrary(hModule);
        MemFree(pCtx);
        *plError = -1;
        return nullptr;
    }

    OD_BindOptional(pCtx, "SQLBindParameter",
                    pBase + offsetof(OD_CONTEXT, pfnSQLBindParameter));
    OD_BindOptional(pCtx, "SQLSetPos", pBase + offsetof(OD_CONTEXT, pfnSQLSetPos));
    OD_BindOptional(pCtx, "SQLDrivers", pBase + offsetof(OD_CONTEXT, pfnSQLDrivers));
    pCtx->bOldDateFormat = 0;
    return pCtx;
}

SQLHENV KZODB_CALL OD_GetEnv_Core(OD_CONTEXT *pCtx)
{
    if (!OD_IsUsable(pCtx))
        return SQL_NULL_HENV;
    return pCtx->hEnv;
}
