#pragma once
// One row of the per-user customer field definitions, and the rows every new
// user starts with.

#include <QString>

#include <vector>

struct TFieldDefine {
    QString TableName;
    QString FieldName;
    QString CustomName;
    QString Title;
    QString IsDisplay;
    QString IsUsed;
    QString IsCustom;
    QString IsDate;
    QString StdExcelColumn;
    QString StdTextColumn;
    QString IsAutoRemind;
};

// The 33 default definitions of CustomerInfo's fields, in insertion order:
// thirteen standard fields, then the ten text and ten date spare columns.
const std::vector<TFieldDefine>& DefaultFieldDefines();
