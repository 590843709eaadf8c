#include "uDialogSmsNote.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDlgSmsNote::TDlgSmsNote(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgSmsNote"));
    setWindowTitle(QStringLiteral("短语内容"));
    edtNote = new QPlainTextEdit(this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    btnOk = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtNote, 1);
    layout->addLayout(buttons);
    resize(420, 240);
}

void TDlgSmsNote::SetNote(const QString& text) {
    m_given = text;
    edtNote->setPlainText(text);
    m_givenShown = edtNote->toPlainText();
}

QString TDlgSmsNote::Note() const {
    const QString shown = edtNote->toPlainText();
    return shown == m_givenShown ? m_given : shown;
}

void TDlgSmsNote::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edtNote->setFocus();
    edtNote->selectAll();
}
