#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

// Tells when a removable drive appears or goes: a mounted volume is a folder
// under the volumes root. Changes are noticed from the kernel's mount table
// (/proc/self/mountinfo signals every mount and unmount), from the volumes
// root itself (a folder made or removed there) and, as a safety net, by a
// look every second.
class VolumeWatcher : public QObject
{
    Q_OBJECT
public:
    explicit VolumeWatcher(QObject* parent = nullptr);
    ~VolumeWatcher() override;

    // The names of the folders under the volumes root now.
    static QStringList mountedVolumes();

signals:
    void volumeMounted(const QString& name);
    void volumeUnmounted(const QString& name);

private:
    void rescan();
    void watchRoot();

    QFileSystemWatcher m_watcher;
    QTimer m_timer;
    QSocketNotifier* m_mountTable = nullptr;
    int m_mountTableFd = -1;
    QStringList m_known;
};
