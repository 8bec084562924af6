/*
** kzhost.c: a small host for the driver, doing what the 4GL runtime does.
**
** It loads libkz553odb.so by file name, looks its exports up by name,
** registers itself, loads the Driver Manager, prints the data source names
** one a line, releases the list the way a host releases a text list (find
** the block from its data pointer, unlock it, free it, with libkzgmem),
** and unloads everything again.
**
**   kzhost [LIBRARY]
**
** LIBRARY defaults to libkz553odb.so in ../lib from this program's folder,
** then beside it, then to the loader's search path. The Driver Manager reads its data sources from
** its usual files (ODBCSYSINI, ODBCINI).
*/
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kz553odb.h"
#include "kzgmem.h"

#define LIBRARY_NAME "libkz553odb.so"

typedef short (*PFN_InitInstance)(int, void *);
typedef short (*PFN_ExitInstance)(void);
typedef OD_BOOL (*PFN_ChargeODBC)(OD_CONTEXT **, int *);
typedef OD_BOOL (*PFN_DechargeODBC)(OD_CONTEXT **);
typedef char *(*PFN_ListeBase)(OD_CONTEXT *, const char *);

/* What the host keeps about itself; the driver stores the pointer only. */
static struct {
    const char *pszName;
} s_hostInstance = {"kzhost"};

/* The library in ../lib from this program's folder (the build's bin/ and
   lib/), else beside it, when there is one. */
static const char *DefaultLibrary(char *pszBuf, size_t cbBuf)
{
    static const char *const apszRel[] = {"../lib/" LIBRARY_NAME, LIBRARY_NAME};
    ssize_t n = readlink("/proc/self/exe", pszBuf, cbBuf - 1);
    if (n > 0) {
        size_t i;
        char *pSlash;
        pszBuf[n] = '\0';
        pSlash = strrchr(pszBuf, '/');
        for (i = 0; pSlash != NULL && i < sizeof apszRel / sizeof apszRel[0]; i++) {
            if ((size_t)(pSlash + 1 - pszBuf) + strlen(apszRel[i]) + 1 > cbBuf)
                continue;
            strcpy(pSlash + 1, apszRel[i]);
            if (access(pszBuf, R_OK) == 0)
                return pszBuf;
        }
    }
    return LIBRARY_NAME;
}

/* dlsym hands out an object pointer; POSIX guarantees that it converts to
   a function pointer, and memcpy says so without a cast ISO C lacks. */
static int Resolve(void *hLib, const char *pszName, void *pfnOut, size_t cbOut)
{
    void *p = dlsym(hLib, pszName);
    if (p == NULL) {
        fprintf(stderr, "kzhost: the library does not export %s\n", pszName);
        return 0;
    }
    memcpy(pfnOut, &p, cbOut);
    return 1;
}

int main(int argc, char **argv)
{
    char szPath[PATH_MAX];
    const char *pszLibrary;
    void *hLib;
    PFN_InitInstance pfnInit;
    PFN_ExitInstance pfnExit;
    PFN_ChargeODBC pfnCharge;
    PFN_DechargeODBC pfnDecharge;
    PFN_ListeBase pfnListeBase;
    OD_CONTEXT *pCtx = NULL;
    int lError = 0;
    char *pszList;
    KZ_HGLOBAL hList;
    int rc = 0;

    if (argc > 2 ||
        (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0))) {
        fprintf(stderr, "usage: kzhost [LIBRARY]\n"
                        "Lists the ODBC data sources through the driver library.\n");
        return 2;
    }
    pszLibrary = argc == 2 ? argv[1] : DefaultLibrary(szPath, sizeof szPath);

    hLib = dlopen(pszLibrary, RTLD_NOW | RTLD_LOCAL);
    if (hLib == NULL) {
        fprintf(stderr, "kzhost: cannot load %s: %s\n", pszLibrary, dlerror());
        return 1;
    }
    if (!Resolve(hLib, "KZ4InitInstance", &pfnInit, sizeof pfnInit) ||
        !Resolve(hLib, "KZ4ExitInstance", &pfnExit, sizeof pfnExit) ||
        !Resolve(hLib, "OD_bChargeODBC", &pfnCharge, sizeof pfnCharge) ||
        !Resolve(hLib, "OD_bDechargeODBC", &pfnDecharge, sizeof pfnDecharge) ||
        !Resolve(hLib, "OD_pszListeBase", &pfnListeBase, sizeof pfnListeBase)) {
        dlclose(hLib);
        return 1;
    }

    pfnInit(0, &s_hostInstance);
    if (!pfnCharge(&pCtx, &lError)) {
        fprintf(stderr, "kzhost: the ODBC Driver Manager could not be loaded (error %d)\n",
                lError);
        pfnExit();
        dlclose(hLib);
        return 1;
    }

    pszList = pfnListeBase(pCtx, "\n");
    if (pszList == NULL) {
        fprintf(stderr, "kzhost: the data source list could not be made\n");
        rc = 1;
    } else {
        if (pszList[0] == '\0')
            fprintf(stderr, "kzhost: no data source is defined\n");
        else
            printf("%s\n", pszList);
        /* The list is the host's: a locked block known by its data
           pointer. */
        hList = KzGlobalHandle(pszList);
        if (hList == NULL) {
            fprintf(stderr, "kzhost: the list is not a global block (error %u)\n",
                    (unsigned)KzGetLastError());
            rc = 1;
        } else {
            KzGlobalUnlock(hList);
            if (KzGlobalFree(hList) != NULL) {
                fprintf(stderr, "kzhost: the list block could not be freed (error %u)\n",
                        (unsigned)KzGetLastError());
                rc = 1;
            }
        }
    }

    if (!pfnDecharge(&pCtx)) {
        fprintf(stderr, "kzhost: the driver context could not be released\n");
        rc = 1;
    }
    pfnExit();
    dlclose(hLib);

    /* Everything the driver handed out has been released above; a block
       left now was lost inside the driver. */
    if (KzGlobalBlockCount() != 0) {
        fprintf(stderr, "kzhost: %u global blocks are still allocated\n",
                (unsigned)KzGlobalBlockCount());
        rc = 1;
    }
    fflush(stdout);
    return rc;
}
