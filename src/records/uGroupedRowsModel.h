#pragma once
// The rows of a lazy model under a header row per group (a day of the number
// search), each group open or closed. Only the groups are counted: the rows
// stay where the lazy model keeps them, however many there are.

#include "uRecordsModel.h"

#include <QAbstractTableModel>

#include <vector>

class TGroupedRowsModel : public QAbstractTableModel {
public:
    // True on a header row.
    static constexpr int GroupRole = Qt::UserRole + 1;

    explicit TGroupedRowsModel(TLazyQueryModel& rows, QObject* parent = nullptr);

    // Off: the rows as they are. On: each group of the rows under its header,
    // all groups open.
    void SetGrouped(bool grouped);
    bool Grouped() const { return m_grouped; }

    // The row of the lazy model shown at row; -1 on a header.
    int SourceRow(int row) const;
    // Where a row of the lazy model is shown; -1 inside a closed group.
    int RowOf(int sourceRow) const;
    // The group headed by row, or -1.
    int GroupAt(int row) const;
    // Rows of the headers, in order.
    std::vector<int> HeaderRows() const;
    // Opens a closed group, closes an open one.
    void ToggleGroup(int group);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void rebuild();
    void place();
    // The group whose header is at or before row.
    int groupBefore(int row) const;
    QModelIndex toSource(const QModelIndex& index) const;

    TLazyQueryModel& m_rows;
    bool m_grouped = false;
    std::vector<bool> m_open;
    std::vector<int> m_headers; // row of each group's header
    int m_count = 0;
};
