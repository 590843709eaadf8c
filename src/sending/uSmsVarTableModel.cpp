/*
 * Feeds a grid from a recipient or preview table through TLazyRows. Open and Refresh rebuild the
 * queries inside a model reset, so attached views drop their cached indexes, and Close leaves no
 * rows and no columns. The grid has as many columns as there are titles.
 */
#include "uSmsVarTableModel.h"

#include "core/uDataModule.h"
#include "uVarSend.h"

TSmsVarTableModel::TSmsVarTableModel(TDataModule1& dm, QObject* parent)
    : QAbstractTableModel(parent), m_rows(dm.UniConnection1, 256, 64) {}

bool TSmsVarTableModel::Open(const QString& table, const QStringList& titles) {
    beginResetModel();
    // The name is spliced into SQL in readIds, so any other name becomes empty, and readIds then
    // clears the rows and fails.
    m_table = VarSms::IsRecipientTable(table) || table == VarSms::PreviewTable ? table : QString();
    m_titles = titles;
    const bool ok = readIds();
    endResetModel();
    return ok;
}

bool TSmsVarTableModel::Refresh() {
    beginResetModel();
    const bool ok = readIds();
    endResetModel();
    return ok;
}

void TSmsVarTableModel::Close() {
    beginResetModel();
    m_table.clear();
    m_titles.clear();
    m_rows.Clear();
    endResetModel();
}

bool TSmsVarTableModel::readIds() {
    if (m_table.isEmpty() || m_titles.isEmpty()) {
        m_rows.Clear();
        return false;
    }
    TLazyQuery rows;
    // One fieldK per title after RowNo, e.g. three titles select field1,field2,field3; keys come
    // in RowNo order.
    for (int k = 1; k <= m_titles.size(); ++k)
        rows.Fields << QStringLiteral("field") + QString::number(k);
    rows.KeySql =
        QStringLiteral("select RowNo from ") + m_table + QStringLiteral(" order by RowNo");
    rows.RowSql = QStringLiteral("select RowNo,") + rows.Fields.join(QLatin1Char(',')) +
                  QStringLiteral(" from ") + m_table + QStringLiteral(" where 1=1");
    rows.KeyExpr = QStringLiteral("RowNo");
    rows.Ascending = true;
    return m_rows.Run(rows);
}

int TSmsVarTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.Count();
}

int TSmsVarTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant TSmsVarTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    return m_rows.Value(index.row(), index.column());
}

QVariant TSmsVarTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    // Vertical headers count from 1 and are not the RowNo key, which RowIdAt gives.
    return section + 1;
}
