#pragma once
// Lets an edit take typed digits only (plus the few extra characters it asks
// for). Shortcuts, control keys and pasting pass; the text is not filtered.

#include <QObject>
#include <QString>

class TDigitKeyFilter : public QObject {
    Q_OBJECT
public:
    // Installs a filter owned by edit.
    static TDigitKeyFilter* Install(QObject* edit, const QString& extra = QString());

    // True when the key event would type a character the filter refuses.
    bool Refuses(const QEvent* event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDigitKeyFilter(QObject* parent, const QString& extra);
    QString m_extra;
};
