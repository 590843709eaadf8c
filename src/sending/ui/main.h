#pragma once
// The main window. It owns the long-lived dialogs, created once after it.

#include <QMainWindow>

class IPrompter;
class TDataModule1;
class TDlgAbout;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    TFormMain(TDataModule1& dm, IPrompter& prompter, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Creates the dialogs that live for the whole run, in their fixed order.
    void CreateDialogs();

    // Set when the first login was cancelled: the window is then never shown.
    bool TerminateRequested() const { return m_terminate; }

    bool MsgWarn(const QString& text);
    bool MsgInfo(const QString& text);
    bool MsgErr(const QString& text);
    bool MsgConf(const QString& text);

    IPrompter& Prompter() { return m_prompter; }
    TDataModule1& DataModule() { return m_dm; }

    TDlgAbout* DlgAbout = nullptr;

private:
    TDataModule1& m_dm;
    IPrompter& m_prompter;
    bool m_terminate = false;
};
