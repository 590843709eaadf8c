#pragma once
// The customer grid's rows, read as the view scrolls to them, so a group of
// 100,000 customers opens at once.

#include "core/uLazyRows.h"
#include "uCustomerBook.h"

#include <QAbstractTableModel>
#include <QStringList>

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
    int TotalRows() const { return m_rows.Count(); }

    int IdAt(int row) const { return static_cast<int>(m_rows.KeyAt(row)); }
    // The stored text of a column (not the displayed form); fetches as needed.
    QString Value(int row, int column);

    void SetColumnTitle(int column, const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static constexpr int kColumns = 35;

    TCustomerQuery m_query;
    // Chunks read stay until the query runs again.
    TLazyRows m_rows;
    QStringList m_titles;
};
