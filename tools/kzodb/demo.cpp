/*
** demo.cpp: kzodb demo, a short tour of the driver on an SQLite database
** of its own.
**
** The demo folder gets odbcinst.ini (the SQLite3 ODBC driver found on this
** machine) and odbc.ini (the data source kzodb_demo), which unixODBC reads
** through ODBCSYSINI and ODBCINI; the database file is made afresh on every
** run, so a second run finds the same state as the first. Each step names
** the exports it goes through. The memo step sends a picture in through a
** placeholder and reads it back through OD_GetLongData; the demo fails
** unless the bytes come back unchanged.
*/
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands.h"

namespace kzodb {

namespace {

const char kDsn[] = "kzodb_demo";

/* The ELF machine of a file, or -1: a machine with several architectures
   installed (i386 beside amd64) has several drivers, and only one of them
   loads into this process. */
int ElfMachine(const char *path)
{
    unsigned char head[20];
    FILE *f = fopen(path, "rb");
    if (f == nullptr)
        return -1;
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (n != sizeof head || memcmp(head,
                                   "\x7f"
                                   "ELF",
                                   4) != 0)
        return -1;
    return head[18] | (head[19] << 8);
}

/* The SQLite3 ODBC driver: KZODB_SQLITE_DRIVER, or the usual folders. */
std::string FindSqliteDriver()
{
    const int self = ElfMachine("/proc/self/exe");
    if (const char *p = getenv("KZODB_SQLITE_DRIVER"))
        if (access(p, R_OK) == 0)
            return p;
    const char *const patterns[] = {"/usr/lib/*/odbc/libsqlite3odbc.so",
                                    "/usr/lib/odbc/libsqlite3odbc.so",
                                    "/usr/lib64/libsqlite3odbc.so",
                                    "/usr/lib/*/libsqlite3odbc.so",
                                    "/usr/local/lib/libsqlite3odbc.so"};
    for (const char *pattern : patterns) {
        glob_t g;
        if (glob(pattern, 0, nullptr, &g) == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i) {
                if (ElfMachine(g.gl_pathv[i]) == self) {
                    std::string path = g.gl_pathv[i];
                    globfree(&g);
                    return path;
                }
            }
        }
        globfree(&g);
    }
    throw Failure("the SQLite3 ODBC driver (libsqlite3odbc.so) is not installed; on Debian: "
                  "apt-get install libsqliteodbc (or set KZODB_SQLITE_DRIVER)");
}

uint32_t Crc32(const std::string &bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBe32(std::string &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)((v >> shift) & 0xFF);
}

void PngChunk(std::string &png, const char *type, const std::string &data)
{
    PutBe32(png, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    PutBe32(png, Crc32(body));
}

/* A 96 x 64 colour gradient as a PNG with one stored (uncompressed) deflate
   block: over 18 KB, so the memo goes to the driver in several 4096-byte
   chunks and comes back in more than one read of OD_GetLongData. */
std::string MakePicture()
{
    const uint32_t w = 96, h = 64;
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0'; /* filter: none */
        for (uint32_t x = 0; x < w; ++x) {
            raw += (char)(x * 255 / (w - 1));
            raw += (char)(y * 255 / (h - 1));
            raw += (char)(((x / 8 + y / 8) % 2) ? 0xC0 : 0x40);
        }
    }
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string z = "\x78\x01";
    z += '\x01'; /* final block, stored */
    uint16_t len = (uint16_t)raw.size(), nlen = (uint16_t)~len;
    z += (char)(len & 0xFF);
    z += (char)(len >> 8);
    z += (char)(nlen & 0xFF);
    z += (char)(nlen >> 8);
    z += raw;
    PutBe32(z, (b << 16) | a);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    PutBe32(ihdr, w);
    PutBe32(ihdr, h);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); /* 8-bit RGB */
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "IDAT", z);
    PngChunk(png, "IEND", "");
    return png;
}

void Step(int n, const char *title, const char *exports)
{
    printf("\n== %d. %s (%s)\n", n, title, exports);
    fflush(stdout);
}

void Run(Session &s, const std::string &sql, const std::vector<Memo> &memos = {})
{
    Statement stmt(s, Execute(s, sql, memos));
}

long CountOrders(Session &s)
{
    Statement stmt(s, Execute(s, "SELECT COUNT(*) FROM orders", {}));
    short bError = 0;
    char line[32768] = "";
    if (s.x().OD_Fetch(s.ctx(), stmt.get(), &bError) != SQL_SUCCESS || bError)
        throw Failure("counting the orders returned no row");
    s.x().OD_ValLineComplete(s.ctx(), stmt.get(), "\t", line, &bError, 1);
    return strtol(line, nullptr, 10);
}

} // namespace

