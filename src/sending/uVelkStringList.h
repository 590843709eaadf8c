#pragma once
// A string list whose delimited text splits strictly at every delimiter: no
// quoting, no trimming, empty fields kept.

#include <QString>
#include <QStringList>

class TVelkStringList : public QStringList {
public:
    TVelkStringList() = default;

    QChar Delimiter() const { return m_delimiter; }
    void SetDelimiter(QChar d) { m_delimiter = d; }

    // The value last assigned, not a text rebuilt from the items.
    const QString& DelimitedText() const { return m_delimitedText; }
    // Splits value into the items, unless it equals the value last assigned.
    void SetDelimitedText(const QString& value);

private:
    QChar m_delimiter = QLatin1Char(',');
    QString m_delimitedText;
};
