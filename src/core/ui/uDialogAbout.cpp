#include "uDialogAbout.h"

#include "core/uDataModule.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TDlgAbout::TDlgAbout(TDataModule1& dm, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAbout"));
    setWindowTitle(QStringLiteral("关于..."));

    // The AppVersion system parameter wins; the version read from the program file is used only
    // when that parameter is absent.
    const QString version =
        dm.FindSystemParam(QStringLiteral("AppVersion"))
            .value_or(TDataModule1::GetFileVersionText(QCoreApplication::applicationFilePath()));

    auto makeValue = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        // Values can be selected with the mouse, so they can be copied.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblVersion = makeValue("lblVersion", version);
    lblPhone = makeValue("lblPhone", dm.CompanyPhone());
    lblCopyRight = makeValue("lblCopyRight", dm.CompanyCopyRight());

    const QString site = dm.CompanyWebSite();
    lblWebSite = new QLabel(this);
    lblWebSite->setObjectName(QStringLiteral("lblWebSite"));
    // The label is rich text, so the site is HTML-escaped both as the link target and as the shown
    // text; an empty site gives an empty link.
    lblWebSite->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(site.toHtmlEscaped(), site.toHtmlEscaped()));
    lblWebSite->setTextFormat(Qt::RichText);
    // A click opens the link with the system's handler instead of only emitting linkActivated.
    lblWebSite->setOpenExternalLinks(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("版本信息："), lblVersion);
    form->addRow(QStringLiteral("服务热线："), lblPhone);
    form->addRow(QStringLiteral("公司网站："), lblWebSite);
    form->addRow(QStringLiteral("版权所有："), lblCopyRight);

    btnOk = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}
