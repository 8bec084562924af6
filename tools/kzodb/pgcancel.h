/*
** pgcancel.h: PostgreSQL's cancel request for a query that runs while
** rows are fetched.
*/
#ifndef KZODB_TOOL_PGCANCEL_H
#define KZODB_TOOL_PGCANCEL_H

namespace kzodb {

/* Sends libpq's cancel request for the connection the PostgreSQL driver
   made last; false when no such connection was made. Safe in a signal
   handler, as libpq documents PQcancel. */
bool PgCancel();

} // namespace kzodb

#endif /* KZODB_TOOL_PGCANCEL_H */
