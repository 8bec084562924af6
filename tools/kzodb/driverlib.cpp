/*
** driverlib.cpp: loading the driver by path, the export table, the session
** and the release of every block the driver hands out.
*/
#include "driverlib.h"

#include "driver/codename.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

#ifndef KZODB_LIBDIR_REL
// Relative to the folder of the executable, not to the current directory; a build can define
// another value for a different install layout.
#define KZODB_LIBDIR_REL "../lib"
#endif

namespace kzodb {

namespace {

const char kLibraryName[] = "libkz553odb.so";

// The one copy of the secret that SetSecret fills and Redact reads. As a static inside the
// function it is constructed at first use, whatever order the program's other statics are set up
// in.
std::string &Secret()
{
    static std::string s;
    return s;
}

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is held back for the one added
    // below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    buf[n] = '\0';
    char *slash = strrchr(buf, '/');
    if (slash == nullptr)
        return "";
    *slash = '\0';
    return buf;
}

// OD_CodeName gives null for a code it has no name for; the fallback text keeps Fail from
// appending a null pointer to a string.
const char *RetcodeName(SQLRETURN rc)
{
    const char *pszName = OD_CodeName(rc);
    return pszName != nullptr ? pszName : "unknown code";
}

/* Copies a text into a fixed field of the connection record, which keeps
   its terminator: at most cbField - 1 characters. */
void CopyField(char *field, size_t cbField, const std::string &value, const char *what)
{
    // A field of 6 bytes takes 5 characters: a value of 6 is refused here rather than cut short,
    // and the copy below brings its terminator along.
    if (value.size() >= cbField)
        throw Failure(std::string(what) + " is longer than " + std::to_string(cbField - 1) +
                      " characters");
    memcpy(field, value.c_str(), value.size() + 1);
}

// Builds a little-endian number from its top byte down, whatever the alignment of p. For the bytes
// 34 12 (hex) and width 2, v becomes 0x12 and then 0x1234. The width may not exceed the size of
// unsigned.
unsigned ReadLe(const unsigned char *p, int width)
{
    unsigned v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// Gives an empty string when the link cannot be read, so callers need a fallback; the demo then
// prints the plain command name.
std::string ExecutablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    buf[n] = '\0';
    return buf;
}

std::string DefaultLibraryPath()
{
    std::string dir = ExecutableDir();
    if (!dir.empty()) {
        // Tried in order, the library folder before the executable's own. For /opt/k/bin/kzodb the
        // first path is /opt/k/bin/../lib/libkz553odb.so with the default setting.
        const std::string candidates[] = {dir + "/" KZODB_LIBDIR_REL "/" + kLibraryName,
                                          dir + "/" + kLibraryName};
        for (const std::string &path : candidates)
            if (access(path.c_str(), R_OK) == 0)
                return path;
    }
    // A name without a slash makes dlopen search the system's usual library folders.
    return kLibraryName;
}

void SetSecret(const std::string &secret)
{
    Secret() = secret;
}

// Works only on the secret last given to SetSecret, so that call has to come before any failure
// whose text could hold the password.
std::string Redact(std::string text)
{
    const std::string &secret = Secret();
    // An empty secret would be found at every position, and the loop below would insert asterisks
    // without end.
    if (secret.empty())
        return text;
    // The search resumes after the three asterisks just written, so a secret made of asterisks
    // cannot match its own replacement. With the secret "ab", "xabyab" becomes "x***yab", and the
    // search from 4 finds the second one at 5.
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + 3))
        text.replace(pos, secret.size(), "***");
    return text;
}

