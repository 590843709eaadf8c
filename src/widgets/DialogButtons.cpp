/*
 * Builds a dialog's closing row: OK is the default button and accepts, Cancel rejects, and the
 * leading widgets sit at the left ahead of a stretch that pushes both buttons to the right.
 */
#include "DialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

TDialogButtons AddDialogButtons(QDialog* dialog, const QString& okText,
                                std::initializer_list<QWidget*> leading) {
    auto* ok = new QPushButton(okText, dialog);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    // The "&C" makes Alt+C the Cancel shortcut.
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The row is created without a parent; the caller adds it to the dialog's layout.
    auto* row = new QHBoxLayout;
    for (QWidget* w : leading)
        row->addWidget(w);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return {ok, cancel, row};
}
