/*
 * Shows the rows of a TLazyQueryModel either flat or grouped. When grouped, each group is a header
 * row followed, if the group is open, by its source rows. m_open holds one flag per group, and
 * m_headers the view row of each header. place() recomputes m_headers and m_count from the flags,
 * while rebuild() also reopens every group. Source resets come through as resets. Source data
 * changes are mapped with RowOf. Rows are mapped back to the source with SourceRow.
 */
#include "uGroupedRowsModel.h"

#include <algorithm>

TGroupedRowsModel::TGroupedRowsModel(TLazyQueryModel& rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows) {
    // The view's reset brackets the source's. Rebuilding after the source reset reads the new
    // Groups().
    connect(&m_rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&m_rows, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
    connect(&m_rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // Rows hidden in closed groups map to -1 and are skipped. Each visible row gets
                // its own signal.
                for (int r = from.row(); r <= to.row(); ++r) {
                    const int at = RowOf(r);
                    if (at >= 0)
                        emit dataChanged(index(at, from.column()), index(at, to.column()), roles);
                }
            });
    connect(&m_rows, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int first, int last) {
                // Vertical sections do not match source rows, so only horizontal header changes
                // are passed on.
                if (orientation == Qt::Horizontal)
                    emit headerDataChanged(orientation, first, last);
            });
    rebuild();
}

void TGroupedRowsModel::SetGrouped(bool grouped) {
    if (grouped == m_grouped)
        return;
    beginResetModel();
    m_grouped = grouped;
    rebuild();
    endResetModel();
}

void TGroupedRowsModel::rebuild() {
    // Ungrouped, m_open is empty, so place() builds no headers and the count is the source's.
    m_open.assign(m_grouped ? m_rows.Groups().size() : 0, true);
    place();
}

void TGroupedRowsModel::place() {
    const std::vector<TRowGroup>& groups = m_rows.Groups();
    m_headers.resize(m_open.size());
    int row = 0;
    // Example: two open groups of 3 and 2 give headers at rows 0 and 4 and a count of 7. Closing
    // the first gives headers at 0 and 1 and a count of 3.
    for (size_t g = 0; g < m_open.size(); ++g) {
        m_headers[g] = row;
        row += 1 + (m_open[g] ? groups[g].Count : 0);
    }
    m_count = m_grouped ? row : m_rows.rowCount();
}

int TGroupedRowsModel::groupBefore(int row) const {
    // Gives the last header at or before row, or -1 when row comes before every header.
    const auto it = std::upper_bound(m_headers.begin(), m_headers.end(), row);
    return static_cast<int>(it - m_headers.begin()) - 1;
}

int TGroupedRowsModel::SourceRow(int row) const {
    if (row < 0 || row >= m_count)
        return -1;
    if (!m_grouped)
        return row;
    const int g = groupBefore(row);
    if (g < 0 || row == m_headers[g])
        return -1;
    // Example: header at view row 4 for a group with First 10, so view row 6 maps to source row 10
    // + 6 - 4 - 1 = 11.
    return m_rows.Groups()[g].First + row - m_headers[g] - 1;
}

int TGroupedRowsModel::RowOf(int sourceRow) const {
    if (sourceRow < 0 || sourceRow >= m_rows.rowCount())
        return -1;
    if (!m_grouped)
        return sourceRow;
    const std::vector<TRowGroup>& groups = m_rows.Groups();
    // Assumes the groups are sorted by First. The search finds the last group starting at or
    // before sourceRow.
    const auto it = std::upper_bound(groups.begin(), groups.end(), sourceRow,
                                     [](int r, const TRowGroup& g) { return r < g.First; });
    const int g = static_cast<int>(it - groups.begin()) - 1;
    if (g < 0 || g >= static_cast<int>(m_open.size()) || !m_open[g])
        return -1;
    return m_headers[g] + 1 + sourceRow - groups[g].First;
}

int TGroupedRowsModel::GroupAt(int row) const {
    if (!m_grouped || row < 0 || row >= m_count)
        return -1;
    const int g = groupBefore(row);
    return g >= 0 && m_headers[g] == row ? g : -1;
}

std::vector<int> TGroupedRowsModel::HeaderRows() const {
    return m_headers;
}

void TGroupedRowsModel::ToggleGroup(int group) {
    if (group < 0 || group >= static_cast<int>(m_open.size()))
        return;
    const int header = m_headers[group];
    const int count = m_rows.Groups()[group].Count;
    // An empty group inserts or removes no rows; only its header is redrawn.
    if (count > 0) {
        if (m_open[group])
            beginRemoveRows({}, header + 1, header + count);
        else
            beginInsertRows({}, header + 1, header + count);
    }
    const bool closing = m_open[group];
    m_open[group] = !m_open[group];
    // Runs between begin and end, so the row count changes inside the bracket as views expect.
    place();
    if (count > 0) {
        if (closing)
            endRemoveRows();
        else
            endInsertRows();
    }
    // The header is redrawn so its arrow shows the new state.
    emit dataChanged(index(header, 0), index(header, columnCount() - 1));
}

int TGroupedRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int TGroupedRowsModel::columnCount(const QModelIndex& parent) const {
    return m_rows.columnCount(parent);
}

QModelIndex TGroupedRowsModel::toSource(const QModelIndex& index) const {
    const int row = index.isValid() ? SourceRow(index.row()) : -1;
    return row < 0 ? QModelIndex() : m_rows.index(row, index.column());
}

QVariant TGroupedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int g = GroupAt(index.row());
    if (g < 0)
        return role == GroupRole ? QVariant(false) : m_rows.data(toSource(index), role);
    if (role == GroupRole)
        return true;
    // A header shows text only in column 0 for the display role.
    if (role != Qt::DisplayRole || index.column() != 0)
        return {};
    const TRowGroup& group = m_rows.Groups()[g];
    return QStringLiteral("%1 %2（%3条）")
        .arg(m_open[g] ? QStringLiteral("▼") : QStringLiteral("▶"), group.Title)
        .arg(group.Count);
}

bool TGroupedRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const QModelIndex source = toSource(index);
    return source.isValid() && m_rows.setData(source, value, role);
}

Qt::ItemFlags TGroupedRowsModel::flags(const QModelIndex& index) const {
    // Headers can be selected but never edited; other rows take the source's flags.
    if (GroupAt(index.row()) >= 0)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return m_rows.flags(toSource(index));
}

QVariant TGroupedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal)
        return m_rows.headerData(section, orientation, role);
    // Vertical sections are mapped to source rows, and header rows get no label.
    const int row = SourceRow(section);
    return row < 0 ? QVariant() : m_rows.headerData(row, orientation, role);
}
