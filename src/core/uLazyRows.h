#pragma once
// The rows of a query for a grid, however many: the keys of the rows are read
// at once, the texts of the rows in chunks as they are looked at, and a chunk
// is read by its keys (a range when they ascend, a list otherwise). Every grid
// model over a long result keeps its rows here. No statement stays open
// between calls.

#include "core/uDatabase.h"

#include <QByteArrayView>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <string>
#include <vector>

// How the rows are found.
struct TLazyQuery {
    // Field names of the row statement after its key column.
    QStringList Fields;
    // "select <key> from ... order by ..."; empty: RowSql is read whole at
    // once (small results such as sums).
    QString KeySql;
    QVariantList KeyParams;
    // KeySql has a second column naming each row's group (rows of one group
    // come one after another).
    bool KeyGroups = false;
    // "select <key>,<fields> from ... where <condition>"; the condition on
    // the keys of one chunk is appended with "and" (no condition of its
    // own: "where 1=1").
    QString RowSql;
    QVariantList RowParams;
    // The key's expression in RowSql (such as "SmsRecordDetails.ID").
    QString KeyExpr;
    // Keys come in ascending order: a chunk is read as a range of keys
    // instead of a list.
    bool Ascending = false;

    bool IsEmpty() const { return RowSql.isEmpty(); }
};

// Rows First .. First+Count-1 share the group Title.
struct TRowGroup {
    int First = 0;
    int Count = 0;
    QString Title;
};

class TLazyRows {
public:
    // Some consecutive rows in one buffer.
    class Chunk {
    public:
        int Rows() const { return static_cast<int>(m_starts.size()); }
        // The UTF-8 text of a field of row at (counted from the chunk's
        // first); a null view for a row not found (deleted since the keys
        // were read).
        QByteArrayView Field(int at, int column) const;

    private:
        friend class TLazyRows;
        // The fields of row i end at m_ends[i * m_fields + c]; a row not
        // found has the start -1.
        std::string m_text;
        std::vector<int> m_starts;
        std::vector<int> m_ends;
        int m_fields = 0;
        bool m_loaded = false;
    };

    // chunkRows rows are read at a time; at most chunksKept chunks are held,
    // the oldest read dropped first (0: every chunk read stays).
    TLazyRows(db::Database& database, int chunkRows, int chunksKept);

    // Replaces the rows by those of query; false with Error() when it failed
    // (no rows then). An empty query gives no rows.
    bool Run(TLazyQuery query);
    bool Refresh() { return Run(m_query); }
    // No rows and no query.
    void Clear();
    QString Error() const { return m_error; }
    const TLazyQuery& Query() const { return m_query; }
    // The groups of the rows, in row order (none unless KeyGroups).
    const std::vector<TRowGroup>& Groups() const { return m_groups; }

    int Count() const { return static_cast<int>(m_keys.size()); }
    int FieldCount() const { return static_cast<int>(m_query.Fields.size()); }
    int FieldIndex(const QString& field) const; // -1 when unknown
    qint64 KeyAt(int row) const;                // 0 outside the rows
    // The UTF-8 text of a field, its chunk read when needed; a null view
    // outside the rows and fields or for a row not found. Valid until the
    // next chunk is read.
    QByteArrayView Field(int row, int column) const;
    QString Value(int row, int column) const { return QString::fromUtf8(Field(row, column)); }

    // For a reader that goes through every row in order without disturbing
    // the cache: the rows from first on (as many as one statement reads
    // well), in own or, when the rows were read whole, in the cache. first
    // is 0 or the row after those the last call gave. Null at the end or on
    // a failure (error).
    const Chunk* ReadOn(int first, Chunk& own, QString* error) const;

private:
    bool readKeys();
    bool readAll();
    bool readRange(int first, int last, Chunk& chunk, QString* error) const;
    const Chunk* chunkOf(int row) const;

    db::Database& m_db;
    const int m_chunkRows;
    const int m_chunksKept;
    TLazyQuery m_query;
    std::vector<qint64> m_keys;
    std::vector<TRowGroup> m_groups;
    mutable std::vector<Chunk> m_chunks;
    mutable std::deque<int> m_loaded; // in the order read
    QString m_error;
};
