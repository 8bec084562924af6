/*
** host_list.h: what both install hosts do with a text list: print it on a
** line of its own and release its block as the runtime does (handle from
** the data pointer, unlock, free).
*/
#ifndef KZODB_INSTALL_HOST_LIST_H
#define KZODB_INSTALL_HOST_LIST_H

#include <stdio.h>

#include <kzgmem.h>

/* 1 when the list was there and its block is freed; else 0. */
static int PrintAndRelease(char *pszList)
{
    KZ_HGLOBAL h;
    if (pszList == NULL)
        return 0;
    printf("%s\n", pszList);
    h = KzGlobalHandle(pszList);
    KzGlobalUnlock(h);
    return KzGlobalFree(h) == NULL;
}

#endif /* KZODB_INSTALL_HOST_LIST_H */
