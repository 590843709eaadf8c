/*
 * The retry dialog shown when the database server cannot be reached, and a prompter wrapper that
 * turns failures reported while the connection is lost into that dialog. OfferReconnect builds a
 * TDlgConnection whose probe asks the data module's server and whose finish reconnects the
 * database. Each Retry runs the probe through RunWhileWaiting and then finish, and accepts only
 * when both succeed. While the offer is open, m_offering makes further messages go straight to the
 * inner prompter, so nothing nests a second dialog.
 */
#include "uDialogConnection.h"

#include "core/uDataModule.h"
#include "core/ui/uBackgroundWork.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TDlgConnection::TDlgConnection(const QString& text, const QString& cancelText, TProbe probe,
                               TProbe finish, QWidget* parent)
    : QDialog(parent), m_probe(std::move(probe)), m_finish(std::move(finish)) {
    setObjectName(QStringLiteral("DlgConnection"));
    setWindowTitle(QStringLiteral("数据库服务器"));
    lblText = new QLabel(text, this);
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setWordWrap(true);
    lblText->setTextFormat(Qt::PlainText);
    lblState = new QLabel(this);
    lblState->setObjectName(QStringLiteral("lblState"));
    barBusy = new QProgressBar(this);
    barBusy->setObjectName(QStringLiteral("barBusy"));
    barBusy->setRange(0, 0); // moves without an end while an attempt runs
    barBusy->setTextVisible(false);
    barBusy->setVisible(false);
    btnRetry = new QPushButton(QStringLiteral("重试(&R)"), this);
    btnRetry->setObjectName(QStringLiteral("btnRetry"));
    btnRetry->setDefault(true);
    btnCancel = new QPushButton(cancelText, this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRetry);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblText);
    layout->addWidget(lblState);
    layout->addWidget(barBusy);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(btnRetry, &QPushButton::clicked, this, [this] { Retry(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Escape and the cancel button both end here, so while an attempt runs neither of them closes the
// dialog.
void TDlgConnection::reject() {
    // An attempt under way ends by itself; closing now would leave it
    // answering to nobody.
    if (!m_busy)
        QDialog::reject();
}

void TDlgConnection::Retry() {
    // A second Retry during an attempt is ignored rather than starting a parallel probe.
    if (m_busy)
        return;
    m_busy = true;
    ++m_attempts;
    btnRetry->setEnabled(false);
    btnCancel->setEnabled(false);
    barBusy->setVisible(true);
    // m_attempts counts from 1, so the first click shows attempt 1.
    lblState->setText(QStringLiteral("正在连接数据库服务器（第 %1 次重试）...").arg(m_attempts));
    QString reason;
    const TProbe probe = m_probe;
    // The probe is copied into a local that the waiting lambda captures by reference. An empty
    // probe counts as success and goes straight to finish.
    bool ok = !probe || RunWhileWaiting([&probe, &reason] { return probe(&reason); });
    // finish runs only after a successful probe. The reason shown on failure is whichever of the
    // two wrote it last.
    if (ok && m_finish)
        ok = m_finish(&reason);
    barBusy->setVisible(false);
    btnRetry->setEnabled(true);
    btnCancel->setEnabled(true);
    // The controls and the busy flag are restored before accept or the failure text, so a failed
    // attempt leaves the dialog ready for another click.
    m_busy = false;
    if (ok) {
        lblState->clear();
        accept();
        return;
    }
    lblState->setText(QStringLiteral("第 %1 次重试失败：%2").arg(m_attempts).arg(reason));
}

QString ReconnectedText() {
    return QStringLiteral("已重新连接数据库服务器。刚才的操作没有写入数据库，请再做一次。");
}

bool TConnectionPrompter::Message(PromptKind kind, const QString& caption, const QString& text) {
    // Confirmations and information always pass through, as does everything while an offer is
    // already showing or while the data module reports the connection intact. An error or warning
    // otherwise becomes the offer, and true is returned whatever the operator chose.
    if (kind == PromptKind::Conf || kind == PromptKind::Info || m_offering ||
        !m_dm.ConnectionLost())
        return m_inner.Message(kind, caption, text);
    OfferReconnect(text);
    return true;
}

bool TConnectionPrompter::OfferReconnect(const QString& failure) {
    // Set before the dialog exists, so messages raised by ProbeServer or ReconnectDatabase reach
    // the inner prompter instead of opening another offer.
    m_offering = true;
    TDataModule1& dm = m_dm;
    QString text = TDataModule1::ConnectionLostText();
    if (!failure.isEmpty())
        text += QStringLiteral("：") + failure;
    text +=
        QStringLiteral("\n操作没有完成，也没有写入任何内容。请在服务器恢复后点“重试”重新连接。");
    TDlgConnection dlg(
        text, QStringLiteral("取消(&C)"), [&dm](QString* reason) { return dm.ProbeServer(reason); },
        [&dm](QString* reason) { return dm.ReconnectDatabase(reason); });
    // RunModal lets tests answer the dialog. When it is empty the dialog runs with exec().
    const int answer = RunModal ? RunModal(dlg) : dlg.exec();
    m_offering = false;
    if (answer != QDialog::Accepted)
        return false;
    // Goes to the inner prompter directly, so the success note is never rerouted.
    m_inner.Message(PromptKind::Info, PromptCaption(PromptKind::Info), ReconnectedText());
    return true;
}
