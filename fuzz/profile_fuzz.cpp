/*
** profile_fuzz.cpp: libFuzzer target for the private-profile reader of the
** POSIX platform layer (Plat_GetPrivateProfileString), which stands in for
** the Windows one and reads the library's three settings files.
**
** Input: byte 0 chooses the buffer size (0 to 79), byte 1 the letter case
** of the names asked for, the rest is the file, written as it stands. The
** harness reads the file again with a model of its own (split into lines
** first, then classified) and asks the reader for every section and key
** the model sees, with the names' case changed, for a missing key and for
** a missing section. Each answer must be the model's: the same value, cut
** to the buffer, terminated, the count returned, and not one byte written
** beyond the buffer.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

#include "fuzz_check.h"

namespace {

std::string Trimmed(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return s;
}

/* One line of the file as the model reads it. */
struct Line {
    enum Kind { kOther, kSection, kPair } kind;
    std::string name;  /* section or key, trimmed */
    std::string value; /* a pair's value, trimmed and unquoted */
};

std::vector<Line> Model(const std::string &file)
{
    std::vector<std::string> raw;
    size_t start = 0;
    for (;;) {
        size_t nl = file.find('\n', start);
        raw.push_back(
            file.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    std::vector<Line> lines;
    for (size_t i = 0; i < raw.size(); i++) {
        std::string s = raw[i];
        if (!s.empty() && s.back() == '\r')
            s.pop_back();
        if (i == 0 && s.rfind("\xEF\xBB\xBF", 0) == 0)
            s.erase(0, 3);
        std::string t = Trimmed(s);
        Line line{Line::kOther, "", ""};
        if (!t.empty() && t[0] == '[') {
            line.kind = Line::kSection;
            line.name = Trimmed(t.substr(
                1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1));
        } else if (!t.empty() && t[0] != ';' && t.find('=') != std::string::npos) {
            line.kind = Line::kPair;
            line.name = Trimmed(t.substr(0, t.find('=')));
            std::string v = Trimmed(t.substr(t.find('=') + 1));
            if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                v = v.substr(1, v.size() - 2);
            line.value = v;
        }
        lines.push_back(line);
    }
    return lines;
}

/* The value of section/key by the model: only the first section of that
   name is searched, and its first pair of that key wins. */
bool ModelLookup(const std::vector<Line> &lines, const std::string &section,
                 const std::string &key, std::string *pValue)
{
    size_t i = 0;
    while (i < lines.size() &&
           !(lines[i].kind == Line::kSection && Lower(lines[i].name) == Lower(section)))
        i++;
    for (i++; i < lines.size() && lines[i].kind != Line::kSection; i++) {
        if (lines[i].kind == Line::kPair && Lower(lines[i].name) == Lower(key)) {
            *pValue = lines[i].value;
            return true;
        }
    }
    return false;
}

std::string ChangeCase(const std::string &s, uint8_t mask)
{
    std::string out = s;
    for (size_t i = 0; i < out.size(); i++) {
        char c = out[i];
        if (((mask >> (i % 8)) & 1) == 0)
            continue;
        if (c >= 'a' && c <= 'z')
            out[i] = (char)(c - 32);
        else if (c >= 'A' && c <= 'Z')
            out[i] = (char)(c + 32);
    }
    return out;
}

const std::string &ProfileFile()
{
    static std::string path;
    if (path.empty()) {
        const char *dir = getenv("TMPDIR");
        std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/kzprofile.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        FUZZ_CHECK(fd >= 0);
        close(fd);
        path = buf.data();
        /* Removed when the fuzzer exits normally. */
        atexit([] { remove(ProfileFile().c_str()); });
    }
    return path;
}

void Ask(const std::vector<Line> &lines, const std::string &section, const std::string &key,
         uint32_t cbBuf)
{
    /* Names reach the reader as C texts: a NUL of the file ends them. */
    if (section.find('\0') != std::string::npos || key.find('\0') != std::string::npos)
        return;
    const char *pszDefault = "dflt \t ";
    std::string expected;
    if (!ModelLookup(lines, section, key, &expected))
        expected = "dflt";
    if (cbBuf == 0)
        expected.clear();
    else if (expected.size() > cbBuf - 1)
        expected.resize(cbBuf - 1);

    std::vector<char> buf(cbBuf + 16, '#');
    uint32_t n = Plat_GetPrivateProfileString(section.c_str(), key.c_str(), pszDefault,
                                              buf.data(), cbBuf, ProfileFile().c_str());
    FUZZ_CHECK(n == expected.size());
    if (cbBuf > 0) {
        FUZZ_CHECK(memcmp(buf.data(), expected.data(), n) == 0);
        FUZZ_CHECK(buf[n] == '\0');
    }
    for (size_t i = cbBuf; i < buf.size(); i++)
        FUZZ_CHECK(buf[i] == '#');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t cbBuf = data[0] % 80;
    const uint8_t mask = data[1];
    const std::string file(reinterpret_cast<const char *>(data) + 2, size - 2);

    FILE *f = fopen(ProfileFile().c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(fwrite(file.data(), 1, file.size(), f) == file.size());
    FUZZ_CHECK(fclose(f) == 0);

    const std::vector<Line> lines = Model(file);
    std::vector<std::string> sections, keys;
    for (const Line &line : lines) {
        if (line.kind == Line::kSection && sections.size() < 4)
            sections.push_back(line.name);
        if (line.kind == Line::kPair && keys.size() < 6)
            keys.push_back(line.name);
    }
    for (const std::string &section : sections) {
        for (const std::string &key : keys)
            Ask(lines, ChangeCase(section, mask), ChangeCase(key, (uint8_t)~mask), cbBuf);
        Ask(lines, section, "kz-no-such-key", cbBuf);
    }
    Ask(lines, "kz-no-such-section", keys.empty() ? "k" : keys[0], cbBuf);
    return 0;
}
