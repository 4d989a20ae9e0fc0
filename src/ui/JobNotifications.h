#pragma once

#include "core/Result.h"
#include "model/FileModel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ItemJobs;
class Notifier;
class QWidget;

// Tells the desktop when the vault's jobs end while the user looks elsewhere:
// a run of jobs that took longer than ten seconds, or that failed, while the
// window was not the active one ends with a notification. Item names are
// never put in it: a notification may show on the lock screen.
class JobNotifications : public QObject
{
    Q_OBJECT
public:
    // Milliseconds on any steady scale; tests move it by hand.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kLongJobMs = 10'000;

    JobNotifications(ItemJobs& jobs, QWidget* window, Notifier& notifier, Clock clock = {},
                     QObject* parent = nullptr);

    // Said instead when no notification server answers (the tray's message).
    void setFallback(std::function<void(const QString& title, const QString& body)> fallback)
    {
        m_fallback = std::move(fallback);
    }

signals:
    // The user clicked a notification: the window should come forward.
    void showWindowRequested();

private:
    void jobsStarted();
    void itemFinished(const FileModelPtr& item, bool reached, const QList<Error>& problems);
    void jobsFinished();

    ItemJobs& m_jobs;
    QPointer<QWidget> m_window;
    Notifier& m_notifier;
    Clock m_clock;
    std::function<void(const QString&, const QString&)> m_fallback;
    bool m_running = false;
    qint64 m_startedAt = 0;
    int m_items = 0;
    int m_done = 0;
    int m_failed = 0;
};
