/*
 * Reports drives appearing and leaving by comparing the folder names under the volumes root with
 * the last list seen. A file-system watcher on the root, a notifier on the kernel mount table and
 * a one-second timer all lead to rescan. rescan first re-aims the watcher, so a root made later
 * gets watched, then emits unmounts before mounts.
 */
#include "VolumeWatcher.h"

#include "Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

VolumeWatcher::VolumeWatcher(QObject* parent) : QObject(parent)
{
    // Seeded before any trigger is connected, so volumes already there at start are never reported
    // as new.
    m_known = mountedVolumes();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &VolumeWatcher::rescan);
    watchRoot();

    m_mountTableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountTableFd >= 0) {
        // The kernel flags the table (POLLPRI) after every mount and unmount.
        m_mountTable = new QSocketNotifier(m_mountTableFd, QSocketNotifier::Exception, this);
        connect(m_mountTable, &QSocketNotifier::activated, this, [this] {
            char buffer[4096];
            ::lseek(m_mountTableFd, 0, SEEK_SET);
            // The table's text is read through and dropped; rescan works from the folders under
            // the root.
            while (::read(m_mountTableFd, buffer, sizeof buffer) > 0) {
            }
            rescan();
        });
    }
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &VolumeWatcher::rescan);
    m_timer.start();
}

VolumeWatcher::~VolumeWatcher()
{
    delete m_mountTable;
    if (m_mountTableFd >= 0)
        ::close(m_mountTableFd);
}

QStringList VolumeWatcher::mountedVolumes()
{
    return QDir(Volumes::root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

void VolumeWatcher::watchRoot()
{
    const QString root = Volumes::root();
    // Until the root exists (no drive yet), its parent tells when it appears.
    const QString watched = QFileInfo(root).isDir() ? root : QFileInfo(root).absolutePath();
    // Nothing changes while the right folder is already watched, so the timer's call each second
    // costs little; switching drops every old path, so one folder at a time is watched.
    if (!m_watcher.directories().contains(watched) && QFileInfo(watched).isDir()) {
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        m_watcher.addPath(watched);
    }
}

void VolumeWatcher::rescan()
{
    watchRoot();
    const QStringList now = mountedVolumes();
    // Both lists are sorted by name, so equal lists mean no drive came or went.
    if (now == m_known)
        return;
    const QStringList before = m_known;
    m_known = now;
    for (const QString& name : before) {
        if (!now.contains(name))
            emit volumeUnmounted(name);
    }
    for (const QString& name : now) {
        if (!before.contains(name))
            emit volumeMounted(name);
    }
}
