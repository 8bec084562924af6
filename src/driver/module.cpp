/*
** module.cpp: the host registration exports. They set up nothing that
** another export depends on; the host instance pointer is kept, never read.
*/
#include "driver/od_context.h"

[[maybe_unused]] static void *s_pHostInstance = nullptr;

OD_CORE(short, KZ4InitInstance)(int nUnused, void *pInstance)
{
    (void)nUnused;
    s_pHostInstance = pInstance;
    return 1;
}

OD_CORE(short, KZ4ExitInstance)(void)
{
    return 1;
}
