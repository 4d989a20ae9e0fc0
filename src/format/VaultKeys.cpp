/*
 * Keeps two tables for this process, both keyed by a normalized folder path and guarded by one
 * mutex: the held vault keys and the recorded vault formats. It also manages a vault's key file,
 * its copy and a kept previous key file on disk. unlock, changePassword and makeRecoveryKey open
 * the key through openKeyFiles, which repairs whichever of the two files did not open from the one
 * that did. Every write that wraps the key anew goes through writeKeyFiles, key file first.
 * Holding the first key turns off core files and dumpability until the last key is forgotten.
 * encode and decode check isSealed and keyFor on each call, and finishSwitch replays an
 * interrupted format switch from its JSON record.
 */
#include "VaultKeys.h"

#include "core/CrashPoint.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "RecoveryCode.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <functional>
#include <cstdio>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace VaultKeys {

namespace {

// One lock for both tables below; held and recorded are only touched while it is locked.
QMutex& mutex()
{
    static QMutex m;
    return m;
}

// Held keys by normalized folder; a second hold for the same folder replaces the earlier key.
QHash<QString, SealedFormat::SecretKeyPtr>& held()
{
    static QHash<QString, SealedFormat::SecretKeyPtr> keys;
    return keys;
}

// Formats recorded with setRecordedFormat, true for sealed; an entry here overrides whatever the
// folder itself holds.
QHash<QString, bool>& recorded()
{
    static QHash<QString, bool> formats;
    return formats;
}

// Gives every spelling of a folder the same table key: a relative path becomes absolute against
// the current directory, and "." and ".." parts and a trailing slash go, so "/v/a/../b/" and
// "/v/b" match.
QString normalized(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// A process holding a vault key leaves no core file and cannot be attached
// to by another process of the same user.
void protectProcess(bool on)
{
    // True while the earlier core limit is stored; repeated calls with on do nothing, and the
    // limit is set back only after a save that succeeded.
    static bool saved = false;
    static rlimit previous{};
    if (on && !saved) {
        saved = ::getrlimit(RLIMIT_CORE, &previous) == 0;
        // Soft limit zero and hard limit unchanged, so the earlier soft limit can be set back
        // without privileges.
        const rlimit none{0, previous.rlim_max};
        ::setrlimit(RLIMIT_CORE, &none);
        ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    } else if (!on && saved) {
        ::setrlimit(RLIMIT_CORE, &previous);
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        saved = false;
    }
}

// Upper bound on the bytes read from any key file, the kept previous one included.
constexpr qint64 kMaxKeyFileSize = 64 * 1024;

} // namespace

QString randomName()
{
    // sodium_init runs once, on the first call, through the initialization of the static.
    [[maybe_unused]] static const int ready = sodium_init();
    QByteArray bytes(16, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    // 16 random bytes give 32 lower-case hex digits.
    return QString::fromLatin1(bytes.toHex());
}

QString keyedName(const SealedFormat::SecretKey& key, const QByteArray& text)
{
    [[maybe_unused]] static const int ready = sodium_init();
    // Hashed before the text, so these names differ from hashes of the same bytes under the same
    // key with another prefix.
    static const QByteArray context("ombrel-name/1/");
    const QByteArray input = context + text;
    unsigned char out[16];
    // BLAKE2b keyed with the vault key and cut to 16 bytes, giving 32 hex digits; the same key and
    // text always give the same name.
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
    // For example "/data/v/" gives "/data/v/.ombrel-key".
    return normalized(vaultFolder) + QLatin1Char('/') + keyFileName();
}

QString keyCopyPath(const QString& vaultFolder)
{
    return keyFilePath(vaultFolder) + QStringLiteral(".copy");
}

namespace {

// The names of the lists a vault folder may hold.
constexpr const char* kListNames[] = {"GroupDirlist.plist", "GroupNoteslist.plist", "GroupMoveUPlist.plist"};

bool beginsSealed(const QString& path)
{
    QFile file(path);
    // A symlink or a file that does not open is no evidence.
    if (!FileIO::existsNoFollow(path) || !file.open(QIODevice::ReadOnly))
        return false;
    // Only the first kHeaderSize bytes are read and checked for the sealed header.
    return SealedFormat::looksSealed(file.read(SealedFormat::kHeaderSize));
}

Result<void> writeKeyFiles(const QString& vaultFolder, const QByteArray& file)
{
    // The key file first: it is the one read. A copy that falls behind is
    // written again at the next opening.
    if (auto written = FileIO::writeFileAtomically(keyFilePath(vaultFolder), file); !written.ok())
        return written;
    return FileIO::writeFileAtomically(keyCopyPath(vaultFolder), file);
}

Result<QByteArray> readKeyFile(const QString& path, const QString& vaultFolder)
{
    // Reads at most kMaxKeyFileSize bytes; a failure names the vault folder in its detail.
    auto file = FileIO::readFile(path, kMaxKeyFileSize);
    if (!file.ok())
        return file.failure().withDetail(QStringLiteral("the key file of %1").arg(vaultFolder));
    return file;
}

// A key that opened, with the exact bytes it opened from, so callers can wrap those bytes anew
// without reading the file again.
struct Opened
{
    SealedFormat::SecretKeyPtr key;
    QByteArray file; // the key file's bytes that opened
};

// Opens the key file, or its copy when the key file does not open; the one
// that did not is written again from the one that did.
Result<Opened> openKeyFiles(const QString& vaultFolder,
                            const std::function<Result<SealedFormat::SecretKeyPtr>(const QByteArray&)>& open)
{
    const QString path = keyFilePath(vaultFolder);
    const QString copyPath = keyCopyPath(vaultFolder);
    const bool hasKey = FileIO::existsNoFollow(path);
    const bool hasCopy = FileIO::existsNoFollow(copyPath);
    // Without the key file nothing is tried, even when the copy exists: the answer is KeyMissing.
    if (!hasKey)
        return Error{Error::Code::KeyMissing, vaultFolder};
    auto main = readKeyFile(path, vaultFolder);
    // A failed read takes the place of a failed opening, so the paths below report the key file's
    // own error.
    Result<SealedFormat::SecretKeyPtr> key = main.ok() ? open(main.value()) : Result<SealedFormat::SecretKeyPtr>(main.failure());
    if (key.ok()) {
        // A missing copy counts as empty bytes, so it is written unless the key file is empty too.
        auto copy = hasCopy ? FileIO::readFile(copyPath, kMaxKeyFileSize) : Result<QByteArray>(QByteArray());
        if (!copy.ok() || copy.value() != main.value()) {
            OMB_LOG("The copy of the key file of a vault is written again");
            // A failed repair of the copy only warns: the key has already opened.
            if (auto rewritten = FileIO::writeFileAtomically(copyPath, main.value()); !rewritten.ok())
                OMB_WARN("%s", qUtf8Printable(rewritten.error()));
        }
        return Opened{key.value(), main.value()};
    }
    // Every failure from here returns the key file's error, not the copy's, so a wrong password is
    // still reported as one.
    if (!hasCopy)
        return key.failure();
    auto copy = readKeyFile(copyPath, vaultFolder);
    // A copy equal to the key file would fail the same way, so it is not opened.
    if (!copy.ok() || (main.ok() && copy.value() == main.value()))
        return key.failure();
    auto fromCopy = open(copy.value());
    if (!fromCopy.ok())
        return key.failure();
    // The key file did not open and its copy did: the key file was damaged
    // (or a change of the password was cut short before the copy followed).
    OMB_LOG("The key file of a vault did not open and its copy did: the key file is written again from it");
    // The vault is returned open only once the key file has been written again from the copy.
    if (auto rewritten = FileIO::writeFileAtomically(path, copy.value()); !rewritten.ok())
        return rewritten.failure();
    return Opened{fromCopy.value(), copy.value()};
}

} // namespace

void setRecordedFormat(const QString& vaultFolder, std::optional<bool> sealed)
{
    QMutexLocker lock(&mutex());
    // nullopt removes the entry, so isSealed goes back to the folder's own evidence.
    if (sealed)
        recorded().insert(normalized(vaultFolder), *sealed);
    else
        recorded().remove(normalized(vaultFolder));
}

bool hasSealedEvidence(const QString& vaultFolder)
{
    // An empty folder name is never sealed.
    if (vaultFolder.isEmpty())
        return false;
    // Either key file alone is enough.
    if (FileIO::existsNoFollow(keyFilePath(vaultFolder)) || FileIO::existsNoFollow(keyCopyPath(vaultFolder)))
        return true;
    const QString folder = normalized(vaultFolder) + QLatin1Char('/');
    for (const char* name : kListNames) {
        const QString list = folder + QLatin1String(name);
        // Each list, and its ".previous" form, counts when it begins with a sealed header.
        if (beginsSealed(list) || beginsSealed(list + QStringLiteral(".previous")))
            return true;
    }
    return false;
}

bool isSealed(const QString& vaultFolder)
{
    if (vaultFolder.isEmpty())
        return false;
    {
        // The lock covers only the table lookup; the file checks of hasSealedEvidence run without
        // it.
        QMutexLocker lock(&mutex());
        const auto found = recorded().constFind(normalized(vaultFolder));
        if (found != recorded().constEnd())
            return *found;
    }
    return hasSealedEvidence(vaultFolder);
}

Result<QString> identity(const QString& vaultFolder)
{
    // Reads only the key file, never its copy, and only its header is inspected, so no password is
    // needed.
    auto file = readKeyFile(keyFilePath(vaultFolder), vaultFolder);
    if (!file.ok())
        return file.failure();
    auto header = SealedFormat::KeyFile::inspect(file.value());
    if (!header.ok())
        return header.failure();
    return header.value().identity;
}

Result<SealedFormat::SecretKeyPtr> create(const QString& vaultFolder, const QString& password)
{
    const QString path = keyFilePath(vaultFolder);
    // Either file in the way refuses, so an existing key is never written over.
    if (FileIO::existsNoFollow(path) || FileIO::existsNoFollow(keyCopyPath(vaultFolder)))
        return Error{Error::Code::InTheWay, vaultFolder, QStringLiteral("a key file, left as it is")};
    auto key = SealedFormat::SecretKey::random();
    // A null key from SecretKey::random stops here, before any file is written.
    if (!key)
        return Error{Error::Code::Failed, QString(), QStringLiteral("could not make a vault key")};
    auto file = SealedFormat::KeyFile::create(*key, password);
    if (!file.ok())
        return file.failure();
    // Both files are written before the key is held, so a failed write returns with nothing held.
    if (auto written = writeKeyFiles(vaultFolder, file.value()); !written.ok())
        return written.failure();
    hold(vaultFolder, key);
    return key;
}

Result<SealedFormat::SecretKeyPtr> unlock(const QString& vaultFolder, const QString& password)
{
    auto opened = openKeyFiles(vaultFolder, [&password](const QByteArray& file) {
        return SealedFormat::KeyFile::unlock(file, password);
    });
    if (!opened.ok())
        return opened.failure();
    auto header = SealedFormat::KeyFile::inspect(opened.value().file);
    // Upgrading is best effort: a failed rewrap keeps the old file, a failed write only warns, and
    // the vault opens either way.
    if (header.ok() && header.value().version < 2) {
        // Written again in the current version, which names its vault.
        auto upgraded = SealedFormat::KeyFile::withPassword(opened.value().file, *opened.value().key, password);
        if (upgraded.ok()) {
            if (auto written = writeKeyFiles(vaultFolder, upgraded.value()); !written.ok())
                OMB_WARN("%s", qUtf8Printable(written.error()));
        }
    }
    // The key held is the one that opened, whichever file it came from.
    hold(vaultFolder, opened.value().key);
    return opened.value().key;
}

bool opensWith(const QString& vaultFolder, const QString& password)
{
    // Either file opening is enough; unlike unlock, nothing is repaired, upgraded or held.
    for (const QString& path : {keyFilePath(vaultFolder), keyCopyPath(vaultFolder)}) {
        auto file = FileIO::readFile(path, kMaxKeyFileSize);
        if (file.ok() && SealedFormat::KeyFile::unlock(file.value(), password).ok())
            return true;
    }
    return false;
}

Result<void> changePassword(const QString& vaultFolder, const QString& oldPassword, const QString& newPassword,
                            bool keepPrevious)
{
    // Opening with the old password also repairs the key file or its copy, as unlock does.
    auto opened = openKeyFiles(vaultFolder, [&oldPassword](const QByteArray& file) {
        return SealedFormat::KeyFile::unlock(file, oldPassword);
    });
    if (!opened.ok())
        return opened.failure();
    // The new wrapping is built from the bytes that opened, before anything is written.
    auto rewrapped = SealedFormat::KeyFile::withPassword(opened.value().file, *opened.value().key, newPassword);
    if (!rewrapped.ok())
        return rewrapped.failure();
    if (keepPrevious) {
        // The kept file is written before the new key files, so a failure here returns with both
        // key files unchanged.
        if (auto kept = FileIO::writeFileAtomically(previousKeyFilePath(vaultFolder), opened.value().file); !kept.ok())
            return kept;
    }
    // Written beside, then renamed over: one whole key file at every moment.
    return writeKeyFiles(vaultFolder, rewrapped.value());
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
    // The kept bytes go to both the key file and its copy; the kept file is removed only after
    // both writes succeed.
    if (auto written = writeKeyFiles(vaultFolder, file.value()); !written.ok())
        return written;
    return forgetPreviousKey(vaultFolder);
}

Result<void> forgetPreviousKey(const QString& vaultFolder)
{
    const QString previous = previousKeyFilePath(vaultFolder);
    // No kept file (ENOENT) counts as success, so a second call does no harm.
    if (previous.isEmpty() || ::unlink(QFile::encodeName(previous).constData()) == 0 || errno == ENOENT)
        return success();
    return Error::io(Error::Code::RemoveFailed, previous, errno);
}

bool previousOpensWith(const QString& vaultFolder, const QString& password)
{
    const QString previous = previousKeyFilePath(vaultFolder);
    // Without a kept file the answer is false and nothing is read.
    if (previous.isEmpty() || !FileIO::existsNoFollow(previous))
        return false;
    auto file = FileIO::readFile(previous, kMaxKeyFileSize);
    return file.ok() && SealedFormat::KeyFile::unlock(file.value(), password).ok();
}

void removeKeyLeftovers(const QString& vaultFolder)
{
    // What FileIO::writeFileAtomically names its temporary files: "." before
    // the name, ".tmp-" and six characters after it.
    const QDir folder(normalized(vaultFolder));
    // The pattern also matches the leftovers of the copy and of the kept file, e.g.
    // "..ombrel-key.copy.tmp-Ab12Cd"; Hidden is needed because the names begin with a dot, and
    // NoSymLinks leaves links alone.
    const QStringList names = folder.entryList({QStringLiteral(".") + keyFileName() + QStringLiteral("*.tmp-??????")},
                                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        // A file that cannot be removed is passed over without a message.
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            OMB_LOG("A temporary key file left by a write cut short was removed");
    }
}

Result<QString> makeRecoveryKey(const QString& vaultFolder, const QString& password)
{
    auto opened = openKeyFiles(vaultFolder, [&password](const QByteArray& file) {
        return SealedFormat::KeyFile::unlock(file, password);
    });
    if (!opened.ok())
        return opened.failure();
    QByteArray current = opened.value().file;
    // Unlike unlock, a failed upgrade here stops the whole call, and the upgraded bytes reach disk
    // only with the recovery wrapping below.
    if (auto header = SealedFormat::KeyFile::inspect(current); header.ok() && header.value().version < 2) {
        auto upgraded = SealedFormat::KeyFile::withPassword(current, *opened.value().key, password);
        if (!upgraded.ok())
            return upgraded.failure();
        current = upgraded.value();
    }
    // The secret leaves this function only in its encoded form, and only after both key files hold
    // it.
    const QByteArray secret = RecoveryCode::randomSecret();
    auto file = SealedFormat::KeyFile::withRecovery(current, *opened.value().key, secret);
    if (!file.ok())
        return file.failure();
    if (auto written = writeKeyFiles(vaultFolder, file.value()); !written.ok())
        return written.failure();
    OMB_LOG("A new recovery key was made for a vault");
    return RecoveryCode::encode(secret);
}

Result<SealedFormat::SecretKeyPtr> resetPassword(const QString& vaultFolder, const QString& recoveryKey,
                                                 const QString& newPassword)
{
    auto secret = RecoveryCode::decode(recoveryKey);
    if (!secret.ok())
        return secret.failure();
    // The key file, or its copy when the key file is gone or does not open.
    Error failure{Error::Code::KeyMissing, vaultFolder,
                  QStringLiteral("neither the key file nor its copy is there")};
    // The key file first, then its copy; the first one that reads and opens with the recovery
    // secret wins, and when none does, the last error met is returned.
    for (const QString& path : {keyFilePath(vaultFolder), keyCopyPath(vaultFolder)}) {
        if (!FileIO::existsNoFollow(path))
            continue;
        auto file = readKeyFile(path, vaultFolder);
        if (!file.ok()) {
            failure = file.failure();
            continue;
        }
        auto key = SealedFormat::KeyFile::unlockWithRecovery(file.value(), secret.value());
        if (!key.ok()) {
            // A wrong secret is reported under the vault folder with its own message; any other
            // error passes through as it is.
            failure = key.errorKind() == Error::Kind::WrongPassword
                ? Error{Error::Code::WrongPassword, vaultFolder, QStringLiteral("the recovery key does not open it")}
                : key.failure();
            continue;
        }
        // The new password wraps the bytes of the file that opened, so a key file that is gone or
        // damaged is rebuilt from the copy.
        auto rewrapped = SealedFormat::KeyFile::withPassword(file.value(), *key.value(), newPassword);
        if (!rewrapped.ok())
            return rewrapped.failure();
        if (auto written = writeKeyFiles(vaultFolder, rewrapped.value()); !written.ok())
            return written.failure();
        // A change of the password that was cut short must not bring the
        // forgotten one back.
        if (auto forgotten = forgetPreviousKey(vaultFolder); !forgotten.ok())
            OMB_WARN("%s", qUtf8Printable(forgotten.error()));
        OMB_LOG("A vault was opened with its recovery key and given a new password");
        // Held only after both files are written and the kept file has been dealt with.
        hold(vaultFolder, key.value());
        return key.value();
    }
    return failure;
}

void hold(const QString& vaultFolder, SealedFormat::SecretKeyPtr key)
{
    QMutexLocker lock(&mutex());
    held().insert(normalized(vaultFolder), std::move(key));
    // Called with the mutex locked; the first held key turns protection on, and later calls leave
    // it as it is.
    protectProcess(true);
}

SealedFormat::SecretKeyPtr keyFor(const QString& vaultFolder)
{
    QMutexLocker lock(&mutex());
    // A default-constructed, empty pointer when no key is held for the folder.
    return held().value(normalized(vaultFolder));
}

void forget(const QString& vaultFolder)
{
    QMutexLocker lock(&mutex());
    held().remove(normalized(vaultFolder));
    // Protection is lifted only when the last key goes.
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
    // A vault that is not sealed gets the content as it is, and no key is needed.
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
    // Checked before opening, so a file in the clear gives Damaged rather than an opening error.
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
    // No record means no switch is under way.
    if (!FileIO::existsNoFollow(record))
        return success();
    auto bytes = FileIO::readFile(record, 64 * 1024 * 1024);
    if (!bytes.ok())
        return bytes.failure();
    QJsonObject object = QJsonDocument::fromJson(bytes.value()).object();
    // Only the switch phase is replayed; any other phase, or JSON that does not parse (an empty
    // object), returns success.
    if (object.value(QStringLiteral("phase")).toString() != QLatin1String("switch"))
        return success();
    const QString folder = normalized(vaultFolder);
    // Names inside the vault folder only: the record is the vault's own, but
    // a damaged one must not move anything elsewhere.
    auto inside = [&folder](const QJsonValue& name) -> QString {
        const QString text = name.toString();
        // Rejects empty names, "." and "..", and any name with a slash, so "../x" or "a/b" marks
        // the record as damaged.
        if (text.isEmpty() || text.contains(QLatin1Char('/')) || text == QLatin1String("..") || text == QLatin1String("."))
            return {};
        return folder + QLatin1Char('/') + text;
    };
    for (const QJsonValue& pair : object.value(QStringLiteral("renames")).toArray()) {
        const QString from = inside(pair.toArray().at(0));
        const QString to = inside(pair.toArray().at(1));
        if (from.isEmpty() || to.isEmpty())
            return Error{Error::Code::Unfinished, vaultFolder, QStringLiteral("its conversion record is damaged")};
        // A rename whose source is gone is taken as done, so a replay after a crash skips the
        // renames already made.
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
    // Phase cleanup makes a later call return at the phase check without renaming again.
    object.insert(QStringLiteral("phase"), QStringLiteral("cleanup"));
    // The switch decides the vault's format from now on.
    setRecordedFormat(folder, object.value(QStringLiteral("to")).toString() == QLatin1String("sealed"));
    // The format is recorded for this process before this write, so it applies even if the write
    // fails.
    return FileIO::writeFileAtomically(record, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace VaultKeys
