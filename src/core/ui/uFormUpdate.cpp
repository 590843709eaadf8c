/*
 * Implements the rebuild progress window: a fixed 320 by 90 frameless dialog with a static line
 * and a prompt line that SetPrompt replaces. Show centres the window on the primary screen and
 * raises it; Close only hides it.
 */
#include "uFormUpdate.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TFormUpdate::TFormUpdate(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("FormUpdate"));
    setWindowTitle(QStringLiteral("更新数据..."));
    Label1 = new QLabel(QStringLiteral("正在更新数据，请稍候..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    lblPrompt = new QLabel(QStringLiteral("---"), this);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(Label1);
    layout->addWidget(lblPrompt);
    setFixedSize(320, 90);
}

void TFormUpdate::Show() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
}

void TFormUpdate::SetPrompt(const QString& text) {
    lblPrompt->setText(text);
}

void TFormUpdate::Close() {
    hide();
}
