/*
** placeholders.cpp: the memo placeholders of an SQL text (OD_KZMS_*), and
** the memos given counted against them.
*/
#include "commands.h"

#include <string.h>

namespace kzodb {

const char *KindName(int kind)
{
    switch (kind) {
    case KZMS_BINARY_FILE: return "KZMS_BINARY_FILE";
    case KZMS_BINARY_FIELD: return "KZMS_BINARY_FIELD";
    case KZMS_TEXT_FILE: return "KZMS_TEXT_FILE";
    case KZMS_TEXT_FIELD: return "KZMS_TEXT_FIELD";
    default: return "unknown";
    }
}

std::vector<Placeholder> ListPlaceholders(Session &s, const std::string &sql)
{
    const Exports &x = s.x();
    KZMS *list = x.OD_KZMS_Alloc();
    if (list == nullptr)
        throw Failure("no memory for a placeholder list");
    std::vector<Placeholder> out;
    int n = x.OD_KZMS_Scan(list, sql.c_str());
    for (int i = 0; i < n; ++i) {
        char name[256] = "";
        int kind = -1;
        x.OD_KZMS_GetMemoInfo(list, i, name, sizeof name, &kind);
        out.push_back({i, kind, -1, 0, name});
    }
    x.OD_KZMS_Free(list);

    /* The list keeps positions to itself; replacing one placeholder of a
       fresh copy by one character shows where it stood and how long it
       was. */
    for (Placeholder &p : out) {
        KZMS *one = x.OD_KZMS_Alloc();
        if (one == nullptr)
            throw Failure("no memory for a placeholder list");
        std::vector<char> copy(sql.begin(), sql.end());
        copy.push_back('\0');
        x.OD_KZMS_Scan(one, copy.data());
        if (x.OD_KZMS_ReplaceMemo(one, copy.data(), p.index, "?", (int)copy.size())) {
            size_t at = 0;
            while (at < sql.size() && copy[at] == sql[at])
                ++at;
            p.position = (int)at;
            p.length = (int)(sql.size() - strlen(copy.data()) + 1);
        }
        x.OD_KZMS_Free(one);
    }
    return out;
}

void PrintPlaceholders(Session &s, const std::string &sql, FILE *out)
{
    fprintf(out, "index\tkind\tposition\tlength\tname\n");
    for (const Placeholder &p : ListPlaceholders(s, sql))
        fprintf(out, "%d\t%s\t%d\t%d\t%s\n", p.index, KindName(p.kind), p.position, p.length,
                p.name.c_str());
    Flush(out);
}

/* A placeholder is written in braces: a text without one has none. */
size_t CountPlaceholders(Session &s, const std::string &sql)
{
    return sql.find('{') == std::string::npos ? 0 : ListPlaceholders(s, sql).size();
}

void CheckMemoCount(Session &s, const std::vector<std::string> &statements, size_t nMemos)
{
    size_t nPlaceholders = 0;
    for (const std::string &sql : statements)
        nPlaceholders += CountPlaceholders(s, sql);
    if (nPlaceholders != nMemos)
        throw Failure(std::to_string(nMemos) + " memo" + (nMemos == 1 ? " was" : "s were") +
                      " given for " + std::to_string(nPlaceholders) + " memo placeholder" +
                      (nPlaceholders == 1 ? "" : "s") + "; nothing was run");
}

} // namespace kzodb
