/*
 * Backs the numbers view with a private flat list model that holds a QStringList, and every read
 * and edit goes through that model. SetLines and DeleteLine emit changed() only after the model
 * has signalled its own reset or removal. Copying builds its text from the selection's ranges, and
 * pasting is left to the owner through pasteRequested().
 */
#include "NumberListView.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <vector>

class TNumberListView::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat: a valid parent has no rows.
        return parent.isValid() ? 0 : static_cast<int>(Lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return Lines.at(index.row());
    }
    // This is one reset rather than per-row inserts, so loading a large list notifies the view
    // once.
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
    // Uniform sizes let the view take one row's height for all rows, and batched layout places
    // 2000 rows per pass, so a huge list shows without measuring every row first.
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
    // Out-of-range rows, including the -1 that CurrentLine() gives, are ignored.
    if (row < 0 || row >= LineCount())
        return;
    m_model->Remove(row);
    emit changed();
}

bool TNumberListView::HasSelection() const {
    return selectionModel()->hasSelection();
}

QString TNumberListView::SelectedText() const {
    // Whole ranges, not one index per row: selecting all of a million rows is
    // a single range, and its text is built in one pass.
    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        ranges.emplace_back(r.top(), r.bottom());
    // Sorting, then merging overlapping or touching ranges, keeps each row once and in list order.
    // For example, (5,9), (0,3), (4,6) sort to (0,3), (4,6), (5,9); 4 <= 3+1 joins the first two
    // into (0,6), then 5 <= 7 joins the last into (0,9).
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    const QStringList& lines = m_model->Lines;
    // Each line reserves two extra characters for CR LF; the last line needs none, so the
    // reservation is two over.
    qsizetype size = 0;
    for (const auto& [top, bottom] : merged)
        for (int row = top; row <= bottom; ++row)
            size += lines.at(row).size() + 2;
    QString out;
    out.reserve(size);
    bool first = true;
    for (const auto& [top, bottom] : merged) {
        for (int row = top; row <= bottom; ++row) {
            if (!first)
                out += QLatin1String("\r\n");
            first = false;
            out += lines.at(row);
        }
    }
    return out;
}

void TNumberListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        emit pasteRequested();
        return;
    }
    // Copy is handled here and the key is consumed either way; with no selection the clipboard is
    // left as it was.
    if (event->matches(QKeySequence::Copy)) {
        if (HasSelection())
            QGuiApplication::clipboard()->setText(SelectedText());
        return;
    }
    QListView::keyPressEvent(event);
}
