#pragma once
// The read-only list of recipient numbers, one per row. A list view over a
// string list rather than a text document: a million numbers load at once,
// the count is constant time, and the row under the caret is the current row.

#include <QListView>
#include <QStringList>

class QAbstractListModel;

class TNumberListView : public QListView {
    Q_OBJECT
public:
    explicit TNumberListView(QWidget* parent = nullptr);

    const QStringList& Lines() const;
    void SetLines(QStringList lines);
    int LineCount() const;
    void Clear();
    // The row under the caret, -1 when none.
    int CurrentLine() const;
    void DeleteLine(int row);
    // The selected rows in list order, joined by CR LF.
    QString SelectedText() const;
    bool HasSelection() const;

signals:
    // The lines changed (not the selection).
    void changed();
    // Ctrl+V was pressed; the owner decides what pasting means.
    void pasteRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Model;
    Model* m_model;
};
