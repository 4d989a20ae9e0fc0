// What a hostile stick could hold in a sealed vault folder. The first byte
// picks what reads the rest: 0 the key file, 1 a list file of a sealed vault,
// 2 an item's sealed manifest and the engine unhiding from it.
#include "engine/HidingEngine.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"
#include "model/GroupModel.h"
#include "model/ListFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* g_dir = nullptr;
QString g_vault;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("OMBREL_VOLUMES_ROOT", "/fuzz/volumes", 1);
    g_dir = new QTemporaryDir;
    g_vault = g_dir->path() + QStringLiteral("/V.omb");
    QDir().mkpath(g_vault);
    // A real key file, with the cheapest limits, so that the vault opens.
    const unsigned char fixed[SealedFormat::kKeySize] = {7};
    const auto key = SealedFormat::SecretKey::fromBytes(fixed, sizeof fixed);
    auto file = SealedFormat::KeyFile::create(*key, QStringLiteral("pw"), {1, 8192});
    if (!file.ok() || !writeFile(VaultKeys::keyFilePath(g_vault), file.value()))
        abort();
    VaultKeys::hold(g_vault, key);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        (void)SealedFormat::KeyFile::unlock(bytes, QStringLiteral("pw"));
        break;
    case 1: {
        const QString list = g_vault + QStringLiteral("/GroupDirlist.plist");
        if (!writeFile(list, bytes))
            break;
        ListFile::Context context;
        context.ownerTag = kSystemOwner;
        (void)ListFile::load(list, context);
        break;
    }
    default: {
        const QString plain = g_dir->path() + QStringLiteral("/plain");
        QDir(plain).removeRecursively();
        QDir(g_vault + QStringLiteral("/1-1")).removeRecursively();
        QDir().mkpath(g_vault + QStringLiteral("/1-1/2"));
        QDir().mkpath(plain);
        auto item = std::make_shared<FileModel>();
        item->name = QStringLiteral("a");
        item->path = plain + QStringLiteral("/a");
        item->groupName = kSystemOwner;
        item->encryptedPath = QStringLiteral("1-1/2");
        const HidingEngine engine({g_vault, QStringLiteral("pw"), QStringLiteral("00:11:22:33:44:55")});
        // The rest, sealed as this store's manifest: what gets past the cipher is the parser's to judge.
        auto sealed = SealedFormat::sealBytes(*VaultKeys::keyFor(g_vault),
                                              HidingEngine::manifestFileId(engine.itemStore(*item)), bytes);
        if (!sealed.ok() || !writeFile(engine.manifestPath(*item), sealed.value()))
            break;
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
