#pragma once
// The closing row of a dialog: OK (the default button) and Cancel at the
// right, accepting and rejecting the dialog; optional widgets at the left.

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
                                std::initializer_list<QWidget*> leading = {});
