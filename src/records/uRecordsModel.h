#pragma once
// A grid model over a query whose rows may run into millions, with ticks made
// in the grid and an export reader; only a bounded number of chunks of rows
// stays in memory.

#include "core/uLazyRows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

class TLazyQueryModel : public QAbstractTableModel {
public:
    explicit TLazyQueryModel(db::Database& database, QObject* parent = nullptr);

    // Replaces the rows by those of query; false with Error() when it failed
    // (no rows then).
    bool Run(const TLazyQuery& query);
    bool Refresh() { return Run(m_rows.Query()); }
    void Clear();
    QString Error() const { return m_rows.Error(); }
    const TLazyQuery& Query() const { return m_rows.Query(); }
    // The groups of the rows, in row order (none unless KeyGroups).
    const std::vector<TRowGroup>& Groups() const { return m_rows.Groups(); }

    // -1 when unknown
    int FieldIndex(const QString& field) const { return m_rows.FieldIndex(field); }
    qint64 KeyAt(int row) const { return m_rows.KeyAt(row); }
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
        // Any field of the row Next gave last, as stored (ticks included),
        // valid as long as its values: a text the grid shows is made from
        // fields it does not export.
        QByteArrayView Field(int column) const;
        qint64 Key() const { return m_model.KeyAt(m_next - 1); }

    private:
        const TLazyQueryModel& m_model;
        QList<int> m_columns;
        int m_next = 0;
        int m_first = 0; // the first row held
        TLazyRows::Chunk m_own;
        const TLazyRows::Chunk* m_held = nullptr;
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

    // Rows read at a time, and chunks held at most.
    static constexpr int kChunk = 512;
    static constexpr int kMaxChunks = 64;
    // On the server each read is a round trip and a plan: more rows at a
    // time, no more rows held. Not so many that the server would compile the
    // read (JIT) once the send has a journal: that costs more than it saves.
    static constexpr int kServerChunk = 2048;
    static constexpr int kServerMaxChunks = kChunk * kMaxChunks / kServerChunk;
    static int ChunkRows(const db::Database& database) {
        return database.engine() == db::Engine::Server ? kServerChunk : kChunk;
    }
    static int ChunksKept(const db::Database& database) {
        return database.engine() == db::Engine::Server ? kServerMaxChunks : kMaxChunks;
    }

private:
    const QString* tickAt(int row, int column) const;

    TLazyRows m_rows;
    QHash<int, QString> m_ticks;
    int m_checkColumn = -1;
    QStringList m_titles;
};
