/*
** driverkind.h: which of the drivers with a known fault a connection went
** to (driverkind.cpp).
*/
#ifndef KZODB_DRIVERKIND_H
#define KZODB_DRIVERKIND_H

#include "driver/od_context.h"

/* The drivers whose faults the long-value and memo paths and the query
   time-out work around, as the context's last connection named its
   driver. */
typedef enum OD_DRIVERKIND {
    OD_DRIVER_OTHER = 0,
    OD_DRIVER_POSTGRES, /* loses the last byte of a text read as binary in pieces */
    OD_DRIVER_SQLITE,   /* keeps binary parameter data as a BLOB, whatever the column */
    OD_DRIVER_MARIADB   /* keeps no query time-out (01S02, "no timeout") */
} OD_DRIVERKIND;
OD_DRIVERKIND OD_GetDriverKind(const OD_CONTEXT *pCtx);

#endif /* KZODB_DRIVERKIND_H */
