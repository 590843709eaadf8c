#pragma once
// A date field over a stored date text: the date is typed as people type it
// ("1990-05-12", "1990/5/12", "19900512") or picked from a calendar. It has an
// empty state (no date), and gives back the stored text unchanged unless the
// operator entered another date, so opening and saving a record never writes
// a date nobody entered. Text that is no real date is kept as typed and the
// field is marked; it never turns into some other date.

#include <QDate>
#include <QLineEdit>

#include <optional>

class QCalendarWidget;
class QFrame;

class TDateTextEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateTextEdit(QWidget* parent = nullptr);

    // The date a typed text stands for; nullopt when it is none. The empty
    // text is no date either: callers tell it apart.
    static std::optional<QDate> ReadTyped(const QString& typed);

    // Shows the date of stored ("yyyy-MM-dd", or any text the date rules
    // read); the empty text, the zero date or one that is no date shows the
    // empty state.
    void SetText(const QString& stored);
    // The stored text while the field shows what was loaded; else the typed
    // date as "yyyy-MM-dd", the empty text in the empty state, or the text
    // as typed when it is no date (IsValid() is then false).
    QString Text() const;

    // The date shown; invalid when the field is empty or holds no date.
    QDate date() const;
    // Shows d as "yyyy-MM-dd"; an invalid d empties the field.
    void setDate(const QDate& d);

    bool IsEmpty() const;
    void SetEmpty();
    // False while the field holds text that is no date.
    bool IsValid() const;
    // Marks the field when it holds no date (a red frame and a tip), clears
    // the mark otherwise; returns IsValid(). Runs when the field is left.
    bool CheckInput();
    bool IsMarked() const { return m_marked; }

    // Takes over what other holds: the loaded text, what is typed and the mark.
    void TakeInput(const TDateTextEdit& other);

    // The calendar below the field, starting at the shown date or today.
    void ShowCalendar();
    QCalendarWidget* Calendar() const { return m_calendar; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setMarked(bool on);
    void showText(const QString& text);

    QString m_stored;
    QString m_loadedShown;
    bool m_marked = false;
    QFrame* m_popup = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};
