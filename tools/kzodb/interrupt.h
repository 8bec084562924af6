/*
** interrupt.h: Ctrl-C, which cancels the statement that runs.
*/
#ifndef KZODB_TOOL_INTERRUPT_H
#define KZODB_TOOL_INTERRUPT_H

#include <string>

#include "driverlib.h"

namespace kzodb {

/* Ctrl-C: the statement that executes is cancelled (SQLCancel), rows
   being fetched stop, and the job hears of it as a Cancelled failure. */
struct Cancelled : Failure {
    explicit Cancelled(const std::string &why = "cancelled") : Failure(why) {}
};
class Interrupts {
public:
    /* Installs the SIGINT handler. */
    explicit Interrupts(Session &s);
    ~Interrupts();
    Interrupts(const Interrupts &) = delete;
    Interrupts &operator=(const Interrupts &) = delete;
    /* A descriptor that becomes readable at each Ctrl-C (for poll). */
    static int Fd();
    /* True once Ctrl-C was pressed since the last Clear. */
    static bool Pending();
    static void Clear();
};
/* While a Work lives, statements run: a second Ctrl-C before the first
   has stopped them ends kzodb at once (exit status 130). */
class Work {
public:
    Work();
    ~Work();
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
};

/* Throws Cancelled when Ctrl-C was pressed. */
void CheckInterrupt();

/* The statement the handler may cancel: where OD_ExecDirect hands the new
   statement back, before it runs it; set and cleared around each call
   that may be cancelled. */
SQLHSTMT *RunningSlot();
void SetRunning(SQLHSTMT hstmt);
void SetExecuting(bool bExecuting);
void SetFetching(bool bFetching);

} // namespace kzodb

#endif /* KZODB_TOOL_INTERRUPT_H */
