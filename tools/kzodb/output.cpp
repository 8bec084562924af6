/*
** output.cpp: every write checked, and the bytes of whole files.
*/
#include "commands.h"

#include <errno.h>
#include <string.h>

#include <fstream>
#include <sstream>

namespace kzodb {

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + path + ": " + strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw Failure("cannot read " + path);
    return ss.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    out.close();
    if (!out)
        throw Failure("cannot write " + path + ": " + strerror(errno));
}

namespace {

/* A write that Ctrl-C interrupted (blocked on a slow reader) is the
   cancel it asked for. */
[[noreturn]] void WriteFailed()
{
    int err = errno;
    std::string why = std::string("cannot write the output: ") + strerror(err);
    if (Interrupts::Pending())
        throw Cancelled("cancelled: " + why);
    throw Failure(why);
}

} // namespace

void Put(FILE *out, const char *p, size_t n)
{
    /* Only the main thread writes (the watcher of Ctrl-C never does). */
    if (n != 0 && fwrite_unlocked(p, 1, n, out) != n)
        WriteFailed();
}

void Put(FILE *out, const std::string &text)
{
    Put(out, text.data(), text.size());
}

void Flush(FILE *out)
{
    if (fflush(out) != 0)
        WriteFailed();
}

} // namespace kzodb
