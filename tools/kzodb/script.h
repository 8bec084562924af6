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

/* The same, with the line where each statement's code starts (counted
   from firstLine at the start of the text) in *pLines. */
std::string SplitStatements(const std::string &text, std::vector<std::string> *pDone,
                            std::vector<size_t> *pLines, size_t firstLine);

/* A statement of a script and the line where it starts. */
struct ScriptStatement {
    std::string sql;
    size_t line;
};
/* Every statement of a text, the last one without its ";" too. */
std::vector<ScriptStatement> ScriptStatements(const std::string &text);

/* The first line of a statement, for a message (cut at 200 bytes). */
std::string FirstLine(const std::string &sql);

/* A statement without the blanks and comments before it. */
std::string StripStatement(const std::string &sql);

/* True when the text has nothing but blanks, comments and ";". */
bool IsEmptySql(const std::string &sql);

} // namespace kzodb

#endif /* KZODB_TOOL_SCRIPT_H */
