/*
** commands.h: the jobs of kzodb, each a short sequence of export calls on
** a Session, shared by the subcommands, the shell and the demo; one
** header per concern, gathered here.
*/
#ifndef KZODB_TOOL_COMMANDS_H
#define KZODB_TOOL_COMMANDS_H

#include <string>

#include "catalog.h"
#include "driverlib.h"
#include "interrupt.h"
#include "output.h"
#include "placeholders.h"
#include "results.h"
#include "script.h"
#include "statements.h"

namespace kzodb {

/* The shell and the demo. */
/* With standard input not a terminal the shell runs in batch mode: no
   banner, no prompt, and the first failing statement ends it with exit 1
   unless bContinue. */
int RunShell(Session &s, const std::string &dsn, bool bContinue = false, bool bStrict = false);

int RunDemo(const std::string &library, const std::string &dir);

} // namespace kzodb

#endif /* KZODB_TOOL_COMMANDS_H */
