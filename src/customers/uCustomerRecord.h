#pragma once
// One customer record of CustomerInfo: reading and writing the columns a
// screen names, the duplicate-number check and the spare columns the
// logged-in user has enabled and shown.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class TDataModule1;

// An enabled and shown spare column of the logged-in user.
struct TCustomFieldInfo {
    int ID = 0;
    QString FieldName; // a known CustomerInfo column
    QString Title;
    bool IsDate = false;
};

// Column and value pairs, in the order the screen lists its controls.
using TCustomerValues = std::vector<std::pair<QString, QString>>;

struct TCustomerSaveOutcome {
    enum Kind { Ok, Warn, Info, Err };
    Kind Result = Ok;
    QString Message; // for Warn, Info and Err
    // The number was refused by the database as not unique: the operator
    // should be put back into the mobile number box.
    bool MobileNotUnique = false;
};

class TCustomerRecord {
public:
    // Spare columns with IsUsed and IsDisplay of the logged-in user, highest
    // ID first; rows naming no known column are left out. Empty on failure.
    static std::vector<TCustomFieldInfo> LoadCustomFields(TDataModule1& dm);

    // The texts of columns of the customer id, in the same order (NULL reads
    // as the empty text). std::nullopt when there is no such row, a column is
    // unknown or the read fails.
    static std::optional<QStringList> ReadColumns(TDataModule1& dm, int id,
                                                  const QStringList& columns);

    // Another customer than id in group typeId has the number mobile, compared
    // as stored. std::nullopt on a failure, with its text in error.
    static std::optional<bool> MobileNumberExists(TDataModule1& dm, int typeId,
                                                  const QString& mobile, int id,
                                                  QString* error = nullptr);

    // A new customer of the logged-in user in group typeId with values; other
    // columns stay empty. The error text, empty on success. A group the user
    // no longer has (deleted by another seat) takes nothing: GroupGoneText()
    // with groupGone set.
    static QString Insert(TDataModule1& dm, int typeId, const TCustomerValues& values,
                          bool* groupGone = nullptr);
    // Writes values into the customer id; other columns keep their values.
    // The error text, empty on success. A customer that is gone (deleted by
    // another seat) is not written again: CustomerGoneText() with
    // customerGone set.
    static QString Update(TDataModule1& dm, int id, const TCustomerValues& values,
                          bool* customerGone = nullptr);
    static QString CustomerGoneText();
    static QString GroupGoneText();

    // Checks the number in values (column MobileNumber) and inserts (id <= 0)
    // or updates the customer; the first failing check gives the outcome.
    // loaded, for an update: the values as the editor showed them at first;
    // only the columns changed since are written, so that another seat's
    // change to other columns of the same customer stays.
    static TCustomerSaveOutcome Save(TDataModule1& dm, int id, int typeId,
                                     const TCustomerValues& values,
                                     const TCustomerValues* loaded = nullptr);

    // The database's refusal of a second row with the same mobile number.
    static bool IsMobileNotUniqueError(const QString& error);
};
