/*
** linked.c: a host that links the installed driver instead of loading it:
** the memo placeholders of a text, with no Driver Manager involved, and
** the data source names through a loaded one.
*/
#include <stdio.h>

#include <kz553odb.h>
#include <kzgmem.h>

#include "host_list.h"

int main(void)
{
    OD_CONTEXT *pCtx = NULL;
    int lError = 0, nKind = -1;
    char szName[64];
    KZMS *pList = OD_KZMS_Alloc();
    if (pList == NULL ||
        OD_KZMS_Scan(pList, "UPDATE T SET M = {KZMemoBinaire('memo','TextField')}") != 1 ||
        !OD_KZMS_GetMemoInfo(pList, 0, szName, sizeof szName, &nKind))
        return 1;
    printf("placeholder %s kind %d\n", szName, nKind);
    OD_KZMS_Free(pList);

    KZ4InitInstance(0, NULL);
    if (!OD_bChargeODBC(&pCtx, &lError))
        return 1;
    if (!PrintAndRelease(OD_pszListeBase(pCtx, ",")))
        return 1;
    OD_bDechargeODBC(&pCtx);
    KZ4ExitInstance();
    return KzGlobalBlockCount() == 0 ? 0 : 1;
}
