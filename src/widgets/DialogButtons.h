#pragma once
// The closing row of a dialog: OK (the default button) and Cancel at the
// right, accepting and rejecting the dialog; optional widgets at the left.
// The buttons are named btnOk and btnCancel unless names are given.

#include <QString>

#include <initializer_list>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

struct TDialogButtons {
    QPushButton* Ok;
    QPushButton* Cancel;
    QHBoxLayout* Row;
};

TDialogButtons AddDialogButtons(QDialog* dialog, const QString& okText,
                                std::initializer_list<QWidget*> leading = {},
                                const char* okName = "btnOk", const char* cancelName = "btnCancel");
