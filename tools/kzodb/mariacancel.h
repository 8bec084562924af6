/*
** mariacancel.h: MariaDB's KILL QUERY for the statement that runs, sent
** from a second connection.
*/
#ifndef KZODB_TOOL_MARIACANCEL_H
#define KZODB_TOOL_MARIACANCEL_H

#include "driverlib.h"

namespace kzodb {

/* Prepares the second kzodb that sends the KILL QUERY with the session's
   connection settings; false when no MariaDB connection was made. Called
   outside the signal handler, after connecting. */
bool PrepareMariaDbCancel(const Session &s);

/* Starts it: safe in a signal handler (_Fork and execve only). False when
   nothing was prepared. */
bool MariaDbCancel();

/* Collects a second kzodb that has ended. */
void ReapMariaDbCancel();

} // namespace kzodb

#endif /* KZODB_TOOL_MARIACANCEL_H */
