#include "uCustomerTableModel.h"

#include "core/uDataModule.h"
#include "core/uDatabase.h"

const QStringList& TCustomerTableModel::Columns() {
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
    : QAbstractTableModel(parent), m_dm(dm), m_titles(Columns()) {}

bool TCustomerTableModel::Run(const TCustomerQuery& query) {
    beginResetModel();
    m_query = query;
    m_ids.clear();
    m_rows.clear();
    m_chunkRead.clear();
    bool ok = true;
    if (!query.IsEmpty()) {
        db::Statement q(m_dm.UniConnection1, QStringLiteral("select ID from CustomerInfo where ") +
                                                 query.Where + QStringLiteral(" order by ID"));
        for (int i = 0; i < query.Params.size(); ++i)
            q.bind(i + 1, query.Params[i]);
        while (q.step())
            m_ids.push_back(q.integer(0));
        ok = q.ok();
        if (!ok)
            m_ids.clear();
    }
    m_rows.resize(m_ids.size());
    m_chunkRead.assign((m_ids.size() + kChunk - 1) / kChunk, false);
    endResetModel();
    return ok;
}

bool TCustomerTableModel::Refresh() {
    return Run(m_query);
}

bool TCustomerTableModel::loadChunk(int chunk) const {
    const int first = chunk * kChunk;
    const int last = qMin<int>(static_cast<int>(m_ids.size()), first + kChunk) - 1;
    if (first > last)
        return false;
    // The chunk is a range of IDs; the condition keeps rows that joined the
    // range since the IDs were read out of it.
    db::Statement q(m_dm.UniConnection1,
                    QStringLiteral("select ") + Columns().join(QLatin1Char(',')) +
                        QStringLiteral(" from CustomerInfo where ID>=? and ID<=? and (") +
                        m_query.Where + QStringLiteral(") order by ID"));
    q.bind(1, m_ids[first]).bind(2, m_ids[last]);
    for (int i = 0; i < m_query.Params.size(); ++i)
        q.bind(i + 3, m_query.Params[i]);
    int index = first;
    while (q.step()) {
        const int id = q.integer(0);
        while (index <= last && m_ids[index] < id)
            ++index; // deleted meanwhile: the row stays empty
        if (index > last)
            break;
        if (m_ids[index] != id)
            continue;
        Row& r = m_rows[index];
        r.Text.clear();
        for (int c = 0; c < kColumns; ++c) {
            r.Text += q.utf8(c);
            r.Ends[c] = static_cast<int>(r.Text.size());
        }
        ++index;
    }
    m_chunkRead[chunk] = true;
    return q.ok();
}

const TCustomerTableModel::Row* TCustomerTableModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(m_ids.size()))
        return nullptr;
    const int chunk = index / kChunk;
    if (!m_chunkRead[chunk])
        loadChunk(chunk);
    return &m_rows[index];
}

QString TCustomerTableModel::cell(const Row& r, int column) const {
    const int begin = column == 0 ? 0 : r.Ends[column - 1];
    return QString::fromUtf8(r.Text.constData() + begin, r.Ends[column] - begin);
}

QString TCustomerTableModel::Value(int rowIndex, int column) {
    const Row* r = row(rowIndex);
    if (!r || column < 0 || column >= kColumns)
        return QString();
    return cell(*r, column);
}

void TCustomerTableModel::SetColumnTitle(int column, const QString& title) {
    if (column < 0 || column >= kColumns)
        return;
    m_titles[column] = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Every row of the query is there at once (selecting all reaches them all);
// only the texts of a row are read when it is first looked at.
int TCustomerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

int TCustomerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant TCustomerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const Row* r = row(index.row());
    if (!r)
        return {};
    const QString value = cell(*r, index.column());
    static const int sex = ColumnOf(QStringLiteral("Sex"));
    static const int birthday = ColumnOf(QStringLiteral("Birthday"));
    if (index.column() == sex) {
        if (value == QLatin1String("1"))
            return QStringLiteral("男");
        if (value == QLatin1String("2"))
            return QStringLiteral("女");
        return QString();
    }
    if (index.column() == birthday && value.startsWith(QLatin1String("1899-12-30")))
        return QString();
    return value;
}

QVariant TCustomerTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_titles.value(section);
}
