/*
 * Shared fixture for screen tests. SetUp opens a data module in a temporary home, points it at the
 * running simulator, and attaches the SMS interface to it. TearDown detaches it again. startMain
 * builds the main window so that every modal dialog is answered by answerLogin. column and
 * loggedPaths then let tests inspect the local database and the requests the simulator received.
 */
#pragma once
// A data module, the simulator and the gateway client wired together for
// screen tests.

#include "app/ui/main.h"
#include "core/uDataModule.h"
#include "gateway/uSmsInterface.h"
#include "gateway/ui/uDialogLogin.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

// Two accounts, so that tests can log in as one and then switch to the other.
inline const QByteArray& GuiSimConfig() {
    static const QByteArray config = R"({
      "accounts": [
        {"account": "demo", "password": "demo123",
         "products": [{"id": "1001", "name": "行业短信", "balance": 5000},
                      {"id": "1002", "name": "营销短信", "balance": 800}]},
        {"account": "other", "password": "pw2",
         "products": [{"id": "7", "name": "P", "balance": 10}]}
      ]
    })";
    return config;
}

class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator member is constructed before SetUp runs. A failed start stops the test
        // here.
        ASSERT_TRUE(sim.Started());
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->SetServerIp(sim.ServerIp());
        TSmsInterface::Attach(dm.get());
        // Reset after Attach so that no state left by an earlier test reaches this one.
        TSmsInterface::Reset();
    }
    void TearDown() override {
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    // A main window after a successful first login as account.
    std::unique_ptr<TFormMain> startMain(const QString& account = "demo",
                                         const QString& pswd = "demo123") {
        // Every modal dialog the window opens goes through RunModal instead of an event loop. Only
        // the login dialog is filled in.
        auto main = std::make_unique<TFormMain>(*dm, prompter);
        main->RunModal = [this, account, pswd](QDialog& d) {
            return answerLogin(d, account, pswd);
        };
        EXPECT_TRUE(main->FormCreate());
        main->CreateDialogs();
        return main;
    }
    // Any dialog other than the login is rejected.
    static int answerLogin(QDialog& d, const QString& account, const QString& pswd) {
        auto* dlg = qobject_cast<TDlgLogin*>(&d);
        if (!dlg)
            return QDialog::Rejected;
        dlg->cmbAccount->setEditText(account);
        dlg->edtPswd->setText(pswd);
        // The result is cleared first, so the returned value comes from the click alone.
        dlg->setResult(QDialog::Rejected);
        dlg->suiButton1->click();
        return dlg->result();
    }
    // Collects the first column of every row the query returns, as text.
    QStringList column(const QString& sql) {
        QStringList out;
        db::Statement q(dm->UniConnection1, sql);
        while (q.step())
            out << q.text(0);
        return out;
    }
    QStringList loggedPaths() const {
        QStringList paths;
        for (const QJsonValue& v : sim.Log())
            paths << v.toObject().value("path").toString();
        return paths;
    }

    // Members are destroyed in reverse order, so the data module is released before the simulator
    // and the temporary home it uses.
    TempHome home;
    SimProcess sim{GuiSimConfig()};
    std::unique_ptr<TDataModule1> dm;
    ScriptedPrompter prompter;
};
