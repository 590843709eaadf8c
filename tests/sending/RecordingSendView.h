#pragma once
// What the send workflow tests share: the view they give a send and the
// readers of the simulator's request log.

#include "core/uClock.h"
#include "sending/uNormalSend.h"
#include "support/SimProcess.h"

#include <QJsonArray>
#include <QJsonObject>

#include <QDateTime>
#include <QStringList>

#include <vector>

struct Shown {
    QString Kind;
    QString Text;
    TNormalSendFocus Focus;
};

// Records what the workflow shows; each batch may move the clock on.
class RecordingView : public INormalSendView {
public:
    void Warn(const QString& t, TNormalSendFocus f) override { Log.push_back({"warn", t, f}); }
    void Info(const QString& t, TNormalSendFocus f) override { Log.push_back({"info", t, f}); }
    void Err(const QString& t) override { Log.push_back({"err", t, TNormalSendFocus::None}); }
    void ShowProgress(bool visible) override { Progress << visible; }
    void BatchStarting(int batch, int batches) override {
        Batches << QStringLiteral("%1/%2").arg(batch).arg(batches);
        if (Clock)
            ::Clock::SetFixed(ClockStart.addSecs(60 * batch));
    }
    void Refreshed() override { ++Refreshes; }
    QStringList Texts() const {
        QStringList out;
        for (const Shown& s : Log)
            out << s.Kind + ":" + s.Text;
        return out;
    }
    std::vector<Shown> Log;
    QList<bool> Progress;
    QStringList Batches;
    int Refreshes = 0;
    bool Clock = false;
    QDateTime ClockStart;
};

// The logged requests to path, oldest first.
inline QList<QJsonObject> RequestsTo(const SimProcess& sim, const QString& path) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : sim.Log())
        if (v.toObject()["path"].toString() == path)
            out << v.toObject();
    return out;
}

// The decoded value of key in a logged request's form.
inline QString FormField(const QJsonObject& req, const QString& key) {
    for (const QString& kv : SimProcess::FormOf(req))
        if (kv.startsWith(key + "="))
            return kv.mid(key.size() + 1);
    return QString();
}
