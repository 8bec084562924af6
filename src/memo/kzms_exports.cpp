/*
** kzms_exports.cpp: the five placeholder exports of the memo subsystem
** built alone (kzodb_memo: its tests, the corpus replay, the fuzz target
** and the scan benchmark), where they call their cores without the call
** trace. The library defines these names in src/exports/trace.cpp.
*/
#include "driver/od_context.h"

OD_EXPORT KZMS *KZODB_CALL OD_KZMS_Alloc(void)
{
    return OD_KZMS_Alloc_Core();
}

OD_EXPORT void KZODB_CALL OD_KZMS_Free(KZMS *pList)
{
    OD_KZMS_Free_Core(pList);
}

OD_EXPORT int KZODB_CALL OD_KZMS_Scan(KZMS *pList, const char *szSql)
{
    return OD_KZMS_Scan_Core(pList, szSql);
}

OD_EXPORT int KZODB_CALL OD_KZMS_GetMemoInfo(KZMS *pList, int nIndex,
                                             char *pszBuf, int cbBuf,
                                             int *pnKind)
{
    return OD_KZMS_GetMemoInfo_Core(pList, nIndex, pszBuf, cbBuf, pnKind);
}

OD_EXPORT int KZODB_CALL OD_KZMS_ReplaceMemo(KZMS *pList, char *szSql,
                                             int nIndex, const char *szReplace,
                                             int cbSqlMax)
{
    return OD_KZMS_ReplaceMemo_Core(pList, szSql, nIndex, szReplace, cbSqlMax);
}
