/*
** module.cpp: the host registration exports. They set up nothing that
** another export depends on; the host instance pointer is kept, never read.
*/
#include "driver/od_context.h"
#include "util/od_exports.h"

[[maybe_unused]] static void *s_pHostInstance = nullptr;

short KZODB_CALL KZ4InitInstance_Core(int nUnused, void *pInstance)
{
    (void)nUnused;
    s_pHostInstance = pInstance;
    return 1;
}

short KZODB_CALL KZ4ExitInstance_Core(void)
{
    return 1;
}
