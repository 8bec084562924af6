/*
** connsettings.h: the settings of each connection, read from its data
** source's section of "KZODBINS.INI" when it connects, and the workarounds
** its driver needs (workarounds.h), decided then.
**
** Most connections need neither, and then nothing is kept: no block, no
** entry, no call. A connection with a setting or a workaround gets an
** entry in a table that the driver context holds (pConnSettings), found by
** the connection handle. A successful OD_ConnecteODBC fills it,
** OD_Disconnect drops it, and OD_bDechargeODBC releases the table. Like
** the rest of the context it has no lock: the host serialises its calls on
** a context.
**
** A new setting is one more field here, read in OD_ReadConnSettings and
** tested in OD_AnyConnSetting.
*/
#ifndef KZODB_CONNSETTINGS_H
#define KZODB_CONNSETTINGS_H

#include "driver/od_context.h"

/* A numeric setting whose key is missing or does not hold a number. */
#define OD_SETTING_ABSENT (-1)

#pragma pack(push, 1)

struct OD_CONNSETTINGS {
    SQLHDBC hdbc;             /* the connection the entry belongs to */
    int32_t nQueryTimeout;    /* "QUERYTIMEOUT", seconds, or absent */
    int32_t nLoginTimeout;    /* "LOGINTIMEOUT", seconds, or absent */
    int32_t nDeadNetTimeout;  /* "DEADNETTIMEOUT", seconds, or absent: how
                                   long a silent network may last before the
                                   connection counts as lost (deadnet.cpp) */
    char szCodePage[8];       /* "CODEPAGE" as set, "" when absent */
    PLAT_TEXTCONV *pTextConv; /* its converter, opened at connection and
                                 owned by the entry; null when absent */
    uint32_t fWorkarounds;    /* OD_FIX_... of the connection's driver */
};

#pragma pack(pop)

/* Reads the settings of a data source into *pSet (its hdbc null, no
   workaround). Returns 1 when at least one is present, else 0. No Driver
   Manager call. */
int OD_ReadConnSettings(const char *szDataSource, OD_CONNSETTINGS *pSet);

/* 1 when *pSet holds at least one setting or workaround. */
int OD_AnyConnSetting(const OD_CONNSETTINGS *pSet);

/* Keeps *pSet as the settings of hdbc, replacing what it had. A record
   without any setting only drops the old entry. Returns 0 when the table
   cannot grow (memory exhausted); hdbc then has no entry. A record
   without a setting but with a workaround is kept. */
int OD_KeepConnSettings(OD_CONTEXT *pCtx, SQLHDBC hdbc, const OD_CONNSETTINGS *pSet);

/* The settings of hdbc, or null when it has neither a setting nor a
   workaround. The entry
   stays valid until the next keep or drop on the context. */
const OD_CONNSETTINGS *OD_FindConnSettings(const OD_CONTEXT *pCtx, SQLHDBC hdbc);

/* Drops the entry of hdbc, if any. */
void OD_DropConnSettings(OD_CONTEXT *pCtx, SQLHDBC hdbc);

/* Releases the whole table, when the context goes. */
void OD_FreeConnSettings(OD_CONTEXT *pCtx);

#endif /* KZODB_CONNSETTINGS_H */
