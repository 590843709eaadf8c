#pragma once
// While one of these lives, the program discards keyboard and mouse input and
// refuses to close windows, yet keeps painting: long work (a send, a gateway
// request) can hand control to the event loop without anything else starting.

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
