/*
** catalog.h: the data source, table, column and type lists, printed one
** row a line.
*/
#ifndef KZODB_TOOL_CATALOG_H
#define KZODB_TOOL_CATALOG_H

#include <stdio.h>

#include <string>
#include <vector>

#include "driverlib.h"

namespace kzodb {

void PrintSources(Session &s, const std::string &separator, FILE *out);
/* bUser leaves out the system schemas (information_schema, pg_catalog...). */
void PrintTables(Session &s, bool bLong, bool bViews, FILE *out, bool bUser = false);
/* A table name is matched literally unless bPattern; an unknown one is a
   failure. Without a table, each row starts with its table's name. */
void PrintColumns(Session &s, const std::string &table, bool bFormatted, bool bDetailed,
                  FILE *out, bool bPattern = false);
/* The table names of the data source, the system schemas left out. */
std::vector<std::string> TableNames(Session &s);

/* A table for completion: its name, its schema (PostgreSQL's schema,
   MariaDB's database), and the name its columns are listed by. */
struct CompletionTable {
    std::string name;
    std::string schema;
    std::string qualified;
};
std::vector<CompletionTable> CompletionTables(Session &s);
/* The column names of a table named as CompletionTable::qualified. */
std::vector<std::string> ColumnNames(Session &s, const std::string &qualified);
void PrintTypes(Session &s, FILE *out);

} // namespace kzodb

#endif /* KZODB_TOOL_CATALOG_H */
