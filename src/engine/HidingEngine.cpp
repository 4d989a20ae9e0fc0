#include "HidingEngine.h"

#include "Aes.h"
#include "HiddenFormat.h"
#include "core/CrashPoint.h"
#include "core/Fd.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "platform/Volumes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::mutex g_editModelMutex;
FileModelPtr g_editModel;

void setEditModel(const FileModelPtr& item)
{
    std::lock_guard<std::mutex> lock(g_editModelMutex);
    g_editModel = item;
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

Error errnoError(const QString& what, const QString& path, int errnum = errno)
{
    return Error{QStringLiteral("%1 %2: %3").arg(what, path, FileIO::systemError(errnum))};
}

Error cancelled()
{
    return Error{QStringLiteral("cancelled")};
}


bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Reads exactly size bytes at offset; false on an error or an early end
// (errno is 0 for the latter).
bool readExactly(int fd, char* buffer, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = 0;
            return false;
        }
        buffer += n;
        size -= n;
        offset += n;
    }
    return true;
}

// AES-128-ECB, PKCS7 padding on the last block only, fed chunk by chunk: the
// output is exactly that of the one-shot operation.
class StreamCipher
{
public:
    StreamCipher(bool encrypting, const QByteArray& key) : m_ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free)
    {
        m_ok = m_ctx && EVP_CipherInit_ex(m_ctx.get(), EVP_aes_128_ecb(), nullptr,
                                          reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                                          encrypting ? 1 : 0) == 1;
    }
    bool ok() const { return m_ok; }
    // out must hold n + 16 bytes.
    bool update(const char* in, qint64 n, char* out, int* produced)
    {
        return EVP_CipherUpdate(m_ctx.get(), reinterpret_cast<unsigned char*>(out), produced,
                                reinterpret_cast<const unsigned char*>(in), int(n)) == 1;
    }
    bool final(char* out, int* produced)
    {
        return EVP_CipherFinal_ex(m_ctx.get(), reinterpret_cast<unsigned char*>(out), produced) == 1;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> m_ctx;
    bool m_ok = false;
};

mode_t processUmask()
{
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

Result<void> syncFileSystemOf(const QString& path)
{
    Fd fd(::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0)
        return errnoError(QStringLiteral("Could not flush"), path);
    return success();
}


bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without renameat2 flags: a hard link never replaces either.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}


// A name read from a folder, as text; nothing when it does not survive the
// round trip through text (not valid UTF-8), so it could not be restored.
std::optional<QString> entryName(const char* raw)
{
    const QByteArray bytes(raw);
    const QString name = QFile::decodeName(bytes);
    if (QFile::encodeName(name) != bytes)
        return std::nullopt;
    return name;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Visits each entry of a folder (not "." and ".."), one level, in the order
// the file system lists them, with its name as text and its lstat. Stops at
// the first failure; a name that is not valid UTF-8 is one (it could not be
// turned back into the same name).
Result<void> forEachEntry(const QString& dir, const QString& what,
                          const std::function<Result<void>(const QString& name, const struct stat& st)>& visit)
{
    DirHandle handle(::opendir(encoded(dir).constData()));
    if (!handle)
        return errnoError(QStringLiteral("Could not read the folder"), dir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (!entry) {
            if (errno != 0)
                return errnoError(QStringLiteral("Could not read the folder"), dir);
            return success();
        }
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        const auto name = entryName(entry->d_name);
        if (!name)
            return Error{QStringLiteral("%1: the name of \"%2\" in %3 is not valid UTF-8")
                             .arg(what, QString::fromLatin1(entry->d_name), dir)};
        struct stat st;
        const QString full = dir + QLatin1Char('/') + *name;
        if (::lstat(encoded(full).constData(), &st) != 0)
            return errnoError(QStringLiteral("Could not read"), full);
        auto visited = visit(*name, st);
        if (!visited.ok())
            return visited;
    }
}

} // namespace

