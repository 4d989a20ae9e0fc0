// A list file, as a hostile stick could hold it.
#include "model/ListFile.h"

#include <QDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Portable list paths resolve under this root, so it is set before any input is read.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("OMBREL_VOLUMES_ROOT", "/fuzz/volumes", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Each input is decoded twice: as a system list, and as a portable list on a stick named
    // Stick.
    const ListFile::Context contexts[] = {
        {ListFile::Kind::System, QStringLiteral("systemDevicName"), QStringLiteral("00:11:22:33:44:55"), QString()},
        {ListFile::Kind::Portable, QStringLiteral("Stick/V.omb"), QString(), QStringLiteral("Stick")},
    };
    for (const ListFile::Context& context : contexts) {
        auto groups = ListFile::decode(bytes, context);
        // A refused input is expected; only what decode accepts is checked.
        if (!groups.ok())
            continue;
        for (const GroupModelPtr& group : groups.value()) {
            if (!group->path.isEmpty() && !ListFile::isContainedRelativePath(group->path))
                __builtin_trap();
            for (const FileModelPtr& item : group->fileModels) {
                if (!item->encryptedPath.isEmpty() && !ListFile::isContainedRelativePath(item->encryptedPath))
                    __builtin_trap();
                // After cleaning, a portable item's path must still lie under the stick's folder.
                if (context.kind == ListFile::Kind::Portable
                    && !QDir::cleanPath(item->path).startsWith(QStringLiteral("/fuzz/volumes/Stick")))
                    __builtin_trap();
            }
        }
        // What was loaded must save and load again.
        if (!ListFile::decode(ListFile::encode(groups.value()), contexts[0]).ok())
            __builtin_trap();
    }
    return 0;
}
