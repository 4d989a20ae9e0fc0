// A hidden file and an item's manifest, as a hostile stick could hold them.
// The first byte picks what reads the rest: 0 the frame of a hidden file, 1 a
// stored manifest, 2 the whole engine checking and unhiding a one-file item
// whose hidden copy is the rest.
#include "format/HiddenFormat.h"
#include "engine/HidingEngine.h"
#include "engine/Manifest.h"
#include "model/GroupModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* g_dir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("OMBREL_VOLUMES_ROOT", "/fuzz/volumes", 1);
    g_dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const auto frame = HiddenFormat::readFrame(bytes);
        if (frame && (frame->headerLength <= 0 || frame->headerLength > bytes.size()))
            __builtin_trap();
        break;
    }
    case 1: {
        auto manifest = Manifest::unseal(bytes);
        if (!manifest.ok())
            break;
        // Whatever is accepted stays inside the item.
        for (const Manifest::Entry& entry : manifest.value().entries) {
            if (entry.path.startsWith(QLatin1Char('/')) || entry.path.split(QLatin1Char('/')).contains(QStringLiteral("..")))
                __builtin_trap();
        }
        break;
    }
    default: {
        const QString vault = g_dir->path() + QStringLiteral("/V.omb");
        const QString plain = g_dir->path() + QStringLiteral("/plain");
        QDir(vault).removeRecursively();
        QDir(plain).removeRecursively();
        QDir().mkpath(vault + QStringLiteral("/1-1/2"));
        QDir().mkpath(plain);
        const bool text = bytes.size() % 2 == 0;
        auto item = std::make_shared<FileModel>();
        item->name = text ? QStringLiteral("a.txt") : QStringLiteral("a.bin");
        item->path = plain + QLatin1Char('/') + item->name;
        item->groupName = kSystemOwner;
        item->encryptedPath = QStringLiteral("1-1/2");
        item->fileSize = bytes.size();
        const HidingEngine engine({vault, QStringLiteral("pw"), QStringLiteral("00:11:22:33:44:55")});
        QFile stored(engine.storedItemPath(*item));
        if (!stored.open(QIODevice::WriteOnly) || stored.write(bytes) != bytes.size())
            break;
        stored.close();
        (void)engine.verify(*item);
        (void)engine.DeCodeAESAtFilemodel(item);
        // Nothing but the item itself may appear where it goes.
        const QStringList written = QDir(plain).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (written.size() > 1 || (written.size() == 1 && written.first() != item->name))
            __builtin_trap();
        break;
    }
    }
    return 0;
}
