/*
** c_api_test.c: a host written in plain C against kz553odb.h.
**
** It names every export with the exact type a C host would use (the
** compiler rejects a mismatch under -Werror) and checks that no two names
** lead to one function, fills every host record,
** checks the constants and the record layout at run time, and calls the
** exports that need no Driver Manager.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kz553odb.h"

/* Checks the public header from plain C in two stages. While compiling, typed pointers pin the
   signature of 28 exports; while running, main compares the addresses in one table and the sizes,
   offsets and constants in another, then calls a few exports with a null context and runs a
   placeholder through scan, query and replace. Mismatches go to stderr and add to one shared
   counter, and the run carries on, so a single run reports as many as it can. KZ4InitInstance
   comes before the other calls and KZ4ExitInstance after them. */
typedef void (*any_fn)(void);

/* Rows are only compared and printed. Calling through fn would need a cast back to the export's
   real type first. */
struct export_row {
    const char *name;
    any_fn fn;
};

/* Each initialiser converts the export to the pointer type written here;
   a signature that differs is an incompatible-pointer error. */
#define HOST_EXPORT(name, ret, args) static ret(KZODB_CALL *const p_##name) args = name;
/* Expands to static short (KZODB_CALL *const p_KZ4InitInstance)(int, void *) = KZ4InitInstance;
   with the semicolon coming from the macro, which is why these lines carry none. */
HOST_EXPORT(KZ4InitInstance, short, (int, void *))
HOST_EXPORT(KZ4ExitInstance, short, (void))
HOST_EXPORT(OD_bChargeODBC, OD_BOOL, (OD_CONTEXT **, int *))
HOST_EXPORT(OD_bDechargeODBC, OD_BOOL, (OD_CONTEXT **))
HOST_EXPORT(OD_GetEnv, SQLHENV, (OD_CONTEXT *))
HOST_EXPORT(OD_ConnecteODBC, SQLRETURN, (OD_CONTEXT *, const OD_CONNECT_PARAMS *, SQLHDBC *))
HOST_EXPORT(OD_Disconnect, SQLRETURN, (OD_CONTEXT *, SQLHDBC))
HOST_EXPORT(OD_bInfoGene, OD_BOOL, (OD_CONTEXT *, SQLHDBC, SQLHSTMT, char *, char *))
HOST_EXPORT(OD_Transaction, SQLRETURN, (OD_CONTEXT *, SQLHDBC, short))
HOST_EXPORT(OD_ExecDirect, SQLRETURN,
            (OD_CONTEXT *, SQLHDBC, SQLHSTMT *, char *, const OD_MEMOPARAMS *))
HOST_EXPORT(OD_ExecDirectLock, SQLRETURN,
            (OD_CONTEXT *, SQLHDBC, SQLHSTMT *, const char *, short))
HOST_EXPORT(OD_NumResultCols, SQLRETURN, (OD_CONTEXT *, SQLHSTMT, SQLSMALLINT *))
HOST_EXPORT(OD_DescribeCol, SQLRETURN,
            (OD_CONTEXT *, SQLHSTMT, SQLUSMALLINT, char *, SQLSMALLINT, SQLSMALLINT *))
HOST_EXPORT(OD_ColAttributes, SQLRETURN, (OD_CONTEXT *, SQLHSTMT, SQLUSMALLINT, int *))
HOST_EXPORT(OD_Fetch, SQLRETURN, (OD_CONTEXT *, SQLHSTMT, short *))
HOST_EXPORT(OD_LibRequete, SQLRETURN, (OD_CONTEXT *, SQLHSTMT))
HOST_EXPORT(OD_GetData, SQLRETURN, (OD_CONTEXT *, SQLHSTMT, SQLUSMALLINT, char *, SQLSMALLINT))
HOST_EXPORT(OD_ValLineComplete, SQLRETURN,
            (OD_CONTEXT *, SQLHSTMT, const char *, char *, short *, short))
