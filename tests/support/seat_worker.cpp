// A seat that edits one user's customer book at random, for the tests that
// run several seats at once against one server book. It opens the book as
// smsctl does (the environment names the application folder and the book)
// and prints what it did as one JSON object on standard output.
//
//   seat_worker USER SEED OPERATIONS TAG

#include "core/uDataModule.h"
#include "core/uProgramDatabase.h"
#include "customers/uCustomerRecord.h"
#include "customers/uCustomerType.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <random>
#include <vector>

namespace {

std::vector<int> groupsOf(TDataModule1& dm) {
    std::vector<int> ids;
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID from CustomerTypeInfo where UserId=? order by ID"));
    q.bind(1, dm.UserId);
    while (q.step())
        ids.push_back(q.integer(0));
    return ids;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: seat_worker USER SEED OPERATIONS TAG\n");
        return 2;
    }
    QString error;
    std::unique_ptr<TDataModule1> dm = OpenProgramDatabase(QString(), nullptr, &error);
    if (!dm) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    dm->UserId = args[1].toInt();
    std::mt19937 random(args[2].toUInt());
    const int operations = args[3].toInt();
    const QString tag = args[4];

    QJsonArray created;   // [id, parent or 0, title]
    QJsonArray renamed;   // [id, title]
    QJsonArray deleted;   // id
    QJsonArray customers; // [id, group]
    int gone = 0;         // the chosen group was deleted by another seat first
    QJsonArray failures;  // anything else that went wrong

    auto pick = [&](const std::vector<int>& from) {
        return from.empty() ? 0 : from[random() % from.size()];
    };
    for (int i = 0; i < operations; ++i) {
        const std::vector<int> groups = groupsOf(*dm);
        const int group = pick(groups);
        const unsigned roll = random() % 100;
        const QString title = QStringLiteral("%1-%2").arg(tag).arg(i);
        bool wasGone = false;
        if (roll < 10 || groups.empty()) {
            const int id = TCustomerType::AddType(*dm, 0, title);
            if (id > 0)
                created.append(QJsonArray{id, 0, title});
            else
                failures.append(QStringLiteral("add top-level: ") + dm->UniConnection1.lastError());
        } else if (roll < 45) {
            const int id = TCustomerType::AddSubType(*dm, group, title, &wasGone);
            if (id > 0)
                created.append(QJsonArray{id, group, title});
            else if (!wasGone)
                failures.append(QStringLiteral("add sub: ") + dm->UniConnection1.lastError());
        } else if (roll < 60) {
            if (TCustomerType::UpdateType(*dm, group, title, &wasGone))
                renamed.append(QJsonArray{group, title});
            else if (!wasGone)
                failures.append(QStringLiteral("rename: ") + dm->UniConnection1.lastError());
        } else if (roll < 67 && groups.size() > 3) {
            if (TCustomerType::DeleteType(*dm, group, &wasGone))
                deleted.append(group);
            else if (!wasGone)
                failures.append(QStringLiteral("delete: ") + dm->UniConnection1.lastError());
        } else {
            const QString mobile =
                QStringLiteral("13%1").arg(random() % 1000000000, 9, 10, QLatin1Char('0'));
            const QString fault = TCustomerRecord::Insert(
                *dm, group, {{QStringLiteral("MobileNumber"), mobile}, {"Name", title}}, &wasGone);
            if (fault.isEmpty())
                customers.append(
                    QJsonArray{static_cast<qint64>(dm->UniConnection1.lastInsertId()), group});
            else if (!wasGone)
                failures.append(QStringLiteral("customer: ") + fault);
        }
        if (wasGone)
            ++gone;
    }
    const QJsonObject out{{"created", created},     {"renamed", renamed}, {"deleted", deleted},
                          {"customers", customers}, {"gone", gone},       {"failures", failures}};
    std::fprintf(stdout, "%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return failures.isEmpty() ? 0 : 1;
}
