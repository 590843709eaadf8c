/*
 * Serves the customer grid from a TLazyRows that learns the rows of the whole query at once and
 * reads a row's texts when the view reaches it. Run swaps in a new query between beginResetModel
 * and endResetModel, and Refresh repeats the last one. data shows stored Sex codes as 男 or 女 and
 * blanks the zero birthday. Value returns the stored text unchanged.
 */
#include "uCustomerTableModel.h"

#include "core/uDataModule.h"

const QStringList& TCustomerTableModel::Columns() {
    // Built once, on the first call: 15 fixed columns plus CustomField1 to CustomField20, 35 in
    // all, a number that must equal kColumns.
    static const QStringList columns = [] {
        QStringList c = {"ID",  "TypeId",   "Name",     "Appellation", "MobileNumber",
                         "Sex", "Birthday", "Fax",      "Telephone",   "Email",
                         "QQ",  "Company",  "PostCode", "Address",     "Memo"};
        for (int i = 1; i <= 20; ++i)
            c << QStringLiteral("CustomField%1").arg(i);
        return c;
    }();
    return columns;
}

int TCustomerTableModel::ColumnOf(const QString& field) {
    const QStringList& c = Columns();
    for (int i = 0; i < c.size(); ++i)
        if (c[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TCustomerTableModel::TCustomerTableModel(TDataModule1& dm, QObject* parent)
    : QAbstractTableModel(parent), m_rows(dm.UniConnection1, 512, 0), m_titles(Columns()) {}

bool TCustomerTableModel::Run(const TCustomerQuery& query) {
    // The reset brackets the swap, so the view lets go of the old rows before TLazyRows replaces
    // them. An empty query runs with an empty TLazyQuery.
    beginResetModel();
    m_query = query;
    TLazyQuery rows;
    if (!query.IsEmpty()) {
        rows.Fields = Columns();
        rows.KeySql = QStringLiteral("select ID from CustomerInfo where ") + query.Where +
                      QStringLiteral(" order by ID");
        rows.KeyParams = query.Params;
        // The condition keeps out rows that joined a chunk's range of IDs
        // since the IDs were read.
        rows.RowSql = QStringLiteral("select ID,") + Columns().join(QLatin1Char(',')) +
                      QStringLiteral(" from CustomerInfo where (") + query.Where + QLatin1Char(')');
        rows.RowParams = query.Params;
        rows.KeyExpr = QStringLiteral("ID");
        rows.Ascending = true;
    }
    const bool ok = m_rows.Run(rows);
    endResetModel();
    return ok;
}

bool TCustomerTableModel::Refresh() {
    return Run(m_query);
}

QString TCustomerTableModel::Value(int row, int column) {
    return m_rows.Value(row, column);
}

void TCustomerTableModel::SetColumnTitle(int column, const QString& title) {
    // Out-of-range columns are ignored. Only the changed header section is signalled.
    if (column < 0 || column >= kColumns)
        return;
    m_titles[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Every row of the query is there at once (selecting all reaches them all);
// only the texts of a row are read when it is first looked at.
int TCustomerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.Count();
}

int TCustomerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TCustomerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // A row at or past the count returns nothing instead of being read.
    if (index.row() >= m_rows.Count())
        return {};
    const QString value = m_rows.Value(index.row(), index.column());
    // The indexes are looked up once, on first use, since Columns never changes.
    static const int sex = ColumnOf(QStringLiteral("Sex"));
    static const int birthday = ColumnOf(QStringLiteral("Birthday"));
    if (index.column() == sex) {
        if (value == QLatin1String("1"))
            return QStringLiteral("男");
        if (value == QLatin1String("2"))
            return QStringLiteral("女");
        return QString();
    }
    // A birthday stored as the zero date, with or without a time part, shows blank. This matches
    // the zero date the import writes for unreadable dates.
    if (index.column() == birthday && value.startsWith(QLatin1String("1899-12-30")))
        return QString();
    return value;
}

QVariant TCustomerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Row headers are row numbers counted from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_titles.value(section);
}