std::string ReadPassword(const std::string &user, const std::string &dsn)
{
    // The variable wins as soon as it is set, even to an empty value, and then nothing is asked.
    if (const char *env = getenv("KZODB_PASSWORD"))
        return env;
    if (user.empty() || !isatty(STDIN_FILENO))
        return "";
    // Prompt and answer go through the controlling terminal, so redirected standard output does
    // not receive the prompt.
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "";
    /* Echo goes off before the prompt shows: whatever is typed once it
       can be seen is never echoed, and nothing typed is thrown away. */
    struct termios saved, quiet;
    bool bQuiet = tcgetattr(fd, &saved) == 0;
    if (bQuiet) {
        quiet = saved;
        quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
        // Line mode leaves the erase keys to the terminal, so the read loop sees only the finished
        // line.
        quiet.c_lflag |= ICANON;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string prompt = "Password for " + user + " at " + dsn + ": ";
    if (write(fd, prompt.data(), prompt.size()) < 0) {
        if (bQuiet)
            tcsetattr(fd, TCSADRAIN, &saved);
        close(fd);
        return "";
    }
    std::string password;
    char c;
    // End of input or a read error also ends the loop, and what was read so far counts as the
    // password.
    while (read(fd, &c, 1) == 1 && c != '\n' && c != '\r')
        password += c;
    if (bQuiet)
        tcsetattr(fd, TCSADRAIN, &saved);
    // The Enter key was not echoed either, so the cursor still stands behind the prompt.
    if (write(fd, "\n", 1) < 0) {
        /* Only the line end of the prompt is lost. */
    }
    close(fd);
    return password;
}

// A constructor that throws gets no destructor call, so each failure after dlopen undoes by hand
// what was done before it. Without bDriverManager the exports are bound and the instance is
// started, but no context is made.
Session::Session(const std::string &libraryPath, bool bDriverManager) : m_path(libraryPath)
{
    m_hLib = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hLib == nullptr)
        throw Failure("cannot load the driver library " + libraryPath + ": " + dlerror());

    /* One table, one loop: each export by name into its slot. dlsym hands
       out an object pointer, which POSIX lets us copy into a function
       pointer. */
    struct Slot {
        const char *name;
        void *slot;
        size_t size;
    };
#define KZODB_SLOT(type, name, params, args) {#name, &m_x.name, sizeof m_x.name},
    const Slot slots[] = {KZODB_EXPORTS(KZODB_SLOT)};
#undef KZODB_SLOT
    for (const Slot &s : slots) {
        void *p = dlsym(m_hLib, s.name);
        if (p == nullptr) {
            dlclose(m_hLib);
            m_hLib = nullptr;
            throw Failure(libraryPath + " does not export " + s.name);
        }
        memcpy(s.slot, &p, s.size);
    }

    /* What the host registers; the driver stores the pointer only. */
    static const char s_szHost[] = "kzodb";
    m_x.KZ4InitInstance(0, const_cast<char *>(s_szHost));
    m_bInit = true;
    if (!bDriverManager)
        return;
    // On failure the steps are undone in reverse: the instance ends while the library is still
    // mapped, then the library is closed.
    int lError = 0;
    if (!m_x.OD_bChargeODBC(&m_pCtx, &lError)) {
        m_pCtx = nullptr;
        m_x.KZ4ExitInstance();
        dlclose(m_hLib);
        m_hLib = nullptr;
        throw Failure("the ODBC Driver Manager could not be loaded (error " +
                      std::to_string(lError) +
                      (lError == -1 ? ": an entry point is missing" : "") + ")");
    }
}

/* The library loads the Driver Manager by one of these names; the one
   that is loaded already is the one whose environment the library hands
   out (from the first connection on). RTLD_NOLOAD loads nothing new. */
void Session::FindDriverManager()
{
    if (m_hDm != nullptr || m_pCtx == nullptr || m_x.OD_GetEnv(m_pCtx) == SQL_NULL_HENV)
        return;
    std::vector<std::string> names;
    if (const char *chosen = getenv("KZODB_DRIVER_MANAGER"); chosen != nullptr && *chosen)
        names.push_back(chosen);
    names.insert(names.end(), {"libodbc.so.2", "libiodbc.so.2", "libodbc.so", "libiodbc.so"});
    for (const std::string &name : names) {
        m_hDm = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
        if (m_hDm != nullptr)
            break;
    }
    if (m_hDm == nullptr)
        return;
    m_more.SQLCancel = reinterpret_cast<decltype(m_more.SQLCancel)>(dlsym(m_hDm, "SQLCancel"));
    m_more.SQLRowCount =
        reinterpret_cast<decltype(m_more.SQLRowCount)>(dlsym(m_hDm, "SQLRowCount"));
    m_more.SQLGetInfo =
        reinterpret_cast<decltype(m_more.SQLGetInfo)>(dlsym(m_hDm, "SQLGetInfo"));
    m_more.SQLError = reinterpret_cast<decltype(m_more.SQLError)>(dlsym(m_hDm, "SQLError"));
}

