/*
** deadnet.h: the bound on a dead network of "KZODBINS.INI"
** ("DEADNETTIMEOUT"), passed to the drivers that offer one as attributes
** of the connection string (deadnet.cpp).
*/
#ifndef KZODB_DEADNET_H
#define KZODB_DEADNET_H

#include "driver/od_context.h"
#include "connection/workarounds.h"

/* The longest text OD_DeadNetText makes, with its terminator. */
#define OD_DEADNET_TEXT_MAX 160

/* The attributes that bound a silent network to nSeconds on a driver with
   the workarounds fFix (OD_FIX_DEADNET_...), each after a ";", into szOut
   (OD_DEADNET_TEXT_MAX bytes). Returns 1 when the driver has them; 0, with
   szOut empty, for a driver that offers no bound, and for a bound of 0 or
   less. */
int OD_DeadNetText(uint32_t fFix, int32_t nSeconds, char *szOut, size_t cbOut);

/* The workarounds (workarounds.h) of the driver the Driver Manager names
   for the data source szDsn: its file from the list of drivers when the
   Driver Manager has SQLDrivers and the data source names the driver so,
   else the name the data source gives. 0 when the data source is not
   listed. Needs the context's environment. */
uint32_t OD_DataSourceWorkarounds(OD_CONTEXT *pCtx, const char *szDsn);

#endif /* KZODB_DEADNET_H */
