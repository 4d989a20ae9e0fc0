#pragma once

#include "core/Result.h"
#include "model/FileModel.h"

#include <QString>
#include <QStringList>

#include <functional>

struct UnhideOptions
{
    // A plain file already at a destination and equal to what would be
    // written counts as restored instead of being in the way (finishing an
    // interrupted unhide).
    bool acceptIdenticalFiles = false;
};

// Hides and unhides whole items: every file of an item is written into the
// item's store in the hidden-file format, and written back from it.
//
// Nothing here deletes a source: a hide leaves the plain item in place and an
// unhide leaves the store. A hide reports success only when every file of the
// item was written whole and is on disk; only then may the caller remove the
// source (and likewise the store after an unhide). A failed or cancelled job
// removes what it wrote and nothing else.
class HidingEngine
{
public:
    // Called after every chunk with the running file index and the item's
    // currentEncryptSize.
    using ProgressBlock = std::function<void(qint64 index, float bytes)>;

    struct Context
    {
        QString vaultRoot;  // the local vault's folder
        QString password;   // the master password of this run
        QString macAddress; // this machine's address
    };

    explicit HidingEngine(Context context);

    // The item key string for files hidden now.
    QString getEncrtyptPassword() const;

    // Where an item's hidden copies go: the vault root, or for an item on a
    // mounted volume the folder named after its owner on that volume.
    QString placementRoot(const FileModel& item) const;
    QString itemStore(const FileModel& item) const;
    // The hidden copy of the item itself (its file, or its top folder).
    QString storedItemPath(const FileModel& item) const;

    // Hides the item. On failure or cancel the item store is removed and the
    // error says why ("cancelled" when isCancel was raised).
    Result<void> EncryptAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress = {}) const;

    // Writes the item back to its path. Refuses, writing nothing, when
    // anything is in the way of a plain file; on failure or cancel removes
    // only what it wrote.
    Result<void> DeCodeAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress = {},
                                      UnhideOptions options = {}) const;

    // Reads every hidden file of a hidden item: its header must decrypt to a
    // key string, its footer match it and its body length fit (and a text
    // body decrypt). Returns the number of hidden files.
    Result<int> verifyItem(const FileModel& item) const;

    // The item's total size in bytes, from the file system (symbolic links
    // count as what they point to, as hiding reads them).
    static qint64 fileSizeAtFilemodel(const FileModel& item);

    // The item of the job in progress.
    static FileModelPtr fileModel();

    // True for a directory (a symbolic link is not one).
    static bool isDirectory(const QString& path);

private:
    Context m_context;
};
