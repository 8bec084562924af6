/*
** od_context.h: the driver context and the conventions every export shares.
**
** One OD_CONTEXT stands for one loaded Driver Manager: its module handle,
** the 34 entry points bound by name, at most one ODBC environment, the last
** recorded return code, the facts of the last successful connection and the
** diagnostic record the library had to read for itself.
** The record is byte-packed; the host treats it as opaque.
*/
#ifndef KZODB_OD_CONTEXT_H
#define KZODB_OD_CONTEXT_H

#include "kz553odb.h"
#include "platform/platform.h"
#include "util/odbc_entries.h"

#define OD_MANDATORY_ENTRIES KZODB_ODBC_COUNT(KZODB_ODBC_MANDATORY)

/* The host's message buffer of OD_bInfoGene, terminator included; a kept
   message has the same room. */
#define OD_ERRMSG_MAX 512

struct OD_CONNSETTINGS; /* src/connection/connsettings.h */
struct OD_CODEPAGES;    /* src/connection/codepage.h */
struct OD_STMTRECS;     /* src/connection/stmtrec.h */

#pragma pack(push, 1)

/* One row of the binding table: an entry-point name and its slot. */
typedef struct OD_ENTRY {
    const char *pszName; /* exported name in the Driver Manager */
    void *ppfnSlot;      /* address of a function slot of the same context */
} OD_ENTRY;

/* A kept diagnostic record: one SQLError gave the library before the host
   could ask for it, or one of the library's own (src/connection/diag.h). It
   lives until the next export on the context passes the door
   (OD_IsUsable). */
typedef struct OD_KEPTDIAG {
    int bKept;                 /* 32-bit: 1 while one is kept */
    SQLHDBC hdbc;              /* connection it belongs to */
    SQLHSTMT hstmt;            /* its statement; null for a connection's */
    char szState[6];           /* SQLSTATE and terminator */
    char szMsg[OD_ERRMSG_MAX]; /* message in UTF-8 or ASCII */
} OD_KEPTDIAG;

/* Each slot has the type of the function it is named after, as the
   platform's ODBC headers declare it (calling convention included). */
#define OD_SLOT(name)                   decltype(&::name) pfn##name
#define OD_SLOT_ROW(name, params, args) OD_SLOT(name);

struct OD_CONTEXT {
    PLAT_MODULE hLibOdbc;                  /* null: unusable context */
    OD_ENTRY aEntry[OD_MANDATORY_ENTRIES]; /* binding table, scratch later */
    /* The 34 slots, one per row of util/odbc_entries.h: the 31 mandatory
       ones, then the 3 optional ones, which may be null. */
    KZODB_ODBC_MANDATORY(OD_SLOT_ROW)
    KZODB_ODBC_OPTIONAL(OD_SLOT_ROW)
    SQLRETURN nLastRet;     /* 16-bit: last recorded code */
    SQLHENV hEnv;           /* environment, 0 until needed */
    char szDriverName[201]; /* SQL_DRIVER_NAME, last connect,
                               for the host: it decides no
                               workaround (connection/
                               workarounds.h) */
    short nServerKind;      /* OD_SERVER_..., last connect */
    int bOldDateFormat;     /* 32-bit: dates left as given */
    /* The diagnostic record the library keeps for the host's next
       OD_bInfoGene (src/connection/diag.h): one the library had to read
       before the host could, or one of the library's own. */
    OD_KEPTDIAG kept;
    /* Bound only while the call trace is on (src/exports/trace.cpp), which
       reads SQLSTATEs with it without taking records from SQLError; null
       otherwise, and when the Driver Manager lacks it. */
    OD_SLOT(SQLGetDiagRec);
    /* The settings of the connections whose data source has any, one
       block of entries found by hdbc (src/connection/connsettings.h);
       null while no connection has one. */
    OD_CONNSETTINGS *pConnSettings;
    int32_t nConnSettings;    /* entries in use */
    int32_t nConnSettingsMax; /* entries the block holds */
    /* The conversion buffer (src/connection/codepage.h); null while no
       connection of the context has a code page. */
    OD_CODEPAGES *pCodePages;
    /* The record of each statement OD_ExecDirect and OD_ExecDirectLock
       made (src/connection/stmtrec.h); null until the first. */
    OD_STMTRECS *pStmtRecs;
};

#pragma pack(pop)

#undef OD_SLOT_ROW
#undef OD_SLOT

/* A context exists and its Driver Manager is loaded. */
static inline bool OD_IsLoaded(const OD_CONTEXT *pCtx)
{
    return pCtx != nullptr && pCtx->hLibOdbc != nullptr;
}

/* The door every export passes: a context is usable when it is loaded.
   Passing it also drops the diagnostic kept by a failed connection: any
   export after that failure may fail again, and a record kept from the
   earlier one must never be reported for it. Only an OD_bInfoGene that
   comes straight after the failure reads the kept record: it tests the
   context with OD_IsLoaded, reads the record, and drops it itself. */
static inline bool OD_IsUsable(OD_CONTEXT *pCtx)
{
    if (!OD_IsLoaded(pCtx))
        return false;
    pCtx->kept.bKept = 0;
    return true;
}

/* True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO. */
static inline bool OD_Succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

/* Exports are C functions with C linkage and default visibility. */
#define OD_EXPORT extern "C" KZODB_API

/* Internal routines of the driver frame. */
PLAT_MODULE OD_LoadDriverManager(int *plError);
int OD_BindEntries(PLAT_MODULE hModule, OD_ENTRY *pEntries, int nCount);

#endif /* KZODB_OD_CONTEXT_H */
