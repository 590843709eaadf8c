#pragma once
// One reminder line of the reminder page: a date field's title with this
// month's count, its automatic reminder switch, and today's count, which
// blinks while a greeting is due and prepares it when clicked.

#include "records/uReminders.h"

#include <QDate>
#include <QFrame>

#include <functional>
#include <optional>

class QTimer;
class TDataModule1;
class TDlgCustomPrompt;
class TLinkLabel;
class TMessageBoxes;

class TFrmCustomPrompt : public QFrame {
    Q_OBJECT
public:
    TFrmCustomPrompt(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The line's FieldDefines.ID; SetID loads the line for it.
    int ID() const { return FID; }
    void SetID(int id);
    // Loads the line from a row and its counts read together with the other
    // lines' (no counts: the statement failed, the count captions stay).
    void Load(const TReminderField& field, const std::optional<TReminderCounts>& counts);
    int Count() const { return FCount; }
    QString FieldName() const { return FFieldName; }
    // The dialog "lblFieldSetting" opens.
    void SetSettingsDialog(TDlgCustomPrompt* dialog) { m_settings = dialog; }

    using Event = std::function<void(TFrmCustomPrompt* line)>;
    Event OnClickFieldName;
    Event OnSendAutoRemindSms;

    TLinkLabel* lblFieldName;
    TLinkLabel* lblFieldSetting;
    QFrame* pnlToday;
    TLinkLabel* lblToday;
    QTimer* TimerAutoRemind;

    void lblFieldNameClick();
    void lblFieldSettingClick();
    void lblTodayClick();
    void TimerAutoRemindTimer();
    // Whether pnlToday shows the highlight colour (and not its parent's).
    bool Highlighted() const;

private:
    void resetHighlight();
    // A line loaded on an earlier day acts on today's customers.
    void reloadIfStale();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    TDlgCustomPrompt* m_settings = nullptr;
    int FID = 0;
    QString FFieldName;
    int FCount = 0;
    QDate FLoadedOn;
};
