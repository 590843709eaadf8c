#pragma once
// A grid model over a query whose rows may run into millions: the keys of the
// rows are read at once, the texts of the rows in chunks as the view reaches
// them, and only a bounded number of chunks stays in memory. No statement
// stays open between calls.

#include "core/uDatabase.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>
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
    // "select <key>,<fields> from ... where <condition>"; the model appends
    // the condition on the key of one chunk.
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

class TLazyQueryModel : public QAbstractTableModel {
    // The rows of one chunk in one buffer: the fields of row i end at
    // Ends[i * fields + c]; a row not found (deleted since the keys were
    // read) has the start -1.
    struct Chunk {
        std::string Text;
        std::vector<int> Starts;
        std::vector<int> Ends;
        bool Loaded = false;
    };

public:
    explicit TLazyQueryModel(db::Database& database, QObject* parent = nullptr);

    // Replaces the rows by those of query; false with Error() when it failed
    // (no rows then).
    bool Run(const TLazyQuery& query);
    bool Refresh() { return Run(m_query); }
    void Clear();
    QString Error() const { return m_error; }
    const TLazyQuery& Query() const { return m_query; }
    // The groups of the rows, in row order (none unless KeyGroups).
    const std::vector<TRowGroup>& Groups() const { return m_groups; }

    int FieldIndex(const QString& field) const; // -1 when unknown
    qint64 KeyAt(int row) const;
    // The stored text of a field (ticks made in the grid included).
    QString Value(int row, int column) const;
    QString Value(int row, const QString& field) const { return Value(row, FieldIndex(field)); }

    // Every row in grid order as the UTF-8 texts of some fields (ticks
    // included), read past the chunk cache: an export of a million rows
    // neither evicts what the grid shows nor converts each text twice.
    class Reader {
    public:
        Reader(const TLazyQueryModel& model, QList<int> columns);
        // The next row's texts, valid until the next call; false at the end
        // or on a failure (Error()).
        bool Next(std::vector<QByteArrayView>& values);
        QString Error() const { return m_error; }

    private:
        const TLazyQueryModel& m_model;
        QList<int> m_columns;
        int m_next = 0;
        int m_first = 0; // the first row held
        Chunk m_own;
        const Chunk* m_held = nullptr;
        QString m_error;
    };

    // A field shown as a check box whose ticks live only in the model
    // ("1" ticked, "0" not).
    void SetCheckField(const QString& field);
    // Display text of a stored value; by default the value itself.
    std::function<QString(int row, int column, const QString& value)> DisplayText;
    void SetTitles(const QStringList& titles);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Chunks held at most; the oldest read is dropped first.
    static constexpr int kChunk = 512;
    static constexpr int kMaxChunks = 64;

private:
    // Reads rows first..last into starts, ends and text.
    bool readRange(int first, int last, Chunk& chunk, QString* error) const;
    const Chunk* chunkOf(int row) const;
    bool loadChunk(int chunk) const;
    bool readAll();
    const QString* tickAt(int row, int column) const;

    db::Database& m_db;
    TLazyQuery m_query;
    std::vector<qint64> m_keys;
    std::vector<TRowGroup> m_groups;
    mutable std::vector<Chunk> m_chunks;
    mutable std::deque<int> m_loaded;
    QHash<int, QString> m_ticks;
    int m_checkColumn = -1;
    QStringList m_titles;
    QString m_error;
};