HOST_EXPORT(OD_GetLongData, SQLRETURN, (OD_CONTEXT *, SQLHSTMT, SQLUSMALLINT, OD_HMEMO *))
HOST_EXPORT(OD_KZMS_Alloc, KZMS *, (void))
HOST_EXPORT(OD_KZMS_Free, void, (KZMS *))
HOST_EXPORT(OD_KZMS_Scan, int, (KZMS *, const char *))
HOST_EXPORT(OD_KZMS_GetMemoInfo, int, (KZMS *, int, char *, int, int *))
HOST_EXPORT(OD_KZMS_ReplaceMemo, int, (KZMS *, char *, int, const char *, int))
HOST_EXPORT(OD_pszListeBase, char *, (OD_CONTEXT *, const char *))
HOST_EXPORT(OD_pszListeTable, char *, (OD_CONTEXT *, SQLHDBC, short, short))
HOST_EXPORT(OD_GetColonnes, SQLRETURN, (OD_CONTEXT *, SQLHDBC, char *, short, char **, short))
HOST_EXPORT(OD_pszTypeBase, char *, (OD_CONTEXT *, SQLHDBC))
#undef HOST_EXPORT

/* clang-format off */
#define ROW(name) { #name, (any_fn)p_##name }
/* clang-format on */
static const struct export_row exports[] = {
    ROW(KZ4InitInstance),  ROW(KZ4ExitInstance),     ROW(OD_bChargeODBC),
    ROW(OD_bDechargeODBC), ROW(OD_GetEnv),           ROW(OD_ConnecteODBC),
    ROW(OD_Disconnect),    ROW(OD_bInfoGene),        ROW(OD_Transaction),
    ROW(OD_ExecDirect),    ROW(OD_ExecDirectLock),   ROW(OD_NumResultCols),
    ROW(OD_DescribeCol),   ROW(OD_ColAttributes),    ROW(OD_Fetch),
    ROW(OD_LibRequete),    ROW(OD_GetData),          ROW(OD_ValLineComplete),
    ROW(OD_GetLongData),   ROW(OD_KZMS_Alloc),       ROW(OD_KZMS_Free),
    ROW(OD_KZMS_Scan),     ROW(OD_KZMS_GetMemoInfo), ROW(OD_KZMS_ReplaceMemo),
    ROW(OD_pszListeBase),  ROW(OD_pszListeTable),    ROW(OD_GetColonnes),
    ROW(OD_pszTypeBase),
};
#undef ROW
/* Nine lines of three rows and one of a single row make 28. A new export needs a HOST_EXPORT line,
   a ROW and a higher number here; this assertion counts the rows only, so it does not notice a
   HOST_EXPORT line without its ROW. */
_Static_assert(sizeof exports / sizeof exports[0] == 28, "one row per export");

/* Sizes, offsets and constants are all widened to long, so one loop and one %ld format serve every
   row. */
struct number_row {
    const char *name;
    long actual;
    long expected;
};

/* clang-format off */
#define LAYOUT(rec, field, off) { #rec "." #field, (long)offsetof(rec, field), off }
/* The neighbouring string literals join: SIZE(OD_BOOL, 4) gives the name "sizeof OD_BOOL", the
   measured size and the expected 4. */
#define SIZE(rec, size)         { "sizeof " #rec, (long)sizeof(rec), size }
/* The # operator takes the argument as written, so the row keeps the constant's name even where
   that name is itself a macro. */
