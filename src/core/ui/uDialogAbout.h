/*
 * Declares the About dialog built from a data module; its labels and OK button are public members
 * that the constructor sets.
 */
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TDataModule1;

class TDlgAbout : public QDialog {
    Q_OBJECT
public:
    TDlgAbout(TDataModule1& dm, QWidget* parent = nullptr);

    QLabel* lblVersion;
    QLabel* lblPhone;
    QLabel* lblWebSite;
    QLabel* lblCopyRight;
    QPushButton* btnOk;
};
