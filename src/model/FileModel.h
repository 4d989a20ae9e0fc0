#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// A short text one thread sets while others read it (a save of the list
// copies it while the jobs' thread may set it).
class SharedText
{
public:
    QString get() const
    {
        std::lock_guard<std::mutex> locked(m_lock);
        return m_value;
    }
    void set(const QString& value)
    {
        std::lock_guard<std::mutex> locked(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    QString m_value;
};

// One item: a file, a folder or a secure note. Records are shared: the lists
// hold them, rows point at them, and a running job updates the same object a
// row is drawing. The job fields are written by the job's thread and read by
// the interface thread, hence atomic. A new record is all empty.
class FileModel
{
public:
    FileModel() = default;
    FileModel(const FileModel&) = delete;
    FileModel& operator=(const FileModel&) = delete;

    QString name;
    QString path;
    QString iconpath;
    qint64 createDate = 0;
    qint64 addDate = 0;
    qint64 lastEditDate = 0;
    // Measured by the hide on the worker when the item is added.
    std::atomic<qint64> fileSize{0};
    std::atomic<qint64> currentEncryptSize{0};
    std::atomic<qint64> startEncryptDate{0};
    std::atomic<qint64> encryptDuration{0};
    bool isHidden = false;
    std::atomic<bool> isCancel{false};
    qint64 groupIndex = 0;
    QString groupName;
    qint64 fileIndex = 0;
    QString macAddress;
    QString encryptedPath;
    // How many hides and unhides of the item have begun: each job record
    // carries the count at its step, so that a record from an earlier step
    // (a backup put back, a sync tool's history) is known for what it is.
    // Advanced on the jobs' thread while the list may be copied for a save.
    std::atomic<qint64> generation{0};
    // The identity of the item's store as the list names it: 32 random hex
    // digits, new at every hide, which the store's manifest carries too. A
    // store whose manifest says otherwise is not this item's current one (an
    // older copy put back in its place). Empty for an item hidden before
    // stores had one: its store is not checked until its next hide. Set
    // only once the store that carries it is in place.
    SharedText storeId;
    // The identity the running hide gives the store it writes, drawn as its
    // first job record is written; its job records carry it until storeId
    // takes it. Not saved.
    SharedText newStoreId;
    // What is wrong with the item's hidden copy, when the last check or
    // unhide found damage; empty when none was found. Not saved.
    QString damage;
};

using FileModelPtr = std::shared_ptr<FileModel>;
