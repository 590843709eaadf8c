#pragma once
// The reminder page: today's sent count, the birthday line and one line per
// custom date field in use. It raises the main window's events for the lines
// and its two links.

#include "core/uBookWatcher.h"

#include <QDate>
#include <QWidget>

#include <functional>
#include <vector>

class QGroupBox;
class QTimer;
class TBookRefresh;
class TDataModule1;
class TDlgCustomPrompt;
class TFrmCustomPrompt;
class TLinkLabel;
class TMessageBoxes;

class TFrmPrompt : public QWidget {
    Q_OBJECT
public:
    TFrmPrompt(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // Today's count and every line again.
    void InitDatas();
    // Every line again (also after the field definitions were saved).
    void CreateCustomPrompts();
    // Reloads the page when the day changed since it was loaded, so that the
    // counts follow the date on a page left open past midnight.
    void CheckDate();
    // Another seat changed customers, date fields or sends: the page is
    // loaded again once it is shown and no dialog is open.
    void BookChanged(TBookWatcher::Kinds kinds);
    // The dialog the lines' "lblFieldSetting" opens.
    void SetSettingsDialog(TDlgCustomPrompt* dialog);

    // Raised by every line.
    std::function<void(TFrmCustomPrompt* line)> OnClickFieldName;
    std::function<void(TFrmCustomPrompt* line)> OnSendAutoRemindSms;
    // The page's two links.
    std::function<void()> OnTodaySmsClick;
    std::function<void()> OnMoreFieldsClick;

    // The lines, the birthday's first, then ascending ID.
    std::vector<TFrmCustomPrompt*> Lines() const;

    QGroupBox* grpBirthday;
    QWidget* pnlBirthday;
    QGroupBox* suiGroupBox2;
    TLinkLabel* lblTodaySms;
    QGroupBox* grpCustomPrompts;
    TLinkLabel* suiURLLabel1;
    QWidget* pnlCustomPrompts;

private:
    void clearLines();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    TDlgCustomPrompt* m_settings = nullptr;
    QTimer* m_dayCheck;
    QDate m_loadedOn;
    TBookRefresh* m_bookRefresh;
};
