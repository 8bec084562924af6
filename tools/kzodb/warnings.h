/*
** warnings.h: what the driver said with SQL_SUCCESS_WITH_INFO, shown on
** standard error.
*/
#ifndef KZODB_TOOL_WARNINGS_H
#define KZODB_TOOL_WARNINGS_H

#include "driverlib.h"

namespace kzodb {

/* Keeps the diagnostics of a call that answered SQL_SUCCESS_WITH_INFO
   (any other code keeps nothing), for the statement that runs. 01004,
   data cut to its buffer, is kzodb's own business (it reads every value
   whole) and is left out. */
void NoteWarnings(Session &s, SQLRETURN rc, SQLHSTMT hstmt = SQL_NULL_HSTMT);

/* The warnings of one statement: printed on standard error when it ends,
   each once, a repeated one with its count. */
class StatementWarnings {
public:
    StatementWarnings();
    ~StatementWarnings();
    StatementWarnings(const StatementWarnings &) = delete;
    StatementWarnings &operator=(const StatementWarnings &) = delete;
    /* Prints them now; the destructor then prints nothing more. Returns
       how many there were (repeats counted). */
    size_t Report();
};

/* Every warning of the run so far, for --strict. */
size_t WarningsSeen();

} // namespace kzodb

#endif /* KZODB_TOOL_WARNINGS_H */