#define HOST_CONST(name, value) { #name, (long)(name), value }
/* clang-format on */
static const struct number_row numbers[] = {
    SIZE(OD_CONNECT_PARAMS, 408),
    LAYOUT(OD_CONNECT_PARAMS, szDataSource, 0),
    LAYOUT(OD_CONNECT_PARAMS, szUser, 101),
    LAYOUT(OD_CONNECT_PARAMS, szPassword, 202),
    LAYOUT(OD_CONNECT_PARAMS, szDatabase, 303),
    LAYOUT(OD_CONNECT_PARAMS, wPlainConnect, 404),
    LAYOUT(OD_CONNECT_PARAMS, nConnectKind, 406),
    LAYOUT(OD_MEMOVALUE, dwLength, 0),
    LAYOUT(OD_MEMOVALUE, abData, 4),
    LAYOUT(OD_MEMOPARAMS, nCount, 0),
    LAYOUT(OD_MEMOPARAMS, apMemo, 2),
    SIZE(OD_MEMOPARAMS, (long)(2 + sizeof(void *))),
    SIZE(OD_MEMOHEADER, 334),
    LAYOUT(OD_MEMOHEADER, achTag, 0),
    LAYOUT(OD_MEMOHEADER, wHeaderLen, 3),
    LAYOUT(OD_MEMOHEADER, bFlag1, 5),
    LAYOUT(OD_MEMOHEADER, bFlag2, 6),
    LAYOUT(OD_MEMOHEADER, wType, 7),
    LAYOUT(OD_MEMOHEADER, szText, 9),
    LAYOUT(OD_MEMOHEADER, awGroupA, 42),
    LAYOUT(OD_MEMOHEADER, wGroupB, 48),
    LAYOUT(OD_MEMOHEADER, abGroupB, 50),
    LAYOUT(OD_MEMOHEADER, lDataLen, 52),
    LAYOUT(OD_MEMOHEADER, bPathLen, 56),
    LAYOUT(OD_MEMOHEADER, abGroupC, 57),
    LAYOUT(OD_MEMOHEADER, szPath, 73),
    SIZE(OD_BOOL, 4),
    SIZE(SQLRETURN, 2),
    HOST_CONST(OD_SERVER_OTHER, 0),
    HOST_CONST(OD_SERVER_ACCESS, 1),
    HOST_CONST(OD_SERVER_ORACLE, 2),
    HOST_CONST(OD_SERVER_SQLSERVER, 3),
    HOST_CONST(OD_TRANS_BEGIN, 1),
    HOST_CONST(OD_TRANS_COMMIT, 2),
    HOST_CONST(OD_TRANS_ROLLBACK, 3),
    HOST_CONST(KZMS_BINARY_FILE, 0),
    HOST_CONST(KZMS_BINARY_FIELD, 1),
    HOST_CONST(KZMS_TEXT_FILE, 2),
    HOST_CONST(KZMS_TEXT_FIELD, 3),
    HOST_CONST(KZMS_MAX_ITEMS, 256),
};
#undef LAYOUT
#undef SIZE
#undef HOST_CONST

/* Raised by CHECK and by both table loops, never reset; main turns it into the exit status. */
static int failures = 0;

/* Evaluates the condition once, so a call with side effects may stand inside it. A failure does
   not leave the function: code that cannot go on after one needs its own test and return. The
   do/while makes the macro a single statement. */
#define CHECK(cond) \
    do { \
        if (!(cond)) { \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++; \
        } \
    } while (0)

/* The records a host fills, handed to exports that refuse a null context:
   nothing of them is read and no out-parameter is written. */
static void check_records_at_the_door(void)
{
    OD_CONNECT_PARAMS params;
    /* Not a real handle, just a recognisable non-null value. If the refused call wrote to its
       out-parameter, the comparison after it would show the change; hstmt works the same way. */
    SQLHDBC hdbc = (SQLHDBC)&params;
    SQLHSTMT hstmt = (SQLHSTMT)&hdbc;
    static const unsigned char photo[3] = {0xFF, 0xD8, 0xFF};
    OD_MEMOVALUE *memo;
    OD_MEMOPARAMS *memoParams;
    const OD_MEMOVALUE *entry;
    /* An array, not a pointer to a literal, because the export takes a writable char *. */
    char sql[] = "INSERT INTO T (ID, PHOTO) VALUES (1, {KZMemoBinaire('PHOTO','Champ')})";
    OD_MEMOHEADER header;

    memset(&params, 0, sizeof params);
    strcpy(params.szDataSource, "kzsqlite");
    params.wPlainConnect = 0;
    params.nConnectKind = 4;
    CHECK(OD_ConnecteODBC(NULL, &params, &hdbc) == SQL_ERROR);
    CHECK(hdbc == (SQLHDBC)&params);

    /* The record has a variable length: 4 bytes up to abData plus 3 of photo, 7 in all. dwLength
       counts the data alone, so it is 3. */
    memo = malloc(offsetof(OD_MEMOVALUE, abData) + sizeof photo);
    memoParams = malloc(sizeof *memoParams);
    CHECK(memo != NULL && memoParams != NULL);
    /* free accepts NULL, so this also covers the case where just one allocation failed. */
    if (memo == NULL || memoParams == NULL) {
        free(memo);
        free(memoParams);
        return;
    }
    memo->dwLength = sizeof photo;
    memcpy(memo->abData, photo, sizeof photo);
    memoParams->nCount = 1;
    entry = memo;
    /* apMemo starts at offset 2, where a pointer is not aligned, so its bytes are copied in
       instead of being assigned through a pointer to the field. */
    memcpy((char *)memoParams + offsetof(OD_MEMOPARAMS, apMemo), &entry, sizeof entry);
    CHECK(OD_ExecDirect(NULL, hdbc, &hstmt, sql, memoParams) == SQL_ERROR);
    CHECK(hstmt == (SQLHSTMT)&hdbc);
    /* The refusal must come before any rewriting of the statement: the placeholder is still there
       in full. */
    CHECK(strstr(sql, "{KZMemoBinaire('PHOTO','Champ')}") != NULL);
    free(memo);
    free(memoParams);

    memset(&header, 0, sizeof header);
    /* Three bytes without a terminating zero, since wHeaderLen begins at offset 3. */
    memcpy(header.achTag, "BI5", 3);
    header.wHeaderLen = 74;
    /* 74 is 0x4a, stored low byte first right behind the tag. This pins both the packing and the
       byte order. */
    CHECK(memcmp(&header, "BI5\x4a\x00", 5) == 0);
}

