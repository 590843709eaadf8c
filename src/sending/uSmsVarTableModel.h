#pragma once
// The rows of a recipient or preview table for a grid: the row ids are read
// at once, the texts in chunks as the view reaches them, so a million rows
// open at once. No statement stays open between calls.

#include <QAbstractTableModel>
#include <QStringList>

#include <map>
#include <vector>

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

    qint64 RowIdAt(int row) const { return m_ids.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static constexpr int kChunk = 256;
    static constexpr size_t kChunksKept = 64;
    bool readIds();
    const std::vector<QStringList>* chunk(int index) const;

    TDataModule1& m_dm;
    QString m_table;
    QStringList m_titles;
    std::vector<qint64> m_ids;
    mutable std::map<int, std::vector<QStringList>> m_chunks;
};