bool Session::Cancel(SQLHSTMT hstmt) const
{
    if (m_more.SQLCancel == nullptr || hstmt == SQL_NULL_HSTMT)
        return false;
    SQLRETURN rc = m_more.SQLCancel(hstmt);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// A result of -1 means the count is unknown, which differs from 0, a statement that touched no
// row.
long Session::RowCount(SQLHSTMT hstmt) const
{
    SQLLEN n = -1;
    if (m_more.SQLRowCount == nullptr || hstmt == SQL_NULL_HSTMT)
        return -1;
    SQLRETURN rc = m_more.SQLRowCount(hstmt, &n);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? (long)n : -1;
}

// Looks for "sqlite" anywhere in the DBMS name, in either case; an unknown, empty name gives
// false.
bool Session::SizesUnbound() const
{
    return strcasestr(DbmsName().c_str(), "sqlite") != nullptr;
}

std::string Session::DbmsName() const
{
    // The first call settles the answer for the whole session, an empty one included, so it
    // belongs after Connect.
    if (m_bDbmsAsked)
        return m_dbms;
    m_bDbmsAsked = true;
    char name[256] = "";
    SQLSMALLINT cb = 0;
    if (m_more.SQLGetInfo == nullptr || m_hdbc == SQL_NULL_HDBC)
        return "";
    SQLRETURN rc = m_more.SQLGetInfo(m_hdbc, SQL_DBMS_NAME, name, sizeof name, &cb);
    name[sizeof name - 1] = '\0';
    m_dbms = rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? name : "";
    return m_dbms;
}

// The order matters: disconnecting needs the context, and every call through m_x needs the library
// mapped, so that is closed last. Each step tests its own member, because a session may never have
// connected or may have no context.
Session::~Session()
{
    if (m_hdbc != SQL_NULL_HDBC && m_pCtx != nullptr)
        m_x.OD_Disconnect(m_pCtx, m_hdbc);
    if (m_hDm != nullptr)
        dlclose(m_hDm);
    if (m_pCtx != nullptr)
        m_x.OD_bDechargeODBC(&m_pCtx);
    if (m_bInit)
        m_x.KZ4ExitInstance();
    if (m_hLib != nullptr)
        dlclose(m_hLib);
}

bool ConnectionLost(const Failure &f)
{
    for (const std::string &state : f.states)
        if (state == "08S01" || state == "08003" || state == "08007" || state == "57P01" ||
            state == "57P02" || state == "57P03")
            return true;
    return false;
}

void Session::Reconnect()
{
    if (m_hdbc != SQL_NULL_HDBC)
        m_x.OD_Disconnect(m_pCtx, m_hdbc);
    m_hdbc = SQL_NULL_HDBC;
    Connect(m_opts, m_password);
}

void Session::Connect(const ConnectOptions &opts, const std::string &password)
{
    m_opts = opts;
    m_password = password;
    OD_CONNECT_PARAMS params;
    memset(&params, 0, sizeof params);
    CopyField(params.szDataSource, sizeof params.szDataSource, opts.dsn,
              "the data source name");
    CopyField(params.szUser, sizeof params.szUser, opts.user, "the user name");
    CopyField(params.szPassword, sizeof params.szPassword, password, "the password");
    CopyField(params.szDatabase, sizeof params.szDatabase, opts.database, "the database name");
    params.wPlainConnect = opts.bPlain ? 1 : 0;
    params.nConnectKind = 4;
    SQLRETURN rc = m_x.OD_ConnecteODBC(m_pCtx, &params, &m_hdbc);
    /* The record is ours; the password leaves no copy in it. */
    volatile char *p = params.szPassword;
    for (size_t i = 0; i < sizeof params.szPassword; ++i)
        p[i] = 0;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        Fail("connecting to " + opts.dsn, rc);
    FindDriverManager();
}

std::vector<Diagnostic> Session::Diagnostics(SQLHSTMT hstmt)
{
    std::vector<Diagnostic> out;
    /* nLastRet stays as it was, so each call hands out the next record. */
    for (int i = 0; i < 16; ++i) {
        char szState[6] = "";
        char szMsg[512] = "";
        if (!m_x.OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg))
            break;
        szState[5] = '\0';
        szMsg[511] = '\0';
        if (strcmp(szState, "00000") == 0)
            break;
        out.push_back({szState, szMsg});
    }
    return out;
}

