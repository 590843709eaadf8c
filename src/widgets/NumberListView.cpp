#include "NumberListView.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

class TNumberListView::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(Lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return Lines.at(index.row());
    }
    void Reset(QStringList lines) {
        beginResetModel();
        Lines = std::move(lines);
        endResetModel();
    }
    void Remove(int row) {
        beginRemoveRows({}, row, row);
        Lines.removeAt(row);
        endRemoveRows();
    }
    QStringList Lines;
};

TNumberListView::TNumberListView(QWidget* parent) : QListView(parent), m_model(new Model(this)) {
    setModel(m_model);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

const QStringList& TNumberListView::Lines() const {
    return m_model->Lines;
}

void TNumberListView::SetLines(QStringList lines) {
    m_model->Reset(std::move(lines));
    emit changed();
}

int TNumberListView::LineCount() const {
    return static_cast<int>(m_model->Lines.size());
}

void TNumberListView::Clear() {
    SetLines({});
}

int TNumberListView::CurrentLine() const {
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void TNumberListView::DeleteLine(int row) {
    if (row < 0 || row >= LineCount())
        return;
    m_model->Remove(row);
    emit changed();
}

bool TNumberListView::HasSelection() const {
    return selectionModel()->hasSelection();
}

QString TNumberListView::SelectedText() const {
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList out;
    out.reserve(rows.size());
    for (const QModelIndex& i : rows)
        out << m_model->Lines.at(i.row());
    return out.join(QStringLiteral("\r\n"));
}

void TNumberListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        emit pasteRequested();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (HasSelection())
            QGuiApplication::clipboard()->setText(SelectedText());
        return;
    }
    QListView::keyPressEvent(event);
}
