#pragma once

// What the bare halves of the benchmarks do with each row: read every column
// as a reader must (text and blob bytes), without our types.

#include <QtGlobal>

#include <sqlite3.h>

inline qint64 touchRow(sqlite3_stmt *st, int columns)
{
    qint64 sum = 0;
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER: sum += sqlite3_column_int64(st, c); break;
        case SQLITE_TEXT: sum += sqlite3_column_bytes(st, c) + (sqlite3_column_text(st, c) ? 1 : 0); break;
        case SQLITE_BLOB: sum += sqlite3_column_bytes(st, c) + (sqlite3_column_blob(st, c) ? 1 : 0); break;
        default: break;
        }
    }
    return sum;
}
