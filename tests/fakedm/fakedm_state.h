/*
** fakedm_state.h: the inner state of the scripted Driver Manager, shared by
** the control interface (fakedm_state.cpp) and the entry points
** (fakedm_odbc.cpp). Nothing here is exported.
**
** Handles are not addresses: a handle is the number 0x5A000000 (on a
** 64-bit build 0x5A5A00005A000000) with the kind in bits 20 to 23 and the
** serial number (from 1) below, so the kind and the printed name follow
** from the value itself, a driver that dereferences a handle faults at
** once, and a 64-bit handle cut to 32 bits is refused.
*/
#ifndef FAKEDM_STATE_H
#define FAKEDM_STATE_H

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kztest {

enum Kind { KIND_ENV = 1, KIND_DBC = 2, KIND_STMT = 3 };

struct Value {
    bool isNull = true;
    bool noTotal = false; /* report SQL_NO_TOTAL while the rest does not fit */
    std::string data;
};

struct Column {
    std::string name;
    int sqlType = SQL_VARCHAR;
    SQLLEN displaySize = 255;
};

struct Result {
    std::vector<Column> cols;
    std::vector<std::vector<Value>> rows;
};

struct BoundCol {
    SQLSMALLINT cType;
    SQLPOINTER target;
    SQLLEN bufLen;
    SQLLEN *ind;
};

struct Param {
    SQLSMALLINT ioType;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN colSize;
    SQLSMALLINT scale;
    SQLPOINTER value;
    SQLLEN bufLen;
    SQLLEN *ind; /* read at execution time, so it must still be valid */
};

/* What SQLPutData delivered for one parameter. */
struct ParamData {
    SQLLEN length = -2; /* -2 nothing sent, -1 NULL, else bytes */
    std::string bytes;
    int puts = 0;
};

struct Env {
    bool live = true;
};

struct Dbc {
    bool live = true;
    uintptr_t env = 0;
    bool connected = false;
};

struct Stmt {
    bool live = true;
    uintptr_t dbc = 0;
    bool hasResult = false;
    Result result;
    long row = -1;                 /* -1 before the first fetch */
    std::vector<size_t> delivered; /* SQLGetData progress per column */
    std::vector<bool> done;        /* whole value delivered */
    std::map<int, BoundCol> bound;
    std::map<int, Param> params;
    bool needData = false;      /* between SQL_NEED_DATA and the end */
    std::vector<int> daeParams; /* data-at-execution, ascending */
    size_t daeNext = 0;
    int curParam = 0; /* the parameter SQLPutData feeds */
};

struct Diag {
    std::string sqlstate;
    int native;
    std::string message;
};

struct DataSource {
    std::string name;
    std::string description;
};

struct State {
    std::vector<std::string> log;
    std::map<std::string, std::deque<int>> scripts;
    std::deque<Diag> diags;
    std::map<int, std::string> info;
    std::vector<DataSource> dataSources;
    size_t dataSourcePos = 0;   /* next one SQL_FETCH_NEXT gives */
    std::deque<Result> results; /* queued; the back one is being built */
    std::vector<Env> envs;      /* index = serial number - 1 */
    std::vector<Dbc> dbcs;
    std::vector<Stmt> stmts;
    std::map<int, ParamData> paramData;
    bool reuseFreedStmts = false; /* FakeDM_ReuseFreedStmts */
};

State &S();

uintptr_t MakeHandle(Kind kind, size_t serial);
/* The live object behind a handle of that kind, or null. */
Env *FindEnv(const void *h);
Dbc *FindDbc(const void *h);
Stmt *FindStmt(const void *h);

/* Misuse of the control interface: message on stderr, then abort. */
[[noreturn]] void Misuse(const char *fmt, ...);

/* One log line under construction; Commit appends it. */
class CallLine {
public:
    explicit CallLine(const char *fn);
    CallLine &Handle(const void *h);
    CallLine &Ptr(const void *p);
    /* An input text with its length argument, which is printed after it. */
    CallLine &Text(const SQLCHAR *s, long long len);
    CallLine &Int(long long v);
    CallLine &UInt(unsigned long long v);
    void Commit();

private:
    void Sep();
    std::string line_;
    bool first_ = true;
};

/* The next scripted code of fn, FAKEDM_NATURAL when none is queued. */
int PopScript(const char *fn);
/* True when the scripted code skips the natural behaviour. */
bool Skips(int scripted);
/* The call's answer: the scripted code, or the natural one. */
SQLRETURN Answer(int scripted, SQLRETURN natural);

} // namespace kztest

#endif /* FAKEDM_STATE_H */
