#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <utility>

// Runs work once the first window of the process has been exposed and
// painted (or after a while, should no window be exposed): what the window
// does not need to show itself waits until it is on screen.
class AfterFirstFrame : public QObject
{
public:
    static constexpr int kLatestMs = 2000;

    static void run(std::function<void()> work)
    {
        QPointer<AfterFirstFrame> waiting = new AfterFirstFrame(std::move(work));
        QCoreApplication::instance()->installEventFilter(waiting);
        QTimer::singleShot(kLatestMs, waiting, [waiting] {
            if (waiting)
                waiting->fire();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow*>(watched)->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // After the expose event is handled, which paints the window.
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    explicit AfterFirstFrame(std::function<void()> work)
        : QObject(QCoreApplication::instance()), m_work(std::move(work))
    {
    }

    void fire()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        const std::function<void()> work = std::exchange(m_work, {});
        deleteLater();
        if (work)
            work();
    }

    std::function<void()> m_work;
};
