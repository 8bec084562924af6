/*
** kzms_exports.cpp: the five placeholder exports of the memo subsystem
** built alone (kzodb_memo: its tests, the corpus replay, the fuzz target
** and the scan benchmark), where they call their cores without the call
** trace. The library defines these names in src/exports/trace.cpp.
*/
#include "driver/od_context.h"
#include "exports/od_exports.h"

#define KZMS_PLAIN_EXPORT(type, name, params, args)                            \
    OD_EXPORT type KZODB_CALL name params                                      \
    {                                                                          \
        return name##_Core args;                                               \
    }
KZODB_MEMO_EXPORTS(KZMS_PLAIN_EXPORT)
#undef KZMS_PLAIN_EXPORT
