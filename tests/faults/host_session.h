/*
** host_session.h: one whole host session on the scripted Driver Manager,
** the way the runtime uses the library: load, both connection paths, locks
** in both dialects, memos, transactions, results, long values, every
** catalog list, diagnostics, the placeholder-list exports, disconnection
** and unload: all 28 exports.
**
** The fault sweeps run it again and again with one fault each time. A run
** records, step by step, what the host saw (one line per export call) and
** which part of the Driver Manager's call log the step made, so that a run
** can be compared with the run without faults. The host releases every
** block, statement and connection it was given, as a careful host does,
** so that whatever is still alive afterwards is the library's doing.
*/
#ifndef KZODB_FAULTS_HOST_SESSION_H
#define KZODB_FAULTS_HOST_SESSION_H

#include <string>
#include <vector>

namespace kztest {

/* One export call of the session. */
struct StepRecord {
    std::string name;       /* "OD_Fetch row 1" */
    std::string exportName; /* "OD_Fetch" */
    int iFirstCall = 0;     /* its lines of the call log: [iFirstCall, iEndCall) */
    int iEndCall = 0;
    std::string seen;           /* what the host saw */
    bool bFailure = false;      /* the host was told of a failure */
    bool bUnreleasable = false; /* a list came back that is no block */
};

struct SessionRun {
    std::vector<StepRecord> steps;
    std::vector<std::string> calls; /* the whole call log */
};

/* True while the library runs an export of the session: the fault hooks
   count only what the library does, never the harness's own work. */
extern bool g_bInDriver;
/* The step under way, -1 outside the session. */
extern int g_iStep;

/* Writes the settings files into a folder of their own and points
   KZODB_WINDIR at it; once per process. */
void PrepareSettings();

/* Scripts the fake afresh (FakeDM_Reset) and runs the whole session. Fault
   injection is the caller's: it arms its hooks or queues its codes after
   the reset, through pfnArm, which may be null. */
SessionRun RunSession(void (*pfnArm)(void));

/* The index of the step that made log line iCall, -1 for none. */
int StepOfCall(const SessionRun &run, int iCall);

} // namespace kztest

#endif /* KZODB_FAULTS_HOST_SESSION_H */