// Decodes one hidden file: checks its frame and hands the plain body to sink
// chunk by chunk. Used to restore, to compare and to verify.
struct HiddenFileReader
{
    using Sink = std::function<bool(const char*, qint64)>;

    static Result<void> read(const QString& storedPath, const QString& shownName, bool text, const Sink& sink,
                             const std::function<bool()>& onChunk = {}, const std::function<bool()>& cancelled = {})
    {
        Fd in(::open(encoded(storedPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (in.get() < 0)
            return errnoError(QStringLiteral("Could not read the hidden copy of"), shownName);
        struct stat st;
        if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return Error{QStringLiteral("The hidden copy of %1 is not a file").arg(shownName)};
        const qint64 size = st.st_size;

        QByteArray start(std::min<qint64>(size, HiddenFormat::kMaxHeaderLength), Qt::Uninitialized);
        if (!readExactly(in.get(), start.data(), start.size(), 0))
            return errnoError(QStringLiteral("Could not read the hidden copy of"), shownName);
        const auto frame = HiddenFormat::readFrame(start);
        if (!frame)
            return Error{QStringLiteral("The hidden copy of %1 is damaged: its header cannot be read").arg(shownName)};
        const QByteArray footer = HiddenFormat::footer(frame->keyString);
        const qint64 H = frame->headerLength;
        const qint64 F = footer.size();
        if (size < H + F)
            return Error{QStringLiteral("The hidden copy of %1 is damaged: it is too short").arg(shownName)};
        QByteArray tail(F, Qt::Uninitialized);
        if (!readExactly(in.get(), tail.data(), F, size - F))
            return errnoError(QStringLiteral("Could not read the hidden copy of"), shownName);
        if (tail != footer)
            return Error{QStringLiteral("The hidden copy of %1 is damaged: its end is missing or altered").arg(shownName)};
        const qint64 L = size - H - F;
        if (text && (L == 0 || L % Aes::kBlockSize != 0))
            return Error{QStringLiteral("The hidden copy of %1 is damaged: its length is wrong").arg(shownName)};

        StreamCipher cipher(false, HiddenFormat::textBodyKey(frame->keyString));
        if (text && !cipher.ok())
            return Error{QStringLiteral("The cipher could not be set up")};
        const qint64 K = std::max<qint64>(1, std::min(L, HiddenFormat::kChunkSize));
        QByteArray buffer(K, Qt::Uninitialized);
        QByteArray plain(text ? K + Aes::kBlockSize : 0, Qt::Uninitialized);
        qint64 offset = H;
        qint64 remaining = L;
        while (remaining > 0) {
            if (cancelled && cancelled())
                return ::cancelled();
            const qint64 n = std::min(remaining, K);
            if (!readExactly(in.get(), buffer.data(), n, offset))
                return errnoError(QStringLiteral("Could not read the hidden copy of"), shownName);
            if (text) {
                int produced = 0;
                if (!cipher.update(buffer.constData(), n, plain.data(), &produced))
                    return Error{QStringLiteral("Could not decrypt %1").arg(shownName)};
                if (!sink(plain.constData(), produced))
                    return Error{QStringLiteral("Could not write %1").arg(shownName)};
            } else if (!sink(buffer.constData(), n)) {
                return Error{QStringLiteral("Could not write %1").arg(shownName)};
            }
            offset += n;
            remaining -= n;
            if (onChunk && !onChunk())
                return ::cancelled();
        }
        if (text) {
            int produced = 0;
            if (!cipher.final(plain.data(), &produced))
                return Error{QStringLiteral("The hidden copy of %1 is damaged: its content does not decrypt").arg(shownName)};
            if (!sink(plain.constData(), produced))
                return Error{QStringLiteral("Could not write %1").arg(shownName)};
        }
        return success();
    }
};

namespace {

// One hide job.
class Hider
{
public:
    Hider(const HidingEngine& engine, FileModel& item, const HidingEngine::ProgressBlock& progress)
        : m_engine(engine), m_item(item), m_progress(progress)
    {
        m_keyString = m_engine.getEncrtyptPassword();
        m_header = HiddenFormat::header(m_keyString);
        m_footer = HiddenFormat::footer(m_keyString);
        m_text = HiddenFormat::iswenbenwenjian(item.path);
    }

    Result<void> run()
    {
        struct stat st;
        if (::lstat(encoded(m_item.path).constData(), &st) != 0)
            return errnoError(QStringLiteral("Could not hide"), m_item.path);
        if (m_engine.placementRoot(m_item).isEmpty())
            return Error{QStringLiteral("Could not hide %1: the vault folder is not known").arg(m_item.path)};
        if (!FileIO::isDirectory(m_engine.placementRoot(m_item)))
            return Error{QStringLiteral("Could not hide %1: the vault folder %2 is not there")
                             .arg(m_item.path, m_engine.placementRoot(m_item))};
        if (m_header.isEmpty() || m_footer.isEmpty())
            return Error{QStringLiteral("The cipher could not be set up")};

        const QString store = m_engine.itemStore(m_item);
        // A visible item's store should be empty. Whatever an earlier job left
        // there may be the only copy of something: keep it aside, never delete it.
        if (QDir(store).exists() && !QDir(store).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QString aside = store + QStringLiteral(".previous-") + QString::number(QDateTime::currentSecsSinceEpoch());
            for (int n = 1; FileIO::existsNoFollow(aside); ++n)
                aside = aside.section(QLatin1Char('~'), 0, 0) + QStringLiteral("~%1").arg(n);
            if (::rename(encoded(store).constData(), encoded(aside).constData()) != 0)
                return errnoError(QStringLiteral("Could not move aside the earlier store"), store);
            OMB_WARN("An earlier store of %s was kept at %s", qUtf8Printable(m_item.path), qUtf8Printable(aside));
        }
        auto made = FileIO::makeDirectories(store);
        if (!made.ok())
            return made;
        const QString target = m_engine.storedItemPath(m_item);
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(encoded(target).constData(), 0700) != 0)
                return errnoError(QStringLiteral("Could not create"), target);
            auto walked = walk(m_item.path, target);
            if (!walked.ok())
                return walked;
        } else {
            auto hidden = hideFile(m_item.path, target, ++m_index);
            if (!hidden.ok())
                return hidden;
        }
        return syncFileSystemOf(store);
    }

private:
    bool isCancelled() const { return m_item.isCancel.load(); }

    Result<void> walk(const QString& dir, const QString& storedDir)
    {
        return forEachEntry(dir, QStringLiteral("Could not hide %1").arg(m_item.path),
                            [&](const QString& name, const struct stat& st) -> Result<void> {
            if (isCancelled())
                return cancelled();
            const QString full = dir + QLatin1Char('/') + name;
            const QString stored = storedDir + QLatin1Char('/') + HiddenFormat::AESPath(name);
            if (S_ISDIR(st.st_mode)) {
                // Every folder is kept, empty ones too, so the item comes back whole.
                if (::mkdir(encoded(stored).constData(), 0700) != 0 && errno != EEXIST)
                    return errnoError(QStringLiteral("Could not create"), stored);
                return walk(full, stored);
            }
            if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
                return hideFile(full, stored, ++m_index);
            return Error{QStringLiteral("Could not hide %1: it is not a file or a folder").arg(full)};
        });
    }

    Result<void> hideFile(const QString& source, const QString& destination, qint64 index)
    {
        // O_NONBLOCK: a link to a pipe must not hang the job; regular files ignore it.
        Fd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (in.get() < 0)
            return errnoError(QStringLiteral("Could not read"), source);
        struct stat st;
        if (::fstat(in.get(), &st) != 0)
            return errnoError(QStringLiteral("Could not read"), source);
        if (!S_ISREG(st.st_mode))
            return Error{QStringLiteral("Could not hide %1: it is not a regular file").arg(source)};
        const qint64 size = st.st_size;

        Fd out(::open(encoded(destination).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return errnoError(QStringLiteral("Could not write the hidden copy of"), source);
        if (!writeAll(out.get(), m_header.constData(), m_header.size()))
            return errnoError(QStringLiteral("Could not write the hidden copy of"), source);

        StreamCipher cipher(true, HiddenFormat::textBodyKey(m_keyString));
        if (m_text && !cipher.ok())
            return Error{QStringLiteral("The cipher could not be set up")};
        const qint64 K = std::min(size, HiddenFormat::kChunkSize);
        QByteArray buffer(std::max<qint64>(K, 1), Qt::Uninitialized);
        QByteArray sealed(m_text ? buffer.size() + Aes::kBlockSize : 0, Qt::Uninitialized);
        if (isCancelled())
            return cancelled();
        qint64 offset = 0;
        qint64 remaining = size;
        for (;;) {
            const qint64 n = std::min(remaining, K);
            if (!readExactly(in.get(), buffer.data(), n, offset)) {
                if (errno == 0)
                    return Error{QStringLiteral("Could not hide %1: it changed while it was being hidden").arg(source)};
                return errnoError(QStringLiteral("Could not read"), source);
            }
            const char* chunk = buffer.constData();
            qint64 chunkSize = n;
            if (m_text) {
                int produced = 0;
                if (!cipher.update(buffer.constData(), n, sealed.data(), &produced))
                    return Error{QStringLiteral("Could not encrypt %1").arg(source)};
                chunk = sealed.constData();
                chunkSize = produced;
            }
            if (!writeAll(out.get(), chunk, chunkSize))
                return errnoError(QStringLiteral("Could not write the hidden copy of"), source);
            CrashPoint::hit();
            m_item.currentEncryptSize += n;
            m_item.encryptDuration = nowMs();
            if (m_progress)
                m_progress(index, float(m_item.currentEncryptSize.load()));
            if (remaining <= K)
                break;
            offset += K;
            remaining -= K;
            if (isCancelled())
                return cancelled();
        }
        if (m_text) {
            int produced = 0;
            if (!cipher.final(sealed.data(), &produced) || !writeAll(out.get(), sealed.constData(), produced))
                return errnoError(QStringLiteral("Could not write the hidden copy of"), source);
        }
        if (!writeAll(out.get(), m_footer.constData(), m_footer.size()))
            return errnoError(QStringLiteral("Could not write the hidden copy of"), source);
        if (out.close() != 0)
            return errnoError(QStringLiteral("Could not write the hidden copy of"), source);
        return success();
    }

    const HidingEngine& m_engine;
    FileModel& m_item;
    HidingEngine::ProgressBlock m_progress;
    QString m_keyString;
    QByteArray m_header;
    QByteArray m_footer;
    bool m_text = false;
    qint64 m_index = 0;
};

// One unhide job: plan, check, write beside, then move into place.
class Restorer
{
public:
    Restorer(const HidingEngine& engine, FileModel& item, const HidingEngine::ProgressBlock& progress,
             UnhideOptions options)
        : m_engine(engine), m_item(item), m_progress(progress), m_options(options),
          m_text(HiddenFormat::iswenbenwenjian(item.path))
    {
    }

    Result<void> run()
    {
        auto result = restore();
        if (!result.ok())
            rollBack();
        return result;
    }

private:
    struct Entry
    {
        QString stored;
        QString destination;
        QString temporary;
        bool done = false;
    };

    Result<void> restore()
    {
        const QString stored = m_engine.storedItemPath(m_item);
        struct stat st;
        if (::lstat(encoded(stored).constData(), &st) != 0)
            return Error{QStringLiteral("The hidden copy of %1 is missing").arg(m_item.path)};
        if (S_ISDIR(st.st_mode)) {
            m_directories.append(m_item.path);
            auto planned = plan(stored, m_item.path);
            if (!planned.ok())
                return planned;
        } else {
            m_entries.append({stored, m_item.path, QString(), false});
        }

        if (m_options.acceptIdenticalFiles)
            removeStaleParts();
        auto checked = checkDestinations();
        if (!checked.ok())
            return checked;

        const QString parent = QFileInfo(m_item.path).absolutePath();
        // Never make a drive's folder again on this computer's disk.
        if (const auto volume = Volumes::volumeNameOf(m_item.path)) {
            if (!FileIO::isDirectory(Volumes::pathOnVolumes(*volume)))
                return Error{QStringLiteral("Could not unhide %1: its drive is not connected").arg(m_item.path)};
        }
        auto madeParent = FileIO::makeDirectories(parent);
        if (!madeParent.ok())
            return madeParent;
        for (const QString& dir : std::as_const(m_directories)) {
            if (::mkdir(encoded(dir).constData(), 0777) == 0)
                m_createdDirectories.append(dir);
            else if (errno != EEXIST)
                return errnoError(QStringLiteral("Could not create"), dir);
        }

        qint64 index = 0;
        for (Entry& entry : m_entries) {
            if (entry.done)
                continue;
            if (m_item.isCancel.load())
                return cancelled();
            auto written = writeTemporary(entry, ++index);
            if (!written.ok())
                return written;
        }
        auto synced = syncFileSystemOf(parent);
        if (!synced.ok())
            return synced;
        for (Entry& entry : m_entries) {
            if (entry.done)
                continue;
            if (!renameNoReplace(encoded(entry.temporary), encoded(entry.destination))) {
                if (errno == EEXIST)
                    return Error{QStringLiteral("Could not unhide %1: something new is in the way at %2")
                                     .arg(m_item.path, entry.destination)};
                return errnoError(QStringLiteral("Could not unhide"), entry.destination);
            }
            entry.temporary.clear();
            m_placed.append(entry.destination);
            CrashPoint::hit();
        }
        return syncFileSystemOf(parent);
    }

    Result<void> plan(const QString& storedDir, const QString& destinationDir)
    {
        return forEachEntry(storedDir, QStringLiteral("The store of %1").arg(m_item.path),
                            [&](const QString& name, const struct stat& st) -> Result<void> {
            const QString stored = storedDir + QLatin1Char('/') + name;
            const QString destination = destinationDir + QLatin1Char('/') + HiddenFormat::AESPath(name);
            if (S_ISDIR(st.st_mode)) {
                m_directories.append(destination);
                return plan(stored, destination);
            }
            m_entries.append({stored, destination, QString(), false});
            return success();
        });
    }

    // Half-written files of an interrupted unhide of this item.
    void removeStaleParts()
    {
        QStringList folders = m_directories;
        folders.append(QFileInfo(m_item.path).absolutePath());
        for (const QString& folder : std::as_const(folders)) {
            const QDir dir(folder);
            const QStringList parts =
                dir.entryList({QStringLiteral(".ombrel-part-??????")}, QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& part : parts)
                ::unlink(encoded(dir.filePath(part)).constData());
        }
    }

    Result<void> checkDestinations()
    {
        QStringList inTheWay;
        struct stat st;
        for (const QString& dir : std::as_const(m_directories)) {
            if (::lstat(encoded(dir).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                inTheWay.append(dir);
        }
        for (Entry& entry : m_entries) {
            if (::lstat(encoded(entry.destination).constData(), &st) != 0)
                continue;
            if (m_options.acceptIdenticalFiles && S_ISREG(st.st_mode) && identical(entry))
                entry.done = true;
            else
                inTheWay.append(entry.destination);
        }
        if (inTheWay.isEmpty())
            return success();
        const int shown = 3;
        QString list = inTheWay.mid(0, shown).join(QStringLiteral(", "));
        if (inTheWay.size() > shown)
            list += QStringLiteral(" and %1 more").arg(inTheWay.size() - shown);
        return Error{QStringLiteral("Could not unhide %1: already there and left untouched: %2").arg(m_item.path, list)};
    }

    bool identical(const Entry& entry)
    {
        Fd plain(::open(encoded(entry.destination).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (plain.get() < 0)
            return false;
        qint64 offset = 0;
        QByteArray buffer;
        auto compare = [&](const char* data, qint64 n) {
            buffer.resize(n);
            if (n > 0 && !readExactly(plain.get(), buffer.data(), n, offset))
                return false;
            offset += n;
            return std::memcmp(buffer.constData(), data, size_t(n)) == 0;
        };
        if (!HiddenFileReader::read(entry.stored, entry.destination, m_text, compare).ok())
            return false;
        struct stat st;
        return ::fstat(plain.get(), &st) == 0 && st.st_size == offset;
    }

    Result<void> writeTemporary(Entry& entry, qint64 index)
    {
        const QString dir = QFileInfo(entry.destination).absolutePath();
        QByteArray name = encoded(dir + QStringLiteral("/.ombrel-part-XXXXXX"));
        Fd out(::mkostemp(name.data(), O_CLOEXEC));
        if (out.get() < 0)
            return errnoError(QStringLiteral("Could not write"), entry.destination);
        entry.temporary = QFile::decodeName(name);
        ::fchmod(out.get(), 0666 & ~processUmask());
        auto sink = [&](const char* data, qint64 n) {
            CrashPoint::hit();
            return writeAll(out.get(), data, n);
        };
        auto onChunk = [&] {
            m_item.encryptDuration = nowMs();
            if (m_progress)
                m_progress(index, float(m_item.currentEncryptSize.load()));
            return !m_item.isCancel.load();
        };
        auto sizedSink = [&](const char* data, qint64 n) {
            if (!sink(data, n))
                return false;
            m_item.currentEncryptSize += n;
            return true;
        };
        auto read = HiddenFileReader::read(entry.stored, entry.destination, m_text, sizedSink, onChunk,
                                           [this] { return m_item.isCancel.load(); });
        if (!read.ok()) {
            if (read.error().startsWith(QLatin1String("Could not write")))
                return errnoError(QStringLiteral("Could not write"), entry.destination);
            return read;
        }
        if (out.close() != 0)
            return errnoError(QStringLiteral("Could not write"), entry.destination);
        return success();
    }

    void rollBack()
    {
        for (const Entry& entry : std::as_const(m_entries)) {
            if (!entry.temporary.isEmpty())
                ::unlink(encoded(entry.temporary).constData());
        }
        for (const QString& placed : std::as_const(m_placed))
            ::unlink(encoded(placed).constData());
        for (auto it = m_createdDirectories.crbegin(); it != m_createdDirectories.crend(); ++it)
            ::rmdir(encoded(*it).constData());
    }

    const HidingEngine& m_engine;
    FileModel& m_item;
    HidingEngine::ProgressBlock m_progress;
    UnhideOptions m_options;
    bool m_text;
    QList<Entry> m_entries;
    QStringList m_directories;
    QStringList m_createdDirectories;
    QStringList m_placed;
};

} // namespace

HidingEngine::HidingEngine(Context context) : m_context(std::move(context))
{
    processUmask();
}

QString HidingEngine::getEncrtyptPassword() const
{
    return HiddenFormat::keyString(m_context.password, m_context.macAddress);
}

QString HidingEngine::placementRoot(const FileModel& item) const
{
    if (auto volume = Volumes::volumeNameOf(item.path)) {
        const QString owner = item.groupName.section(QLatin1Char('/'), -1);
        if (owner.isEmpty() || owner == QLatin1String("..") || owner == QLatin1String("."))
            return {};
        return Volumes::root() + QLatin1Char('/') + *volume + QLatin1Char('/') + owner;
    }
    return m_context.vaultRoot;
}

QString HidingEngine::itemStore(const FileModel& item) const
{
    const QString root = placementRoot(item);
    if (root.isEmpty() || item.encryptedPath.isEmpty())
        return {};
    return root + QLatin1Char('/') + item.encryptedPath;
}

QString HidingEngine::storedItemPath(const FileModel& item) const
{
    const QString store = itemStore(item);
    return store.isEmpty() ? QString() : store + QLatin1Char('/') + HiddenFormat::AESPath(item.name);
}

Result<void> HidingEngine::EncryptAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress) const
{
    setEditModel(item);
    item->currentEncryptSize = 0;
    if (itemStore(*item).isEmpty())
        return Error{QStringLiteral("Could not hide %1: it has no place in the vault").arg(item->path)};
    Hider hider(*this, *item, progress);
    auto result = hider.run();
    if (!result.ok()) {
        auto removed = FileIO::removeTree(itemStore(*item));
        if (!removed.ok())
            OMB_WARN("%s", qUtf8Printable(removed.error()));
    }
    return result;
}

Result<void> HidingEngine::DeCodeAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress,
                                                UnhideOptions options) const
{
    setEditModel(item);
    item->currentEncryptSize = 0;
    if (itemStore(*item).isEmpty())
        return Error{QStringLiteral("Could not unhide %1: it has no place in the vault").arg(item->path)};
    Restorer restorer(*this, *item, progress, options);
    return restorer.run();
}

namespace {

// Sizes from the file system; links count as the file they point to.
qint64 sizeOf(const QString& path)
{
    struct stat st;
    const QByteArray name = encoded(path);
    if (::lstat(name.constData(), &st) != 0)
        return 0;
    if (S_ISLNK(st.st_mode))
        return ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
    if (S_ISREG(st.st_mode))
        return st.st_size;
    if (!S_ISDIR(st.st_mode))
        return 0;
    qint64 total = 0;
    DirHandle handle(::opendir(name.constData()));
    if (!handle)
        return 0;
    while (const dirent* entry = ::readdir(handle.get())) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        total += sizeOf(path + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    }
    return total;
}

} // namespace

qint64 HidingEngine::fileSizeAtFilemodel(const FileModel& item)
{
    return sizeOf(item.path);
}

FileModelPtr HidingEngine::fileModel()
{
    std::lock_guard<std::mutex> lock(g_editModelMutex);
    return g_editModel;
}

bool HidingEngine::isDirectory(const QString& path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

Result<void> verifyTree(const QString& stored, const QString& shown, bool text, int& files)
{
    struct stat st;
    if (::lstat(encoded(stored).constData(), &st) != 0)
        return errnoError(QStringLiteral("Missing"), shown);
    if (S_ISREG(st.st_mode)) {
        ++files;
        return HiddenFileReader::read(stored, shown, text, [](const char*, qint64) { return true; });
    }
    if (!S_ISDIR(st.st_mode))
        return Error{QStringLiteral("%1 is neither a hidden file nor a folder").arg(shown)};
    DirHandle handle(::opendir(encoded(stored).constData()));
    if (!handle)
        return errnoError(QStringLiteral("Could not read the store folder"), stored);
    while (const dirent* entry = ::readdir(handle.get())) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        auto checked = verifyTree(stored + QLatin1Char('/') + name,
                                  shown + QLatin1Char('/') + HiddenFormat::AESPath(name), text, files);
        if (!checked.ok())
            return checked;
    }
    return success();
}

} // namespace

Result<int> HidingEngine::verifyItem(const FileModel& item) const
{
    const QString store = itemStore(item);
    if (store.isEmpty())
        return Error{QStringLiteral("%1 has no place in the vault").arg(item.path)};
    if (!isDirectory(store))
        return Error{QStringLiteral("The store of %1 is missing").arg(item.path)};
    const QString stored = storedItemPath(item);
    struct stat st;
    if (::lstat(encoded(stored).constData(), &st) != 0)
        return Error{QStringLiteral("The hidden copy of %1 is missing").arg(item.path)};
    int files = 0;
    auto checked = verifyTree(stored, item.path, HiddenFormat::iswenbenwenjian(item.path), files);
    if (!checked.ok())
        return Error{checked.error()};
    return files;
}
