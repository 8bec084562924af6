/*
** passdm_steer.h: the steering functions of the pass-through Driver
** Manager (passdm.cpp), found in the libodbc.so.2 the test program loaded.
*/
#ifndef KZODB_PASSDM_STEER_H
#define KZODB_PASSDM_STEER_H

#include <dlfcn.h>

namespace kztest {

struct PassDm {
    void (*setHook)(const char *, int, void (*)(void *), void *);
    void (*setDbmsName)(const char *);
    void (*liveHandles)(int *, int *);
};

/* The steering functions, or null when the Driver Manager loaded is not
   the pass-through one. */
inline const PassDm *ThePassDm()
{
    static PassDm s_dm;
    static bool s_bDone = false;
    if (!s_bDone) {
        s_bDone = true;
        if (void *h = dlopen("libodbc.so.2", RTLD_NOW)) {
            s_dm.setHook = reinterpret_cast<decltype(s_dm.setHook)>(dlsym(h, "PassDM_SetHook"));
            s_dm.setDbmsName =
                reinterpret_cast<decltype(s_dm.setDbmsName)>(dlsym(h, "PassDM_SetDbmsName"));
            s_dm.liveHandles =
                reinterpret_cast<decltype(s_dm.liveHandles)>(dlsym(h, "PassDM_LiveHandles"));
        }
    }
    return s_dm.setHook != nullptr && s_dm.setDbmsName != nullptr && s_dm.liveHandles != nullptr
               ? &s_dm
               : nullptr;
}

} // namespace kztest

#endif
