/*
 * Splits the assigned text strictly at the delimiter, a null delimiter taken as a comma; assigning
 * the same text again is skipped.
 */
#include "uVelkStringList.h"

void TVelkStringList::SetDelimitedText(const QString& value) {
    if (value == m_delimitedText)
        return;
    m_delimitedText = value;
    if (m_delimiter.isNull())
        m_delimiter = QLatin1Char(',');
    QStringList::operator=(value.split(m_delimiter, Qt::KeepEmptyParts));
}
