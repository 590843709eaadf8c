/*
 * Builds the default CustomerInfo field definitions once and returns the same vector on every
 * call. Standard fields start enabled and displayed, with one letter used by both the workbook and
 * the text layout. Spare columns start disabled and hidden, with their slot label as both custom
 * name and title.
 */
#include "uFieldDefine.h"

namespace {

// Both layout keys get stdColumn, so the workbook and text layouts list the same fields in the
// same order. An empty key keeps the field out of the standard layout.
TFieldDefine standardField(const char* fieldName, const char* title, const char* isDate,
                           const char* stdColumn) {
    const QString column = QString::fromUtf8(stdColumn);
    return {QStringLiteral("CustomerInfo"),
            QString::fromUtf8(fieldName),
            QString(),
            QString::fromUtf8(title),
            QStringLiteral("1"),
            QStringLiteral("1"),
            QStringLiteral("0"),
            QString::fromUtf8(isDate),
            column,
            column,
            QStringLiteral("0")};
}

TFieldDefine spareField(int column, const QString& slotLabel, const char* isDate) {
    return {QStringLiteral("CustomerInfo"),
            QStringLiteral("CustomField%1").arg(column),
            slotLabel,
            slotLabel,
            QStringLiteral("0"),
            QStringLiteral("0"),
            QStringLiteral("1"),
            QString::fromUtf8(isDate),
            QString(),
            QString(),
            QStringLiteral("0")};
}

std::vector<TFieldDefine> buildDefaults() {
    std::vector<TFieldDefine> rows = {
        standardField("MobileNumber", "手机号码", "0", "A"),
        standardField("Name", "姓名", "0", "B"),
        standardField("Sex", "性别", "0", ""),
        standardField("Appellation", "称呼", "0", "C"),
        standardField("Company", "工作单位", "0", "D"),
        standardField("Telephone", "固定电话", "0", "E"),
        standardField("QQ", "QQ", "0", "F"),
        standardField("Birthday", "生日", "1", "G"),
        standardField("Fax", "传真", "0", ""),
        standardField("Email", "Email", "0", ""),
        standardField("PostCode", "邮编", "0", ""),
        standardField("Address", "地址", "0", "H"),
        standardField("Memo", "备注", "0", "I"),
    };
    // Text spares take CustomField1 to 10 and date spares CustomField11 to 20. For k=1 the second
    // loop gives CustomField11 labelled 日期字段1.
    for (int k = 1; k <= 10; ++k)
        rows.push_back(spareField(k, QStringLiteral("文本字段%1").arg(k), "0"));
    for (int k = 1; k <= 10; ++k)
        rows.push_back(spareField(k + 10, QStringLiteral("日期字段%1").arg(k), "1"));
    return rows;
}

} // namespace

const std::vector<TFieldDefine>& DefaultFieldDefines() {
    // A function-local static, built on the first call; C++ makes that initialization happen once
    // even across threads.
    static const std::vector<TFieldDefine> rows = buildDefaults();
    return rows;
}
