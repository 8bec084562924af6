/*
** placeholders.h: the memo placeholders of an SQL text.
*/
#ifndef KZODB_TOOL_PLACEHOLDERS_H
#define KZODB_TOOL_PLACEHOLDERS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "driverlib.h"

namespace kzodb {

/* The memo placeholders of a text: index, kind, position, length, name. */
struct Placeholder {
    int index;
    int kind;
    int position;
    int length;
    std::string name;
};
std::vector<Placeholder> ListPlaceholders(Session &s, const std::string &sql);
/* A text's placeholder count (none without a brace). */
size_t CountPlaceholders(Session &s, const std::string &sql);
/* Throws when the memos given are not as many as the placeholders. */
void CheckMemoCount(Session &s, const std::vector<std::string> &statements, size_t nMemos);
const char *KindName(int kind);
void PrintPlaceholders(Session &s, const std::string &sql, FILE *out);

} // namespace kzodb

#endif /* KZODB_TOOL_PLACEHOLDERS_H */
