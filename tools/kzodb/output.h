/*
** output.h: every write checked, and the bytes of whole files.
*/
#ifndef KZODB_TOOL_OUTPUT_H
#define KZODB_TOOL_OUTPUT_H

#include <stdio.h>

#include <string>

namespace kzodb {

/* Every write checked: a failing one (a full disk, a closed pipe) throws
   with the reason. */
void Put(FILE *out, const char *p, size_t n);
void Put(FILE *out, const std::string &text);
void Flush(FILE *out);

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);

} // namespace kzodb

#endif /* KZODB_TOOL_OUTPUT_H */
