/*
** unload.cpp: releasing a driver context: its environment, the tables the
** connections and statements keep in it (connsettings.h, codepage.h,
** stmtrec.h), the Driver Manager and the context's own block. Loading it
** is the driver floor's (src/driver/context.cpp).
*/
#include "connection/codepage.h"
#include "connection/connsettings.h"
#include "connection/stmtrec.h"
#include "driver/memblock.h"
#include "driver/od_context.h"
#include "util/od_exports.h"

OD_BOOL KZODB_CALL OD_bDechargeODBC_Core(OD_CONTEXT **ppCtx)
{
    if (ppCtx == nullptr)
        return 0;
    OD_CONTEXT *pCtx = *ppCtx;
    if (!OD_IsUsable(pCtx))
        return 0;
    SQLHENV hEnv = pCtx->hEnv;
    if (hEnv != SQL_NULL_HENV)
        pCtx->pfnSQLFreeEnv(hEnv); /* fails while connections remain */
    OD_FreeConnSettings(pCtx);
    OD_FreeCodePages(pCtx);
    OD_FreeStmtRecs(pCtx);
    Plat_FreeLibrary(pCtx->hLibOdbc);
    MemFree(pCtx);
    *ppCtx = nullptr;
    return 1;
}
