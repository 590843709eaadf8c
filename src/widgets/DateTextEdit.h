#pragma once
// A date picker over a stored date text. It has an empty state (no date), and
// gives back the stored text unchanged unless the operator picked another
// date, so opening and saving a record never writes a date nobody entered.

#include <QDateEdit>

class TDateTextEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateTextEdit(QWidget* parent = nullptr);

    // Shows the date of stored ("yyyy-MM-dd", or any text the date rules
    // read); the empty text, or one that is no date, shows the empty state.
    void SetText(const QString& stored);
    // The stored text while the shown date is the one loaded; else the picked
    // date as "yyyy-MM-dd", or the empty text in the empty state.
    QString Text() const;

    bool IsEmpty() const;
    void SetEmpty();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_stored;
    QDate m_loaded;
};
