#include "VaultKeys.h"

#include "core/CrashPoint.h"
#include "core/FileIO.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace VaultKeys {

namespace {

QMutex& mutex()
{
    static QMutex m;
    return m;
}

QHash<QString, SealedFormat::SecretKeyPtr>& held()
{
    static QHash<QString, SealedFormat::SecretKeyPtr> keys;
    return keys;
}

QString normalized(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// A process holding a vault key leaves no core file and cannot be attached
// to by another process of the same user.
void protectProcess(bool on)
{
    static bool saved = false;
    static rlimit previous{};
    if (on && !saved) {
        saved = ::getrlimit(RLIMIT_CORE, &previous) == 0;
        const rlimit none{0, previous.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    } else if (!on && saved) {
        ::setrlimit(RLIMIT_CORE, &previous);
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        saved = false;
    }
}

constexpr qint64 kMaxKeyFileSize = 64 * 1024;

} // namespace

QString randomName()
{
    [[maybe_unused]] static const int ready = sodium_init();
    QByteArray bytes(16, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

QString keyedName(const SealedFormat::SecretKey& key, const QByteArray& text)
{
    [[maybe_unused]] static const int ready = sodium_init();
    static const QByteArray context("ombrel-name/1/");
    const QByteArray input = context + text;
    unsigned char out[16];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(input.constData()),
                       quint64(input.size()), key.data(), SealedFormat::kKeySize);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex());
}

QString keyFileName()
{
    return QStringLiteral(".ombrel-key");
}

QString keyFilePath(const QString& vaultFolder)
{
    return normalized(vaultFolder) + QLatin1Char('/') + keyFileName();
}

bool isSealed(const QString& vaultFolder)
{
    return !vaultFolder.isEmpty() && FileIO::existsNoFollow(keyFilePath(vaultFolder));
}

Result<SealedFormat::SecretKeyPtr> create(const QString& vaultFolder, const QString& password)
{
    const QString path = keyFilePath(vaultFolder);
    if (FileIO::existsNoFollow(path))
        return Error{Error::Code::InTheWay, vaultFolder, QStringLiteral("a key file, left as it is")};
    auto key = SealedFormat::SecretKey::random();
    if (!key)
        return Error{Error::Code::Failed, QString(), QStringLiteral("could not make a vault key")};
    auto file = SealedFormat::KeyFile::create(*key, password);
    if (!file.ok())
        return file.failure();
    auto written = FileIO::writeFileAtomically(path, file.value());
    if (!written.ok())
        return written.failure();
    hold(vaultFolder, key);
    return key;
}

Result<SealedFormat::SecretKeyPtr> unlock(const QString& vaultFolder, const QString& password)
{
    auto file = FileIO::readFile(keyFilePath(vaultFolder), kMaxKeyFileSize);
    if (!file.ok())
        return file.failure().withDetail(QStringLiteral("the key file of %1").arg(vaultFolder));
    auto key = SealedFormat::KeyFile::unlock(file.value(), password);
    if (!key.ok())
        return key.failure();
    hold(vaultFolder, key.value());
    return key.value();
}

bool opensWith(const QString& vaultFolder, const QString& password)
{
    auto file = FileIO::readFile(keyFilePath(vaultFolder), kMaxKeyFileSize);
    return file.ok() && SealedFormat::KeyFile::unlock(file.value(), password).ok();
}

Result<void> changePassword(const QString& vaultFolder, const QString& oldPassword, const QString& newPassword,
                            bool keepPrevious)
{
    const QString path = keyFilePath(vaultFolder);
    auto file = FileIO::readFile(path, kMaxKeyFileSize);
    if (!file.ok())
        return file.failure().withDetail(QStringLiteral("the key file of %1").arg(vaultFolder));
    auto rewrapped = SealedFormat::KeyFile::rewrap(file.value(), oldPassword, newPassword);
    if (!rewrapped.ok())
        return rewrapped.failure();
    if (keepPrevious) {
        if (auto kept = FileIO::writeFileAtomically(previousKeyFilePath(vaultFolder), file.value()); !kept.ok())
            return kept;
    }
    // Written beside, then renamed over: one whole key file at every moment.
    return FileIO::writeFileAtomically(path, rewrapped.value());
}

QString previousKeyFilePath(const QString& vaultFolder)
{
    const QString path = keyFilePath(vaultFolder);
    return path.isEmpty() ? QString() : path + QStringLiteral(".previous");
}

Result<void> restorePreviousKey(const QString& vaultFolder)
{
    const QString previous = previousKeyFilePath(vaultFolder);
    auto file = FileIO::readFile(previous, kMaxKeyFileSize);
    if (!file.ok())
        return file.failure();
    if (auto written = FileIO::writeFileAtomically(keyFilePath(vaultFolder), file.value()); !written.ok())
        return written;
    return forgetPreviousKey(vaultFolder);
}

Result<void> forgetPreviousKey(const QString& vaultFolder)
{
    const QString previous = previousKeyFilePath(vaultFolder);
    if (previous.isEmpty() || ::unlink(QFile::encodeName(previous).constData()) == 0 || errno == ENOENT)
        return success();
    return Error::io(Error::Code::RemoveFailed, previous, errno);
}

bool previousOpensWith(const QString& vaultFolder, const QString& password)
{
    const QString previous = previousKeyFilePath(vaultFolder);
    if (previous.isEmpty() || !FileIO::existsNoFollow(previous))
        return false;
    auto file = FileIO::readFile(previous, kMaxKeyFileSize);
    return file.ok() && SealedFormat::KeyFile::unlock(file.value(), password).ok();
}

void hold(const QString& vaultFolder, SealedFormat::SecretKeyPtr key)
{
    QMutexLocker lock(&mutex());
    held().insert(normalized(vaultFolder), std::move(key));
    protectProcess(true);
}

SealedFormat::SecretKeyPtr keyFor(const QString& vaultFolder)
{
    QMutexLocker lock(&mutex());
    return held().value(normalized(vaultFolder));
}

void forget(const QString& vaultFolder)
{
    QMutexLocker lock(&mutex());
    held().remove(normalized(vaultFolder));
    if (held().isEmpty())
        protectProcess(false);
}

void forgetAll()
{
    QMutexLocker lock(&mutex());
    held().clear();
    protectProcess(false);
}

Result<QByteArray> encode(const QString& vaultFolder, const QByteArray& fileId, const QByteArray& plain)
{
    if (!isSealed(vaultFolder))
        return plain;
    const auto key = keyFor(vaultFolder);
    if (!key)
        return Error{Error::Code::NotOpen, vaultFolder, QStringLiteral("the vault is locked")};
    return SealedFormat::sealBytes(*key, fileId, plain);
}

Result<QByteArray> decode(const QString& vaultFolder, const QByteArray& fileId, const QByteArray& stored)
{
    if (!isSealed(vaultFolder))
        return stored;
    const auto key = keyFor(vaultFolder);
    if (!key)
        return Error{Error::Code::NotOpen, vaultFolder, QStringLiteral("the vault is locked")};
    if (!SealedFormat::looksSealed(stored))
        return Error{Error::Code::Damaged, QString(), QStringLiteral("it is not sealed, which every file of this vault is")};
    return SealedFormat::openBytes(*key, fileId, stored);
}

QString conversionRecordPath(const QString& vaultFolder)
{
    return normalized(vaultFolder) + QStringLiteral("/.ombrel-convert.json");
}

Result<void> finishSwitch(const QString& vaultFolder)
{
    const QString record = conversionRecordPath(vaultFolder);
    if (!FileIO::existsNoFollow(record))
        return success();
    auto bytes = FileIO::readFile(record, 64 * 1024 * 1024);
    if (!bytes.ok())
        return bytes.failure();
    QJsonObject object = QJsonDocument::fromJson(bytes.value()).object();
    if (object.value(QStringLiteral("phase")).toString() != QLatin1String("switch"))
        return success();
    const QString folder = normalized(vaultFolder);
    // Names inside the vault folder only: the record is the vault's own, but
    // a damaged one must not move anything elsewhere.
    auto inside = [&folder](const QJsonValue& name) -> QString {
        const QString text = name.toString();
        if (text.isEmpty() || text.contains(QLatin1Char('/')) || text == QLatin1String("..") || text == QLatin1String("."))
            return {};
        return folder + QLatin1Char('/') + text;
    };
    for (const QJsonValue& pair : object.value(QStringLiteral("renames")).toArray()) {
        const QString from = inside(pair.toArray().at(0));
        const QString to = inside(pair.toArray().at(1));
        if (from.isEmpty() || to.isEmpty())
            return Error{Error::Code::Unfinished, vaultFolder, QStringLiteral("its conversion record is damaged")};
        if (FileIO::existsNoFollow(from) && ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
            return Error::io(Error::Code::WriteFailed, to, errno).withDetail(
                QStringLiteral("could not finish converting %1").arg(vaultFolder));
        CrashPoint::hit();
    }
    for (const QJsonValue& name : object.value(QStringLiteral("removes")).toArray()) {
        const QString path = inside(name);
        if (!path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    }
    object.insert(QStringLiteral("phase"), QStringLiteral("cleanup"));
    return FileIO::writeFileAtomically(record, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace VaultKeys
