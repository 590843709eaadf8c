/*
 * Shared fixture for customer import and export tests. SetUp opens a data module in a temporary
 * home as user 1, creates the default field definitions and adds an empty group whose ID is kept
 * in group. add inserts a customer into any group, and rows and count read a group back, all
 * through UniConnection1. StdFields and StdTitles list the nine standard columns in the same
 * order, as field names and as column titles.
 */
#pragma once
// A user with the default field definitions and an empty group, and the
// files an import or export test reads and writes.

#include "core/uDataModule.h"
#include "customers/uCustomerType.h"
#include "support/SheetFiles.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// The nine columns of the standard layouts, in file order.
inline const QStringList& StdFields() {
    static const QStringList f = {"MobileNumber", "Name",    "Appellation", "Company", "Telephone",
                                  "QQ",           "Birthday", "Address",     "Memo"};
    return f;
}
inline const QStringList& StdTitles() {
    static const QStringList t = {"手机号码", "姓名", "称呼", "工作单位", "固定电话",
                                  "QQ",       "生日", "地址", "备注"};
    return t;
}

class CustomerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
        dm->CreateCustomFields();
        group = TCustomerType::AddType(*dm, 0, "导入");
        ASSERT_GT(group, 0);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // add writes one "?" per field after UserId and TypeId, so values bind from parameter 3 on. A
    // value missing from the list binds as an empty string through QStringList::value. add returns
    // the new row's ID.
    int add(int typeId, const QStringList& values, const QStringList& fields = StdFields()) {
        QString marks;
        for (int i = 0; i < fields.size(); ++i)
            marks += ",?";
        db::Statement q(dm->UniConnection1, "insert into CustomerInfo (UserId,TypeId," +
                                                fields.join(',') + ") values(?,?" + marks + ")");
        q.bind(1, dm->UserId).bind(2, typeId);
        for (int i = 0; i < fields.size(); ++i)
            q.bind(i + 3, values.value(i));
        EXPECT_TRUE(q.exec()) << q.error().toStdString();
        return int(dm->UniConnection1.lastInsertId());
    }
    // The group's customers in ID order, each as its fields joined by "|".
    QStringList rows(int typeId, const QStringList& fields = StdFields()) {
        QStringList out;
        db::Statement q(dm->UniConnection1,
                        "select " + fields.join(',') + " from CustomerInfo where TypeId=? order by ID");
        q.bind(1, typeId);
        while (q.step()) {
            QStringList values;
            for (int c = 0; c < fields.size(); ++c)
                values << q.text(c);
            out << values.join('|');
        }
        return out;
    }
    // count reuses rows with just the ID column, so it counts the group's customers.
    int count(int typeId) { return int(rows(typeId, {"ID"}).size()); }

    TempHome home;
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
    int group = 0;
};
