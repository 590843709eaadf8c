#include "uSmsVarTableModel.h"

#include "core/uDataModule.h"
#include "uVarSend.h"

TSmsVarTableModel::TSmsVarTableModel(TDataModule1& dm, QObject* parent)
    : QAbstractTableModel(parent), m_dm(dm) {}

bool TSmsVarTableModel::Open(const QString& table, const QStringList& titles) {
    beginResetModel();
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
    m_ids.clear();
    m_chunks.clear();
    endResetModel();
}

bool TSmsVarTableModel::readIds() {
    m_ids.clear();
    m_chunks.clear();
    if (m_table.isEmpty() || m_titles.isEmpty())
        return false;
    db::Statement q(m_dm.UniConnection1, QStringLiteral("select rowid from ") + m_table +
                                             QStringLiteral(" order by rowid"));
    while (q.step())
        m_ids.push_back(q.int64(0));
    if (!q.ok()) {
        m_ids.clear();
        return false;
    }
    return true;
}

const std::vector<QStringList>* TSmsVarTableModel::chunk(int index) const {
    const auto found = m_chunks.find(index);
    if (found != m_chunks.end())
        return &found->second;
    if (m_chunks.size() >= kChunksKept)
        m_chunks.clear();
    const size_t first = size_t(index) * kChunk;
    const size_t last = qMin(m_ids.size(), first + kChunk) - 1;
    QString fields;
    for (int k = 1; k <= m_titles.size(); ++k)
        fields += QStringLiteral(",field") + QString::number(k);
    db::Statement q(m_dm.UniConnection1, QStringLiteral("select rowid") + fields +
                                             QStringLiteral(" from ") + m_table +
                                             QStringLiteral(" where rowid between ? and ? "
                                                            "order by rowid"));
    q.bind(1, m_ids[first]).bind(2, m_ids[last]);
    std::vector<QStringList> rows(last - first + 1);
    size_t at = first;
    while (q.step()) {
        // Rows that are gone since the ids were read leave theirs empty.
        const qint64 id = q.int64(0);
        while (at <= last && m_ids[at] < id)
            ++at;
        if (at > last)
            break;
        if (m_ids[at] != id)
            continue;
        QStringList& cells = rows[at - first];
        for (int k = 1; k <= m_titles.size(); ++k)
            cells << q.text(k);
        ++at;
    }
    return &m_chunks.emplace(index, std::move(rows)).first->second;
}

int TSmsVarTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

int TSmsVarTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant TSmsVarTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const std::vector<QStringList>* rows = chunk(index.row() / kChunk);
    return rows->at(index.row() % kChunk).value(index.column());
}

QVariant TSmsVarTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_titles.value(section);
    return section + 1;
}
