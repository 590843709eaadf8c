/*
 * Tests parseConfig against inline JSON: the defaults, a full configuration and a list of refused
 * inputs. It also checks the demo.json and errmsgs.ini files found under SIM_SOURCE_DIR. Every
 * refused configuration must come with a non-empty error text, which the command-line program
 * prints after the file name.
 */
#include "Config.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// If the file cannot be opened, the test fails here and the read returns nothing, so the parse
// that follows fails as well.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return f.readAll();
}

// An empty object leaves every operation on its built-in path, one account named demo, the 70/67
// billing rule and a non-empty list of built-in locations.
TEST(Config, EmptyObjectKeepsTheBuiltInDefaults) {
    QString error;
    const auto c = sim::parseConfig("{}", error);
    ASSERT_TRUE(c) << error.toStdString();
    EXPECT_EQ(c->path(sim::Operation::Send), "/msg/HttpBatchSendSM");
    EXPECT_EQ(c->path(sim::Operation::SendVar), "/msg/HttpVarSM");
    EXPECT_EQ(c->path(sim::Operation::Balance), "/msg/QueryBalanceNew");
    EXPECT_EQ(c->path(sim::Operation::ChangePassword), "/msg/ChangePswd");
    EXPECT_EQ(c->path(sim::Operation::Report), "/msg/QueryReport");
    EXPECT_EQ(c->path(sim::Operation::Reply), "/msg/QueryMo");
    EXPECT_EQ(c->path(sim::Operation::Location), "/phonearea.php");
    ASSERT_EQ(c->accounts.size(), 1u);
    EXPECT_EQ(c->accounts[0].name, "demo");
    EXPECT_EQ(c->billing.singleLength, 70);
    EXPECT_EQ(c->billing.multiLength, 67);
    EXPECT_FALSE(c->locations.empty());
}

// The JSON mixes forms the parser accepts: a numeric product id, a path with no leading slash, a
// partial paths object, and a fault that has nothing but a delay.
TEST(Config, FullConfigIsRead) {
    const QByteArray json = R"({
      "accounts": [{"account": "a1", "password": "p",
                    "products": [{"id": 7, "name": "N", "balance": 12}],
                    "replies": [{"from": "13800000001", "to": "1069", "time": "20240101000000",
                                 "text": "hi"}]}],
      "billing": {"singleLength": 60, "multiLength": 57},
      "paths": {"send": "api/send", "balance": "/api/balance"},
      "locations": [{"prefix": "1380000", "province": "P", "city": "C", "sp": "S"}],
      "failNumbers": ["13900000000"],
      "limits": {"maxNumbersPerSend": 10, "maxEntriesPerVarSend": 5},
      "faults": [{"op": "send", "nth": 2, "count": 0, "action": "status", "status": "104"},
                 {"delayMs": 50}]
    })";
    QString error;
    const auto c = sim::parseConfig(json, error);
    ASSERT_TRUE(c) << error.toStdString();
    ASSERT_EQ(c->accounts.size(), 1u);
    const sim::Account& a = c->accounts[0];
    EXPECT_EQ(a.name, "a1");
    ASSERT_EQ(a.products.size(), 1u);
    // A numeric id is read as its decimal text.
    EXPECT_EQ(a.products[0].id, "7");
    EXPECT_EQ(a.products[0].balance, 12);
    ASSERT_EQ(a.replies.size(), 1u);
    EXPECT_EQ(a.replies[0].text, "hi");
    EXPECT_EQ(c->billing.singleLength, 60);
    // "api/send" is given a leading slash.
    EXPECT_EQ(c->path(sim::Operation::Send), "/api/send");
    EXPECT_EQ(c->path(sim::Operation::Balance), "/api/balance");
    // Paths that are left out keep their defaults.
    EXPECT_EQ(c->path(sim::Operation::Report), "/msg/QueryReport");
    // A configured prefix replaces the built-in one with the same digits.
    int matches = 0;
    for (const sim::Location& l : c->locations) {
        if (l.prefix == "1380000") {
            ++matches;
            EXPECT_EQ(l.province, "P");
        }
    }
    EXPECT_EQ(matches, 1);
    EXPECT_TRUE(c->failNumbers.count("13900000000"));
    EXPECT_EQ(c->maxNumbersPerSend, 10);
    EXPECT_EQ(c->maxEntriesPerVarSend, 5);
    ASSERT_EQ(c->faults.size(), 2u);
    EXPECT_EQ(c->faults[0].op, sim::Operation::Send);
    EXPECT_EQ(c->faults[0].nth, 2);
    EXPECT_EQ(c->faults[0].count, 0);
    EXPECT_EQ(c->faults[0].action, sim::FaultAction::Status);
    EXPECT_EQ(c->faults[0].status, "104");
    // A fault without "op" has no operation set. Without "action" it gets the None action.
    EXPECT_FALSE(c->faults[1].op);
    EXPECT_EQ(c->faults[1].action, sim::FaultAction::None);
    EXPECT_EQ(c->faults[1].delayMs, 50);
}