int RunDemo(const std::string &library, const std::string &dirArg)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dirArg, ec);
    if (ec)
        throw Failure("cannot make the folder " + dirArg + ": " + ec.message());
    std::string dir = fs::absolute(dirArg).lexically_normal().string();
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::string driver = FindSqliteDriver();
    std::string db = dir + "/demo.db";
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(db + suffix, ec);

    WriteFileBytes(dir + "/odbcinst.ini",
                   "[kzodb demo SQLite3]\nDescription = SQLite3 ODBC driver\nDriver = " +
                       driver + "\n");
    WriteFileBytes(dir + "/odbc.ini", std::string("[") + kDsn +
                                          "]\nDescription = the kzodb demo database\n"
                                          "Driver = kzodb demo SQLite3\nDatabase = " +
                                          db + "\n");
    /* unixODBC reads these once, when the driver loads it. */
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    setenv("KZODB_WINDIR", dir.c_str(), 1);

    printf("kzodb demo in %s\n  driver library: %s\n  SQLite3 ODBC driver: %s\n", dir.c_str(),
           library.c_str(), driver.c_str());
    Session s(library);

    Step(1, "Data sources the Driver Manager knows", "OD_pszListeBase");
    PrintSources(s, "\n", stdout);

    Step(2, "Connecting to kzodb_demo", "OD_ConnecteODBC");
    ConnectOptions conn;
    conn.dsn = kDsn;
    s.Connect(conn, "");
    printf("connected\n");

    Step(3, "A small database with dates", "OD_ExecDirect, OD_LibRequete");
    Run(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer VARCHAR(40) NOT NULL, "
           "ordered DATE, shipped TIMESTAMP, note VARCHAR(80))");
    Run(s, "INSERT INTO orders VALUES (1, 'Ann Dupont', '2026-03-14', '2026-03-15 09:30:00', "
           "'two boxes')");
    Run(s, "INSERT INTO orders VALUES (2, 'Bob Martin', '2026-04-01', NULL, 'waiting')");
    Run(s,
        "INSERT INTO orders VALUES (3, 'Chloe Bernard', '2026-04-02', '2026-04-03 17:05:00', "
        "NULL)");
    Run(s, "CREATE TABLE picture (id INTEGER PRIMARY KEY, title VARCHAR(40), image BLOB)");
    printf("tables orders (3 rows) and picture made\n");

    Step(4, "Tables, long form", "OD_pszListeTable");
    PrintTables(s, true, false, stdout);

    Step(5, "Columns of orders, detailed", "OD_GetColonnes");
    PrintColumns(s, "orders", true, true, stdout);

    Step(6, "Data types", "OD_pszTypeBase");
    PrintTypes(s, stdout);

    Step(7, "A query with compact dates",
         "OD_ExecDirect, OD_NumResultCols, OD_DescribeCol, OD_Fetch, OD_ValLineComplete");
    {
        Statement stmt(s, Execute(s,
                                  "SELECT id, customer, ordered, shipped, note FROM orders "
                                  "ORDER BY id",
                                  {}));
        PrintResult(s, stmt.get(), Format::Table, true, stdout);
    }

    Step(8, "A memo in through a placeholder and back",
         "OD_KZMS_Alloc, OD_KZMS_Scan, OD_KZMS_GetMemoInfo, OD_ExecDirect, OD_GetLongData");
    std::string picture = MakePicture();
    std::string pictureIn = dir + "/picture.png", pictureOut = dir + "/picture-back.png";
    WriteFileBytes(pictureIn, picture);
    const std::string insert = "INSERT INTO picture (id, title, image) VALUES "
                               "(1, 'a gradient', {KZMemoBinaire('image', 'Champ')})";
    printf("%s\n", insert.c_str());
    PrintPlaceholders(s, insert, stdout);
    Run(s, insert, {ReadFileBytes(pictureIn)});
    std::string back;
    {
        Statement stmt(s, Execute(s, "SELECT image FROM picture WHERE id = 1", {}));
        short bError = 0;
        SQLRETURN rc = s.x().OD_Fetch(s.ctx(), stmt.get(), &bError);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            s.Fail("fetching the picture", rc, stmt.get());
        OD_HMEMO hMemo = nullptr;
        rc = s.x().OD_GetLongData(s.ctx(), stmt.get(), 1, &hMemo);
        if (!s.TakeMemo(hMemo, &back))
            throw Failure("the picture came back as NULL (code " + std::to_string(rc) + ")");
    }
    WriteFileBytes(pictureOut, back);
    bool bSame = back == picture;
    printf("memo check: %zu bytes in (%s), %zu bytes out (%s): %s\n", picture.size(),
           pictureIn.c_str(), back.size(), pictureOut.c_str(),
           bSame ? "identical" : "DIFFERENT");
    if (!bSame)
        throw Failure("the memo check failed: the picture did not come back unchanged");

    Step(9, "A rolled-back transaction", "OD_Transaction");
    Transaction(s, OD_TRANS_BEGIN);
    Run(s, "INSERT INTO orders VALUES (4, 'Dan Roux', '2026-05-01', NULL, 'never kept')");
    long nInside = CountOrders(s);
    Transaction(s, OD_TRANS_ROLLBACK);
    long nAfter = CountOrders(s);
    printf("orders inside the transaction: %ld; after the rollback: %ld\n", nInside, nAfter);
    if (nInside != 4 || nAfter != 3)
        throw Failure("the rollback did not undo the insert");

    Step(10, "Disconnecting and unloading", "OD_Disconnect, OD_bDechargeODBC, KZ4ExitInstance");
    /* The command as it can be pasted: kzodb by its own path, which need
       not be on the search path. */
    std::string self = ExecutablePath();
    printf("done; try: ODBCSYSINI=%s ODBCINI=%s/odbc.ini %s shell -d %s\n", dir.c_str(),
           dir.c_str(), self.empty() ? "kzodb" : self.c_str(), kDsn);
    fflush(stdout);
    return 0;
}

} // namespace kzodb
