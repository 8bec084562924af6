/*
** codename.h: the names of the ODBC return codes, as the call trace and
** kzodb print them.
*/
#ifndef KZODB_CODENAME_H
#define KZODB_CODENAME_H

#include "kz553odb.h"

/* The name of a return code (SQL_NO_DATA as SQL_NO_DATA_FOUND, the ODBC
   2.x name the host knows), or null for a value that is none of them. */
static inline const char *OD_CodeName(long rc)
{
    switch (rc) {
    case SQL_SUCCESS: return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING: return "SQL_STILL_EXECUTING";
    case SQL_NEED_DATA: return "SQL_NEED_DATA";
    case SQL_NO_DATA_FOUND: return "SQL_NO_DATA_FOUND";
    case SQL_ERROR: return "SQL_ERROR";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    default: return nullptr;
    }
}

#endif /* KZODB_CODENAME_H */
