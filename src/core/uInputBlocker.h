#pragma once
// While one of these lives, the program discards keyboard and mouse input and
// refuses to close windows, yet keeps painting: long work (a send, a gateway
// request) can hand control to the event loop without anything else starting.

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class TInputBlocker : public QObject {
public:
    TInputBlocker();
    ~TInputBlocker() override;
    TInputBlocker(const TInputBlocker&) = delete;
    TInputBlocker& operator=(const TInputBlocker&) = delete;

    static bool Active();

    // Lets input through while it lives: a message box or file dialog shown
    // during blocked work must still take its answer.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };

    // Lets waiting paint and timer events through; input is dropped.
    static void PumpEvents();

    // Input that passes(watched, event) accepts still gets through: the stop
    // button of a send. Lasts as long as owner.
    static void AddOpening(QObject* owner,
                           std::function<bool(QObject* watched, QEvent* event)> passes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Hands a long loop's control to the event loop by time, about every 50 ms,
// whatever a row or a group costs: painting stays smooth on a slow machine
// and a fast loop does not spend its time repainting.
class TEventPump {
public:
    // report, when given, is told the work done so far just before each pump.
    explicit TEventPump(std::function<void(qint64 done)> report = {}, int intervalMs = 50);

    // Cheap enough to call for every row.
    void Tick(qint64 done) {
        if ((++m_calls & 63) == 0 && m_timer.elapsed() >= m_interval)
            Pump(done);
    }
    // Reports and pumps now.
    void Pump(qint64 done);

private:
    std::function<void(qint64)> m_report;
    QElapsedTimer m_timer;
    qint64 m_interval;
    quint32 m_calls = 0;
};
