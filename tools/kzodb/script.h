/*
** script.h: SQL text split into statements.
*/
#ifndef KZODB_TOOL_SCRIPT_H
#define KZODB_TOOL_SCRIPT_H

#include <string>
#include <vector>

namespace kzodb {

/* Splits SQL text into statements at ";" outside quotes and comments. The
   complete statements go to *pDone (without their ";", empty ones left
   out); what follows the last ";" is returned. */
std::string SplitStatements(const std::string &text, std::vector<std::string> *pDone);

/* A statement without the blanks and comments before it. */
std::string StripStatement(const std::string &sql);

/* True when the text has nothing but blanks, comments and ";". */
bool IsEmptySql(const std::string &sql);

} // namespace kzodb

#endif /* KZODB_TOOL_SCRIPT_H */
