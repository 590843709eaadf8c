#pragma once
// The rows of a recipient or preview table for a grid, read as the view
// reaches them, so a million rows open at once.

#include "core/uLazyRows.h"

#include <QAbstractTableModel>
#include <QStringList>

class TDataModule1;

class TSmsVarTableModel : public QAbstractTableModel {
public:
    explicit TSmsVarTableModel(TDataModule1& dm, QObject* parent = nullptr);

    // Shows table (a recipient table or the preview table) with one column
    // per title, fieldK under title K. False when it cannot be read: the
    // grid is then empty.
    bool Open(const QString& table, const QStringList& titles);
    // Reads the rows of the same table again.
    bool Refresh();
    // No rows and no columns.
    void Close();
    const QString& Table() const { return m_table; }

    qint64 RowIdAt(int row) const { return m_rows.KeyAt(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool readIds();

    QString m_table;
    QStringList m_titles;
    TLazyRows m_rows;
};
