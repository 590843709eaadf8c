#pragma once
// Reading and changing the logged-in user's customer field definitions as the
// field definition dialog does: only the display flag of a standard field, and
// the title and the enabled and display flags of a spare column.

#include <QString>

#include <vector>

class TDataModule1;

// One FieldDefines row of CustomerInfo as the dialog shows it.
struct TFieldDefineRow {
    int ID = 0;
    QString FieldName;
    QString CustomName;
    QString Title;
    QString IsDisplay;
    QString IsUsed;
    QString IsCustom;
    QString IsDate;
    QString IsAutoRemind;
};

struct TFieldDefineEditResult {
    enum Kind {
        Saved,
        Refused, // broke a rule; Message is the warning
        Failed,  // the database refused the write; Message is its error
    };
    Kind Result = Saved;
    QString Message;
};

class TFieldDefinesEditor {
public:
    // The user's standard (custom false) or spare (custom true) rows in
    // ascending ID. False on a database failure; rows then holds what was read.
    static bool LoadFieldDefines(TDataModule1& dm, bool custom, std::vector<TFieldDefineRow>& rows);

    // The warning of the first rule an edited spare row breaks, or the empty
    // text. Reads the other spare rows of the user for the duplicate title.
    static QString CheckCustomField(TDataModule1& dm, const TFieldDefineRow& row);

    // Checks a spare row, then writes the changeable columns of row (the display
    // flag only for a standard field) to the user's row with its ID. Runs in its
    // own savepoint so that a refused write leaves an open transaction usable.
    // before, when given, is the row as shown before the edit: only the
    // columns that differ from it are written, so that another seat's change
    // to another column of the same row stays.
    static TFieldDefineEditResult ApplyEdit(TDataModule1& dm, const TFieldDefineRow& row,
                                            const TFieldDefineRow* before = nullptr);
};
