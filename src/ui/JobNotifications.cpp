/*
 * Turns the vault's job signals into at most one desktop notification per run of jobs. A run
 * begins at the first jobStarted while none is running and ends at the first jobFinished after
 * which ItemJobs is no longer busy. itemFinished counts each item as done or failed in between. At
 * the end a notification is sent only when the window is not both visible and active, at least one
 * item finished, and the run was long or had a failure.
 */
#include "JobNotifications.h"

#include "app/Localization.h"
#include "platform/DesktopNotifier.h"
#include "vault/ItemJobs.h"

#include <QElapsedTimer>
#include <QWidget>

namespace {

// Started on the first call, so its values count from then; only the difference between two reads
// is used.
qint64 steadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

JobNotifications::JobNotifications(ItemJobs& jobs, QWidget* window, Notifier& notifier, Clock clock,
                                   QObject* parent)
    : QObject(parent), m_jobs(jobs), m_window(window), m_notifier(notifier),
      m_clock(clock ? std::move(clock) : Clock(steadyMs))
{
    connect(&jobs, &ItemJobs::jobStarted, this, &JobNotifications::jobsStarted);
    connect(&jobs, &ItemJobs::itemFinished, this, &JobNotifications::itemFinished);
    connect(&jobs, &ItemJobs::jobFinished, this, &JobNotifications::jobsFinished);
    connect(&notifier, &Notifier::activated, this, &JobNotifications::showWindowRequested);
    // When the notifier reports it could not show a message, the same title and body go to the
    // fallback, if one is set.
    connect(&notifier, &Notifier::failed, this, [this](const QString& title, const QString& body) {
        if (m_fallback)
            m_fallback(title, body);
    });
}

void JobNotifications::jobsStarted()
{
    // Jobs queued while others run belong to the same run: one notification
    // when the last of them ends.
    if (m_running)
        return;
    m_running = true;
    m_startedAt = m_clock();
    m_items = m_done = m_failed = 0;
}

void JobNotifications::itemFinished(const FileModelPtr&, bool reached, const QList<Error>& problems)
{
    ++m_items;
    // An item counts as done only when reached with no problems; any problem makes it failed.
    if (reached && problems.isEmpty())
        ++m_done;
    else
        ++m_failed;
}

void JobNotifications::jobsFinished()
{
    if (!m_running || m_jobs.isBusy())
        return;
    m_running = false;
    // Example: a start at 2 000 and an end at 13 000 give 11 000, above 10 000, so the run is
    // long.
    const bool longRun = m_clock() - m_startedAt > kLongJobMs;
    // A destroyed window leaves the QPointer null and counts as not watched.
    const bool watched = m_window && m_window->isVisible() && m_window->isActiveWindow();
    if (watched || m_items == 0 || (!longRun && m_failed == 0))
        return;
    const QString counts = localizedStringForKey(QStringLiteral("notify.counts")).arg(m_done).arg(m_items);
    if (m_failed > 0) {
        m_notifier.notify(localizedStringForKey(QStringLiteral("notify.failed.title")),
                          counts + QLatin1Char(' ') + localizedStringForKey(QStringLiteral("notify.failed.body")));
    } else {
        m_notifier.notify(localizedStringForKey(QStringLiteral("notify.done.title")), counts);
    }
}