/* The placeholder scanner is the host's too, from C. */
static void check_placeholders(void)
{
    /* The statement is edited in place, so the array size, not the text length, is what
       ReplaceMemo receives as its limit. */
    char sql[128] = "INSERT INTO T (ID, NOTE) VALUES (1, {KZMemoBinaire('NOTE','ChampTexte')})";
    char name[16] = "";
    /* -1 is none of the KZMS_ kinds 0 to 3, so the later comparison also proves that the export
       wrote the value. */
    int kind = -1;
    KZMS *list = OD_KZMS_Alloc();

    CHECK(list != NULL);
    if (list == NULL)
        return;
    CHECK(OD_KZMS_Scan(list, sql) == 1);
    CHECK(OD_KZMS_GetMemoInfo(list, 0, name, (int)sizeof name, &kind) == 1);
    CHECK(strcmp(name, "NOTE") == 0);
    CHECK(kind == KZMS_TEXT_FIELD);
    /* Item 0 refers to the preceding scan of this same text, so the scan has to come first. The 36
       characters from brace to brace shrink to a single question mark. */
    CHECK(OD_KZMS_ReplaceMemo(list, sql, 0, "?", (int)sizeof sql) == 1);
    CHECK(strcmp(sql, "INSERT INTO T (ID, NOTE) VALUES (1, ?)") == 0);
    OD_KZMS_Free(list);
}

int main(void)
{
    size_t i, j;
    OD_CONTEXT *ctx = NULL;
    /* Only its address matters: a non-null instance pointer that stays valid for the whole run. */
    static int hostInstance;

    /* Two names bound to one function would be a slip in the exports. */
    for (i = 0; i < sizeof exports / sizeof exports[0]; i++) {
        /* Starting at i + 1 visits each pair once and never compares a row with itself: 28 * 27 /
           2 = 378 comparisons. */
        for (j = i + 1; j < sizeof exports / sizeof exports[0]; j++) {
            if (exports[i].fn == exports[j].fn) {
                fprintf(stderr, "exports %s and %s are one function\n", exports[i].name,
                        exports[j].name);
                failures++;
            }
        }
    }

    for (i = 0; i < sizeof numbers / sizeof numbers[0]; i++) {
        if (numbers[i].actual != numbers[i].expected) {
            fprintf(stderr, "%s is %ld, expected %ld\n", numbers[i].name, numbers[i].actual,
                    numbers[i].expected);
            failures++;
        }
    }

    CHECK(KZ4InitInstance(0, &hostInstance) == 1);
    CHECK(OD_GetEnv(NULL) == NULL);
    /* The pointer passed is valid but the context it points to is NULL, and the expected answer is
       0. */
    CHECK(OD_bDechargeODBC(&ctx) == 0);
    CHECK(OD_pszListeBase(NULL, "\n") == NULL);
    check_records_at_the_door();
    check_placeholders();
    CHECK(KZ4ExitInstance() == 1);

    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    /* Reached only with no failures. The counts come from the tables themselves, cast from size_t
       to match %u. */
    printf("c_api_test: %u exports, %u layout and constant rows checked\n",
           (unsigned)(sizeof exports / sizeof exports[0]),
           (unsigned)(sizeof numbers / sizeof numbers[0]));
    return 0;
}
