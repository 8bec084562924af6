/*
** host.c: a host outside the source tree, built against an installed
** package. It loads the library by path (KZ_DRIVER, or its first argument),
** prints the data source names one a line, releases the list with the
** block service it links, and checks that no block is left.
*/
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <kz553odb.h>
#include <kzgmem.h>

#include "host_list.h"

typedef short (*PFN_Init)(int, void *);
typedef OD_BOOL (*PFN_Charge)(OD_CONTEXT **, int *);
typedef OD_BOOL (*PFN_Decharge)(OD_CONTEXT **);
typedef char *(*PFN_ListeBase)(OD_CONTEXT *, const char *);

static int Resolve(void *hLib, const char *pszName, void *pfnOut, size_t cbOut)
{
    void *p = dlsym(hLib, pszName);
    if (p == NULL) {
        fprintf(stderr, "host: no export %s\n", pszName);
        return 0;
    }
    memcpy(pfnOut, &p, cbOut);
    return 1;
}

int main(int argc, char **argv)
{
#ifdef KZ_DRIVER
    const char *pszDriver = argc > 1 ? argv[1] : KZ_DRIVER;
#else
    const char *pszDriver = argc > 1 ? argv[1] : "libkz553odb.so";
#endif
    PFN_Init pfnInit;
    PFN_Charge pfnCharge;
    PFN_Decharge pfnDecharge;
    PFN_ListeBase pfnListe;
    OD_CONTEXT *pCtx = NULL;
    int lError = 0;
    void *hLib = dlopen(pszDriver, RTLD_NOW | RTLD_LOCAL);
    if (hLib == NULL) {
        fprintf(stderr, "host: cannot load %s: %s\n", pszDriver, dlerror());
        return 1;
    }
    if (!Resolve(hLib, "KZ4InitInstance", &pfnInit, sizeof pfnInit) ||
        !Resolve(hLib, "OD_bChargeODBC", &pfnCharge, sizeof pfnCharge) ||
        !Resolve(hLib, "OD_bDechargeODBC", &pfnDecharge, sizeof pfnDecharge) ||
        !Resolve(hLib, "OD_pszListeBase", &pfnListe, sizeof pfnListe))
        return 1;
    pfnInit(0, NULL);
    if (!pfnCharge(&pCtx, &lError)) {
        fprintf(stderr, "host: no Driver Manager (%d)\n", lError);
        return 1;
    }
    if (!PrintAndRelease(pfnListe(pCtx, "\n")))
        return 1;
    pfnDecharge(&pCtx);
    dlclose(hLib);
    return KzGlobalBlockCount() == 0 ? 0 : 1;
}
