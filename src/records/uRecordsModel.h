#pragma once
// A grid model over a query whose rows may run into millions: the keys of the
// rows are read at once, the texts of the rows in chunks as the view reaches
// them, and only a bounded number of chunks stays in memory. No statement
// stays open between calls.

#include "core/uDatabase.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>
#include <vector>

// How the rows are found.
struct TLazyQuery {
    // Field names of the row statement after its key column.
    QStringList Fields;
    // "select <key> from ... order by ..."; empty: RowSql is read whole at
    // once (small results such as sums).
    QString KeySql;
    QVariantList KeyParams;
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

class TLazyQueryModel : public QAbstractTableModel {
public:
    explicit TLazyQueryModel(db::Database& database, QObject* parent = nullptr);

    // Replaces the rows by those of query; false with Error() when it failed
    // (no rows then).
    bool Run(const TLazyQuery& query);
    bool Refresh() { return Run(m_query); }
    void Clear();
    QString Error() const { return m_error; }
    const TLazyQuery& Query() const { return m_query; }

    int FieldIndex(const QString& field) const; // -1 when unknown
    qint64 KeyAt(int row) const;
    // The stored text of a field (ticks made in the grid included).
    QString Value(int row, int column) const;
    QString Value(int row, const QString& field) const { return Value(row, FieldIndex(field)); }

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
    struct Row {
        QByteArray Text; // the fields as UTF-8 one after another
        std::vector<int> Ends;
    };
    struct Chunk {
        std::vector<Row> Rows;
        bool Loaded = false;
    };
    const Row* row(int index) const;
    bool loadChunk(int chunk) const;
    bool readAll();

    db::Database& m_db;
    TLazyQuery m_query;
    std::vector<qint64> m_keys;
    mutable std::vector<Chunk> m_chunks;
    mutable std::deque<int> m_loaded;
    QHash<int, QString> m_ticks;
    int m_checkColumn = -1;
    QStringList m_titles;
    QString m_error;
};
