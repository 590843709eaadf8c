#pragma once
// The customer grid's rows: the IDs of a query are read at once, the texts
// of the rows in chunks as the view scrolls to them, so a group of 100,000
// customers opens at once. No statement stays open between calls.

#include "uCustomerBook.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <vector>

class TDataModule1;

class TCustomerTableModel : public QAbstractTableModel {
public:
    // Grid columns in their fixed order: ID, TypeId, Name, ..., CustomField20.
    static const QStringList& Columns();
    static int ColumnOf(const QString& field); // -1 when unknown

    explicit TCustomerTableModel(TDataModule1& dm, QObject* parent = nullptr);

    // Replaces the rows by those of query; false when it failed (no rows then).
    bool Run(const TCustomerQuery& query);
    // Runs the last query again.
    bool Refresh();
    const TCustomerQuery& Query() const { return m_query; }
    // All rows of the query, fetched or not.
    int TotalRows() const { return static_cast<int>(m_ids.size()); }

    int IdAt(int row) const { return m_ids.at(row); }
    // The stored text of a column (not the displayed form); fetches as needed.
    QString Value(int row, int column);

    void SetColumnTitle(int column, const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static constexpr int kColumns = 35;
    static constexpr int kChunk = 512;
    // One row: its columns as UTF-8 one after another, and where each ends.
    struct Row {
        QByteArray Text;
        std::array<int, kColumns> Ends{};
    };
    bool loadChunk(int chunk) const;
    const Row* row(int index) const;
    QString cell(const Row& r, int column) const;

    TDataModule1& m_dm;
    TCustomerQuery m_query;
    std::vector<int> m_ids;
    mutable std::vector<Row> m_rows;       // by row index; empty Text + !loaded
    mutable std::vector<bool> m_chunkRead; // by chunk
    QStringList m_titles;
};