// Each case breaks one rule: malformed JSON, a top-level array, an account without a name, a
// product without an id, a fractional or text balance, a zero multiLength, an unknown paths key, a
// location without a prefix, an unknown op or action, a status action without its status, an nth
// of 0, and a negative delay.
TEST(Config, InvalidConfigsAreRefusedWithAReason) {
    const char* cases[] = {
        "{",
        "[]",
        R"({"accounts": [{"password": "p"}]})",
        R"({"accounts": [{"account": "a", "products": [{"name": "n"}]}]})",
        R"({"accounts": [{"account": "a", "products": [{"id": "1", "balance": 1.5}]}]})",
        R"({"accounts": [{"account": "a", "products": [{"id": "1", "balance": "9"}]}]})",
        R"({"billing": {"multiLength": 0}})",
        R"({"paths": {"sendAll": "x"}})",
        R"({"locations": [{"province": "P"}]})",
        R"({"faults": [{"op": "nosuch"}]})",
        R"({"faults": [{"action": "explode"}]})",
        R"({"faults": [{"action": "status"}]})",
        R"({"faults": [{"nth": 0}]})",
        R"({"faults": [{"delayMs": -1}]})",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        QString error;
        EXPECT_FALSE(sim::parseConfig(json, error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(ShippedFiles, DemoConfigHasTheDemoAccountWithTwoProducts) {
    QString error;
    // SIM_SOURCE_DIR is a string literal, joined to the file name at compile time.
    const auto c = sim::parseConfig(readFile(SIM_SOURCE_DIR "/demo.json"), error);
    ASSERT_TRUE(c) << error.toStdString();
    // Other accounts may be present. Only demo is checked: it must have two products, each named
    // and with a positive balance.
    const auto demo = std::find_if(c->accounts.begin(), c->accounts.end(),
                                   [](const sim::Account& a) { return a.name == "demo"; });
    ASSERT_NE(demo, c->accounts.end());
    EXPECT_EQ(demo->password, "demo123");
    ASSERT_EQ(demo->products.size(), 2u);
    for (const sim::Product& p : demo->products) {
        EXPECT_FALSE(p.name.empty());
        EXPECT_GT(p.balance, 0);
    }
}

// Every status an operation can answer has a text in the example file.
TEST(ShippedFiles, ErrorMessagesCoverEveryStatus) {
    // Keys are read as "Section/code". A missing key reads as an empty string and fails the check.
    QSettings ini(SIM_SOURCE_DIR "/errmsgs.ini", QSettings::IniFormat);
    ASSERT_EQ(ini.status(), QSettings::NoError);
    struct Section {
        const char* name;
        std::vector<const char*> codes;
    } sections[] = {
        {"Func_BatchSendSMNormal", {"101", "102", "103", "104", "105", "106", "107", "108", "109"}},
        {"Func_QueryBalance", {"101", "102"}},
        {"Func_QueryReport", {"101", "102", "110"}},
        {"Func_QueryReply", {"101", "102", "110"}},
        {"Func_ChangePswd", {"101", "102", "111"}},
    };
    for (const Section& s : sections) {
        for (const char* code : s.codes) {
            SCOPED_TRACE(std::string(s.name) + "/" + code);
            const QString text = ini.value(QString("%1/%2").arg(s.name, code)).toString();
            EXPECT_FALSE(text.isEmpty());
            // Read as UTF-8: the texts are Chinese, so no replacement characters.
            EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
        }
    }
}

} // namespace