std::vector<Diagnostic> Session::InfoRecords(SQLHSTMT hstmt)
{
    std::vector<Diagnostic> out;
    if (m_more.SQLError == nullptr)
        return out;
    for (int i = 0; i < 16; ++i) {
        SQLCHAR szState[6] = "";
        SQLCHAR szMsg[1024] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT cb = 0;
        SQLRETURN rc = m_more.SQLError(SQL_NULL_HENV,
                                       hstmt == SQL_NULL_HSTMT ? m_hdbc : nullptr, hstmt,
                                       szState, &native, szMsg, sizeof szMsg, &cb);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        szState[5] = '\0';
        szMsg[sizeof szMsg - 1] = '\0';
        out.push_back({reinterpret_cast<char *>(szState), reinterpret_cast<char *>(szMsg)});
    }
    return out;
}

void Session::Fail(const std::string &what, SQLRETURN rc, SQLHSTMT hstmt)
{
    std::string text = what + " failed: code " + std::to_string(rc) + " (" + RetcodeName(rc) +
                       ")";
    std::vector<Diagnostic> diags = Diagnostics(hstmt);
    if (diags.empty())
        text += "\nSQLSTATE 00000: the driver reported no diagnostic";
    std::vector<std::string> states;
    for (const Diagnostic &d : diags) {
        text += "\nSQLSTATE " + d.state + ": " + d.message;
        states.push_back(d.state);
    }
    throw Failure(Redact(text), std::move(states));
}

void Session::ReleaseList(char *pszList)
{
    if (pszList == nullptr)
        return;
    // The driver hands out only the address of the text, so the handle needed for unlocking and
    // freeing is looked up from it.
    KZ_HGLOBAL h = KzGlobalHandle(pszList);
    if (h == nullptr)
        return;
    KzGlobalUnlock(h);
    if (KzGlobalFree(h) != nullptr)
        fprintf(stderr, "kzodb: a list block could not be freed (error %u)\n",
                (unsigned)KzGetLastError());
}

// Takes over the block and frees it on every path, also before throwing. False stands for SQL
// NULL, while a memo of zero bytes gives true with *pData empty.
bool Session::TakeMemo(OD_HMEMO hMemo, std::string *pData)
{
    pData->clear();
    if (hMemo == nullptr)
        return false;
    size_t cbBlock = KzGlobalSize(hMemo);
    const unsigned char *p = static_cast<const unsigned char *>(KzGlobalLock(hMemo));
    if (p == nullptr) {
        KzGlobalFree(hMemo);
        throw Failure("the memo block could not be locked");
    }
    // The size is tested first, so a block too short for the header is rejected before its
    // signature is read.
    bool bOk = cbBlock >= offsetof(OD_MEMOHEADER, bPathLen) && memcmp(p, "BI5", 3) == 0;
    size_t cbHeader = bOk ? ReadLe(p + offsetof(OD_MEMOHEADER, wHeaderLen), 2) : 0;
    size_t cbData = bOk ? ReadLe(p + offsetof(OD_MEMOHEADER, lDataLen), 4) : 0;
    // Comparing the header first keeps the subtraction from wrapping. In a block of 100 bytes with
    // a header of 40, 60 data bytes pass and 61 fail; a header of 120 fails before 100 - 120 is
    // computed.
    bOk = bOk && cbHeader <= cbBlock && cbData <= cbBlock - cbHeader;
    if (bOk)
        pData->assign(reinterpret_cast<const char *>(p) + cbHeader, cbData);
    // The data has been copied by now; p must not be used after this.
    KzGlobalUnlock(hMemo);
    KzGlobalFree(hMemo);
    if (!bOk)
        throw Failure("the memo block is not a BI5 block of its own size (" +
                      std::to_string(cbBlock) + " bytes)");
    return true;
}

// Turns CR LF into LF and keeps a lone CR: "a\r\nb" becomes "a\nb". Looking at p[1] stays inside
// the text, as behind the last character it meets the terminator. The list itself is not released
// here.
std::string ListToLines(const char *pszList)
{
    std::string out;
    if (pszList == nullptr)
        return out;
    for (const char *p = pszList; *p != '\0'; ++p) {
        if (p[0] == '\r' && p[1] == '\n')
            continue;
        out += *p;
    }
    return out;
}

bool StdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

bool StderrIsTerminal()
{
    return isatty(STDERR_FILENO) != 0;
}

} // namespace kzodb
