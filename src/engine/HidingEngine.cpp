#include "HidingEngine.h"

#include "format/Aes.h"
#include "format/HiddenFormat.h"
#include "Manifest.h"
#include "core/CrashPoint.h"
#include "core/Fd.h"
#include "core/Dir.h"
#include "core/FileIO.h"
#include "core/Log.h"
#include "format/SealedFormat.h"
#include "format/VaultKeys.h"
#include "platform/Volumes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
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

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

Error errnoError(Error::Code op, const QString& path, int errnum = errno)
{
    return Error::io(op, path, errnum);
}

// A failed system call on the hidden copy of the item at path.
Error hiddenCopyError(Error::Code op, const QString& path, int errnum = errno)
{
    return Error::io(op, path, errnum).withDetail(QStringLiteral("its hidden copy"));
}

Error cancelled()
{
    return Error{Error::Code::Cancelled};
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

// Writes the pieces one after the other, in as few calls as it takes: the
// header, body and footer of a small file go in one.
bool writeAll(int fd, std::initializer_list<QByteArrayView> pieces)
{
    iovec parts[4];
    int count = 0;
    for (const QByteArrayView& piece : pieces) {
        if (!piece.isEmpty() && count < 4)
            parts[count++] = {const_cast<char*>(piece.data()), size_t(piece.size())};
    }
    iovec* next = parts;
    while (count > 0) {
        const ssize_t n = ::writev(fd, next, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size_t done = size_t(n);
        while (count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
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

// Starts writing a file's data to its disk while more of it is still being
// written, so that the sync that makes a large file durable finds little
// left to do and the disk works while the copy does. Asks nothing to wait:
// durability still comes from the sync.
class WriteBehind
{
public:
    explicit WriteBehind(int fd) : m_fd(fd) {}
    void wrote(qint64 bytes)
    {
        m_written += bytes;
        if (m_written - m_started < kStep)
            return;
        ::sync_file_range(m_fd, m_started, m_written - m_started, SYNC_FILE_RANGE_WRITE);
        m_started = m_written;
    }

private:
    static constexpr qint64 kStep = 8 * 1024 * 1024;
    int m_fd;
    qint64 m_written = 0;
    qint64 m_started = 0;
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
        return errnoError(Error::Code::WriteFailed, path);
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

// The same for a folder, which cannot be hard-linked.
bool moveFolderNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // An empty folder made at the name holds it (mkdir never replaces), and
    // a rename replaces a folder only while it is empty.
    if (::mkdir(to.constData(), 0700) != 0)
        return false;
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    const int failure = errno;
    ::rmdir(to.constData());
    errno = failure;
    return false;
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

// Visits each entry of the open folder fd (owned from here on; dir names it
// in messages) (not "." and ".."), one level, in the order the file system
// lists them, with its name as text and its lstat. Stops at the first
// failure; a name that is not valid UTF-8 is one (it could not be turned
// back into the same name).
Result<void> forEachEntryAt(int fd, const QString& dir, const QString& what,
                            const std::function<Result<void>(const QString& name, const struct stat& st)>& visit)
{
    DirHandle handle(fd >= 0 ? ::fdopendir(fd) : nullptr);
    if (!handle) {
        const int errnum = errno;
        if (fd >= 0)
            ::close(fd);
        return errnoError(Error::Code::ReadFailed, dir, errnum);
    }
    const int folder = ::dirfd(handle.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle.get());
        if (!entry) {
            if (errno != 0)
                return errnoError(Error::Code::ReadFailed, dir);
            return success();
        }
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        const auto name = entryName(entry->d_name);
        if (!name)
            return Error{Error::Code::BadName, dir + QLatin1Char('/') + QString::fromLatin1(entry->d_name),
                         QStringLiteral("%1: the name is not valid UTF-8").arg(what)};
        struct stat st;
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errnoError(Error::Code::ReadFailed, dir + QLatin1Char('/') + *name);
        auto visited = visit(*name, st);
        if (!visited.ok())
            return visited;
    }
}

// The same for the folder at dir, which must be a folder, not a link to one.
Result<void> forEachEntry(const QString& dir, const QString& what,
                          const std::function<Result<void>(const QString& name, const struct stat& st)>& visit)
{
    return forEachEntryAt(::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), dir, what,
                          visit);
}

// The same for the folder at relative below store.
Result<void> forEachEntryIn(const Dir& store, const QString& relative, const QString& what,
                            const std::function<Result<void>(const QString& name, const struct stat& st)>& visit)
{
    auto folder = store.openDir(relative);
    if (!folder.ok())
        return folder.failure();
    return forEachEntryAt(::fcntl(folder.value().fd(), F_DUPFD_CLOEXEC, 0), folder.value().path(), what, visit);
}

// A file of a store, opened for reading below the store without following a
// link; shownName is what the messages name.
Result<int> openStored(const Dir& store, const QString& stored, const QString& shownName)
{
    auto opened = store.openFile(stored, O_RDONLY | O_NONBLOCK);
    if (opened.ok())
        return opened;
    if (opened.errorCode() == Error::Code::NotFound)
        return Error{Error::Code::Damaged, shownName, QStringLiteral("its hidden copy is missing")};
    return Error{opened.errorCode(), shownName, opened.failure().detail}.withDetail(QStringLiteral("its hidden copy"));
}

} // namespace

// Decodes one hidden file: checks its frame and hands the plain body to sink
// chunk by chunk. Used to restore, to compare and to verify.
struct HiddenFileReader
{
    static Error damaged(const QString& what, const QString& shownName)
    {
        return Error{Error::Code::Damaged, shownName, what};
    }

    using Sink = std::function<bool(const char*, qint64)>;

    static Result<void> read(const Dir& store, const QString& stored, const QString& shownName, bool text,
                             const Sink& sink, const std::function<bool()>& onChunk = {},
                             const std::function<bool()>& cancelled = {})
    {
        auto opened = openStored(store, stored, shownName);
        if (!opened.ok())
            return opened.failure();
        Fd in(opened.value());
        struct stat st;
        if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return damaged(QStringLiteral("its hidden copy is not a file"), shownName);
        const qint64 size = st.st_size;

        // A small file is read in one piece; a large one as its header, its
        // footer, then its body chunk by chunk.
        QByteArray whole;
        if (size <= HiddenFormat::kChunkSize) {
            whole.resize(size);
            if (!readExactly(in.get(), whole.data(), size, 0))
                return hiddenCopyError(Error::Code::ReadFailed, shownName);
        }
        QByteArray start(std::min<qint64>(size, HiddenFormat::kMaxHeaderLength), Qt::Uninitialized);
        if (!whole.isNull())
            start = whole.first(start.size());
        else if (!readExactly(in.get(), start.data(), start.size(), 0))
            return hiddenCopyError(Error::Code::ReadFailed, shownName);
        const auto frame = HiddenFormat::readFrame(start);
        if (!frame)
            return damaged(QStringLiteral("its hidden copy's header cannot be read"), shownName);
        const QByteArray footer = HiddenFormat::footer(frame->keyString);
        const qint64 H = frame->headerLength;
        const qint64 F = footer.size();
        if (size < H + F)
            return damaged(QStringLiteral("its hidden copy is too short"), shownName);
        QByteArray tail(F, Qt::Uninitialized);
        if (!whole.isNull())
            tail = whole.last(F);
        else if (!readExactly(in.get(), tail.data(), F, size - F))
            return hiddenCopyError(Error::Code::ReadFailed, shownName);
        if (tail != footer)
            return damaged(QStringLiteral("its hidden copy's end is missing or altered"), shownName);
        const qint64 L = size - H - F;
        if (text && (L == 0 || L % Aes::kBlockSize != 0))
            return damaged(QStringLiteral("its hidden copy's length is wrong"), shownName);

        StreamCipher cipher(false, HiddenFormat::textBodyKey(frame->keyString));
        if (text && !cipher.ok())
            return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};
        const qint64 K = std::max<qint64>(1, std::min(L, HiddenFormat::kChunkSize));
        QByteArray buffer(whole.isNull() ? K : 0, Qt::Uninitialized);
        QByteArray plain(text ? K + Aes::kBlockSize : 0, Qt::Uninitialized);
        qint64 offset = H;
        qint64 remaining = L;
        while (remaining > 0) {
            if (cancelled && cancelled())
                return ::cancelled();
            const qint64 n = std::min(remaining, K);
            const char* piece = whole.isNull() ? buffer.constData() : whole.constData() + offset;
            if (whole.isNull() && !readExactly(in.get(), buffer.data(), n, offset))
                return hiddenCopyError(Error::Code::ReadFailed, shownName);
            if (text) {
                int produced = 0;
                if (!cipher.update(piece, n, plain.data(), &produced))
                    return Error{Error::Code::ReadFailed, shownName, QStringLiteral("it could not be decrypted")};
                if (!sink(plain.constData(), produced))
                    return Error{Error::Code::WriteFailed, shownName};
            } else if (!sink(piece, n)) {
                return Error{Error::Code::WriteFailed, shownName};
            }
            offset += n;
            remaining -= n;
            if (onChunk && !onChunk())
                return ::cancelled();
        }
        if (text) {
            int produced = 0;
            if (!cipher.final(plain.data(), &produced))
                return damaged(QStringLiteral("its hidden copy's content does not decrypt"), shownName);
            if (!sink(plain.constData(), produced))
                return Error{Error::Code::WriteFailed, shownName};
        }
        return success();
    }
};

// Opens one sealed file: every chunk is checked before its plain bytes go to
// the sink. The file's stored name is its identifier.
struct SealedFileReader
{
    static Result<void> read(const Dir& store, const QString& stored, const QString& shownName,
                             const SealedFormat::SecretKey& key, const HiddenFileReader::Sink& sink,
                             const std::function<bool()>& onChunk = {}, const std::function<bool()>& cancelled = {})
    {
        using namespace SealedFormat;
        auto opened = openStored(store, stored, shownName);
        if (!opened.ok())
            return opened.failure();
        Fd in(opened.value());
        struct stat st;
        if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return HiddenFileReader::damaged(QStringLiteral("its hidden copy is not a file"), shownName);
        if (!plainSize(st.st_size))
            return HiddenFileReader::damaged(QStringLiteral("its hidden copy's length is wrong"), shownName);

        QByteArray header(kHeaderSize, Qt::Uninitialized);
        if (!readExactly(in.get(), header.data(), kHeaderSize, 0))
            return hiddenCopyError(Error::Code::ReadFailed, shownName);
        Opener opener(key, stored.section(QLatin1Char('/'), -1).toLatin1());
        auto begun = opener.begin(header);
        if (!begun.ok())
            return damagedOrNot(begun, shownName);
        const qint64 full = kChunkSize + kTagSize;
        qint64 offset = kHeaderSize;
        qint64 remaining = st.st_size - kHeaderSize;
        QByteArray buffer(std::min(remaining, full), Qt::Uninitialized);
        QByteArray plain(std::max<qint64>(1, buffer.size() - kTagSize), Qt::Uninitialized);
        for (;;) {
            if (cancelled && cancelled())
                return ::cancelled();
            const bool last = remaining <= full;
            const qint64 n = last ? remaining : full;
            if (!readExactly(in.get(), buffer.data(), n, offset))
                return hiddenCopyError(Error::Code::ReadFailed, shownName);
            auto opened = opener.open(buffer.constData(), n, last, plain.data());
            if (!opened.ok())
                return damagedOrNot(opened, shownName);
            if (!sink(plain.constData(), n - kTagSize))
                return Error{Error::Code::WriteFailed, shownName};
            if (onChunk && !onChunk())
                return ::cancelled();
            if (last)
                return success();
            offset += n;
            remaining -= n;
        }
    }

private:
    static Error damagedOrNot(const Result<void>& result, const QString& shownName)
    {
        if (result.errorKind() == Error::Kind::Damaged)
            return HiddenFileReader::damaged(QStringLiteral("its hidden copy: ") + result.failure().detail, shownName);
        Error error = result.failure();
        if (error.path.isEmpty())
            error.path = shownName;
        return error;
    }
};

// Reads a hidden file in the form of its store: sealed with the vault's key,
// or in the hidden-file frame.
struct StoredFileReader
{
    SealedFormat::SecretKeyPtr key; // set for a sealed store
    bool text = false;

    // Reads the file at stored below the store.
    Result<void> read(const Dir& store, const QString& stored, const QString& shownName,
                      const HiddenFileReader::Sink& sink, const std::function<bool()>& onChunk = {},
                      const std::function<bool()>& cancelled = {}) const
    {
        if (key)
            return SealedFileReader::read(store, stored, shownName, *key, sink, onChunk, cancelled);
        return HiddenFileReader::read(store, stored, shownName, text, sink, onChunk, cancelled);
    }
};

namespace {

Error damagedError(const QString& path, const QString& detail)
{
    return Error{Error::Code::Damaged, path, detail};
}

struct timespec mtimeOf(const Manifest::Entry& entry)
{
    struct timespec time;
    time.tv_sec = time_t(entry.mtimeSeconds);
    time.tv_nsec = long(entry.mtimeNanoseconds);
    return time;
}

void recordStat(Manifest::Entry& entry, const struct stat& st)
{
    entry.mode = quint32(st.st_mode & 07777);
    entry.mtimeSeconds = qint64(st.st_mtim.tv_sec);
    entry.mtimeNanoseconds = qint32(st.st_mtim.tv_nsec);
    entry.size = qint64(st.st_size);
    entry.ctimeSeconds = qint64(st.st_ctim.tv_sec);
    entry.ctimeNanoseconds = qint32(st.st_ctim.tv_nsec);
}

bool sameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The target of a symbolic link, as text; nothing when it cannot be read or
// is not valid UTF-8.
std::optional<QString> linkTarget(const QString& path, qint64 length)
{
    QByteArray raw(std::max<qint64>(length, 0) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(encoded(path).constData(), raw.data(), size_t(raw.size()));
        if (n < 0)
            return std::nullopt;
        if (n < raw.size()) {
            raw.truncate(n);
            break;
        }
        raw.resize(raw.size() * 2);
    }
    const QString target = QString::fromUtf8(raw);
    if (target.isEmpty() || target.toUtf8() != raw)
        return std::nullopt;
    return target;
}

// The metadata a hide records for the item's path, from lstat; links are
// taken as links.
Result<Manifest::Entry> describe(const QString& path, const QString& relative, const struct stat& st)
{
    Manifest::Entry entry;
    entry.path = relative;
    recordStat(entry, st);
    if (S_ISDIR(st.st_mode)) {
        entry.kind = Manifest::Kind::Folder;
        entry.size = 0;
    } else if (S_ISREG(st.st_mode)) {
        entry.kind = Manifest::Kind::File;
    } else if (S_ISLNK(st.st_mode)) {
        entry.kind = Manifest::Kind::Link;
        const auto target = linkTarget(path, st.st_size);
        if (!target)
            return Error{Error::Code::BadName, path, QStringLiteral("the target of this link cannot be read as text")};
        entry.target = *target;
        entry.size = entry.target.toUtf8().size();
    } else {
        return Error{Error::Code::Unsupported, path,
                     QStringLiteral("it is a special file (a pipe, socket or device), which cannot be hidden; nothing "
                                    "was changed")};
    }
    return entry;
}

// An unhide writes each file under a temporary name first (beside its place,
// or inside a staging folder of this name beside a whole folder item).
constexpr char kPartName[] = ".ombrel-part-XXXXXX";
constexpr qsizetype kPartNameLength = sizeof(kPartName) - 1;

// The length in bytes of the path a file at place is written under first,
// beside its place (without the terminating NUL: it fits below PATH_MAX).
qsizetype temporaryPathBytes(const QString& place)
{
    return encoded(place).lastIndexOf('/') + 1 + kPartNameLength;
}

// A long path shortened in its middle, for a message.
QString elided(const QString& path, qsizetype keep = 160)
{
    if (path.size() <= keep)
        return path;
    return path.left(keep / 2) + QStringLiteral("…") + path.right(keep / 2);
}

// Where a file of the item is kept, below its store: under its identifier
// in a sealed store, else under its stored name in the folder of the item's
// stored name.
QString storedName(const FileModel& item, const Manifest::Entry& record)
{
    if (!record.storedId.isEmpty())
        return record.storedId;
    const QString storedItem = HiddenFormat::AESPath(item.name);
    return record.path.isEmpty() ? storedItem : storedItem + QLatin1Char('/') + HiddenFormat::AESPath(record.path);
}

// The name of the item's manifest in its store.
QString manifestName(bool sealed, const FileModel& item)
{
    return Manifest::fileName(sealed ? QString() : HiddenFormat::AESPath(item.name));
}

Error storeOutside(const FileModel& item)
{
    return Error{Error::Code::BadPlace, item.path,
                 QStringLiteral("its store, %1, does not name a place inside its vault folder").arg(item.encryptedPath)};
}

// One hide job: list the whole item first (so that anything that cannot be
// hidden is refused before a byte is copied), copy every file into the store
// while hashing it, then write the manifest.
class Hider
{
public:
    Hider(const HidingEngine& engine, FileModel& item, const HidingEngine::ProgressBlock& progress,
          const HideOptions& options)
        : m_engine(engine), m_item(item), m_progress(progress), m_options(options)
    {
        m_text = HiddenFormat::isTextFile(item.path);
        m_sealed = m_engine.isSealed(item);
        if (m_sealed) {
            m_key = m_engine.keyFor(item);
        } else {
            m_keyString = m_engine.getEncrtyptPassword();
            m_header = HiddenFormat::header(m_keyString);
            m_footer = HiddenFormat::footer(m_keyString);
        }
    }

    Result<void> run()
    {
        // Where the item lies comes first: nothing is read from where a link
        // on a drive leads.
        auto place = m_engine.checkItemPlace(m_item);
        if (!place.ok())
            return place;
        struct stat st;
        if (::lstat(encoded(m_item.path).constData(), &st) != 0)
            return errnoError(Error::Code::ReadFailed, m_item.path);
        const QString root = m_engine.placementRoot(m_item);
        if (root.isEmpty())
            return Error{Error::Code::NoVault, QString(), QStringLiteral("%1 was not hidden").arg(m_item.path)};
        if (!FileIO::isDirectory(root))
            return Error{Error::Code::NotFound, root, QStringLiteral("the vault folder: %1 was not hidden").arg(m_item.path)};
        auto vault = m_engine.openVaultFolder(m_item);
        if (!vault.ok())
            return vault.failure().withNote(QStringLiteral("%1 was not hidden").arg(m_item.path));
        if (m_sealed && !m_key)
            return Error{Error::Code::NotOpen, root,
                         QStringLiteral("the vault is locked: %1 was not hidden").arg(m_item.path)};
        if (!m_sealed && (m_header.isEmpty() || m_footer.isEmpty()))
            return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};

        const QString identity = m_options.storeIdentity.isEmpty() ? m_item.storeId.get() : m_options.storeIdentity;
        if (!identity.isEmpty() && !Manifest::isStoreIdentity(identity))
            return Error{Error::Code::Damaged, m_item.path,
                         QStringLiteral("the store identity its list record names is malformed; nothing was hidden")};
        m_manifest.store = identity;

        auto top = describe(m_item.path, QString(), st);
        if (!top.ok())
            return top.failure();
        m_manifest.entries.append(top.value());
        if (S_ISDIR(st.st_mode)) {
            auto listed = list(m_item.path, QString());
            if (!listed.ok())
                return listed;
        }
        // What is hidden now is what the item's size says, for a new item
        // and for one hidden again after its content changed.
        qint64 total = 0;
        for (const Manifest::Entry& entry : std::as_const(m_manifest.entries)) {
            if (entry.kind == Manifest::Kind::File)
                total += entry.size;
        }
        m_item.fileSize = total;
        m_measured = true;
        auto restorable = checkRestorable();
        if (!restorable.ok())
            return restorable;

        auto made = makeStore(vault.value());
        if (!made.ok())
            return made;
        m_storeReady = true;

        // A sealed store keeps its files side by side under random names; the
        // folders, names and times are in its manifest only. Everything is
        // written below the open store: nothing on the way can lead elsewhere.
        m_manifest.origin = m_options.origin.isEmpty() ? m_item.path : m_options.origin;
        qint64 index = 0;
        for (Manifest::Entry& entry : m_manifest.entries) {
            if (isCancelled())
                return cancelled();
            const QString source = entry.path.isEmpty() ? m_item.path : m_item.path + QLatin1Char('/') + entry.path;
            if (m_sealed && entry.kind == Manifest::Kind::File)
                entry.storedId = Manifest::newStoredId();
            const QString stored = storedName(m_item, entry);
            switch (entry.kind) {
            case Manifest::Kind::Folder:
                // Every folder is kept, empty ones too, so the item comes back whole.
                if (!m_sealed) {
                    auto folder = m_store.makeDir(stored, 0700);
                    if (!folder.ok())
                        return folder;
                }
                break;
            case Manifest::Kind::File: {
                auto hidden = hideFile(source, stored, ++index, entry);
                if (!hidden.ok())
                    return hidden;
                break;
            }
            case Manifest::Kind::Link:
                // Recorded only: a link is never followed.
                break;
            }
        }

        const QString store = m_engine.itemStore(m_item);
        QByteArray sealed;
        if (m_sealed) {
            auto json = SealedFormat::sealBytes(*m_key, HidingEngine::manifestFileId(store), m_manifest.toJson());
            if (!json.ok())
                return json.failure();
            sealed = json.value();
        } else {
            sealed = m_manifest.seal(m_keyString);
        }
        if (sealed.isEmpty())
            return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};
        // Made durable with the whole store by the sync below; nothing relies
        // on the store before then (a store that a crash cut short is dropped
        // whole), so it is written in place.
        auto written = writeInStore(manifestName(m_sealed, m_item), sealed);
        if (!written.ok())
            return written;
        CrashPoint::hit();
        if (m_options.syncLater)
            return success();
        if (::syncfs(m_store.fd()) != 0)
            return errnoError(Error::Code::WriteFailed, store);
        return success();
    }

private:
    bool isCancelled() const { return m_item.isCancel.load(); }

public:
    bool measured() const { return m_measured; }
    // Whether the store is this hide's: made by it, or found empty and taken.
    bool storeReady() const { return m_storeReady; }

private:
    // Makes the item's store below its vault folder, none of the folders on
    // the way reached through a link. Most stores are new, made with one
    // mkdir. A visible item's store that is there already should be empty;
    // whatever an earlier job left in it may be the only copy of something:
    // keep it aside, never delete it.
    Result<void> makeStore(const Dir& vault)
    {
        const QString& relative = m_item.encryptedPath;
        const QString path = m_engine.itemStore(m_item);
        if (!Contained::isRelativeBelow(relative))
            return storeOutside(m_item);
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString groupName = slash < 0 ? QString() : relative.left(slash);
        const QByteArray name = encoded(relative.mid(slash + 1));
        auto group = vault.openDir(groupName);
        if (!group.ok() && group.errorCode() == Error::Code::NotFound) {
            auto madeGroup = vault.makeDirs(groupName);
            if (!madeGroup.ok())
                return madeGroup;
            group = vault.openDir(groupName);
        }
        if (!group.ok())
            return group.failure();
        const Dir& folder = group.value();
        if (::mkdirat(folder.fd(), name.constData(), 0700) != 0) {
            if (errno != EEXIST)
                return errnoError(Error::Code::WriteFailed, path);
            // A link or a file there is refused as it opens.
            auto existing = folder.openDir(QFile::decodeName(name));
            if (!existing.ok())
                return existing.errorCode() == Error::Code::BadPlace
                    ? existing.failure()
                    : Error{Error::Code::InTheWay, path, QStringLiteral("a file where the store is to be made")};
            auto empty = existing.value().isEmpty();
            if (!empty.ok())
                return empty.failure();
            if (!empty.value()) {
                QByteArray aside = name + ".previous-" + QByteArray::number(QDateTime::currentSecsSinceEpoch());
                const QByteArray base = aside;
                struct stat st;
                for (int n = 1; ::fstatat(folder.fd(), aside.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0; ++n)
                    aside = base + '~' + QByteArray::number(n);
                if (::renameat(folder.fd(), name.constData(), folder.fd(), aside.constData()) != 0)
                    return errnoError(Error::Code::WriteFailed, path);
                OMB_WARN("An earlier store of %s was kept at %s", qUtf8Printable(m_item.path),
                         qUtf8Printable(folder.pathOf(QFile::decodeName(aside))));
                if (::mkdirat(folder.fd(), name.constData(), 0700) != 0)
                    return errnoError(Error::Code::WriteFailed, path);
            }
        }
        auto store = folder.openDir(QFile::decodeName(name));
        if (!store.ok())
            return store.failure();
        m_store = std::move(store).value();
        return success();
    }

    // Writes a whole small file of the store.
    Result<void> writeInStore(const QString& name, const QByteArray& data) const
    {
        auto opened = m_store.openFile(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0600);
        if (!opened.ok())
            return opened.failure();
        Fd out(opened.value());
        if (!writeAll(out.get(), data.constData(), data.size()) || out.close() != 0)
            return errnoError(Error::Code::WriteFailed, m_store.pathOf(name));
        return success();
    }

    // An unhide writes each file beside its place under a temporary name
    // first, at the least: when that path would be longer than a path may
    // be, the item could be hidden but never put back, so it is not hidden.
    Result<void> checkRestorable() const
    {
        const QString& base = m_options.origin.isEmpty() ? m_item.path : m_options.origin;
        for (const Manifest::Entry& entry : std::as_const(m_manifest.entries)) {
            if (entry.kind != Manifest::Kind::File)
                continue;
            // A UTF-8 byte count is at most three times the UTF-16 length:
            // most paths are known to fit without being encoded.
            const qsizetype bound = (base.size() + entry.path.size()) * 3 + kPartNameLength + 1;
            if (bound < PATH_MAX)
                continue;
            const QString place = entry.path.isEmpty() ? base : base + QLatin1Char('/') + entry.path;
            const qsizetype bytes = temporaryPathBytes(place);
            if (bytes >= PATH_MAX)
                return Error{Error::Code::BadName, m_item.path,
                             QStringLiteral("%1 lies too deep to be put back: that takes a path of %2 bytes, and a path "
                                            "holds at most %3. Nothing was hidden; move it higher up or shorten the "
                                            "names on the way, then hide it again")
                                 .arg(elided(place))
                                 .arg(bytes)
                                 .arg(PATH_MAX - 1)};
        }
        return success();
    }

    // Lists a folder's entries below the item, parents before children.
    Result<void> list(const QString& dir, const QString& relativeDir)
    {
        return forEachEntry(dir, QStringLiteral("Could not hide %1").arg(m_item.path),
                            [&](const QString& name, const struct stat& st) -> Result<void> {
            if (isCancelled())
                return cancelled();
            const QString full = dir + QLatin1Char('/') + name;
            const QString relative = relativeDir.isEmpty() ? name : relativeDir + QLatin1Char('/') + name;
            auto entry = describe(full, relative, st);
            if (!entry.ok())
                return entry.failure();
            m_manifest.entries.append(entry.value());
            if (S_ISDIR(st.st_mode))
                return list(full, relative);
            return success();
        });
    }

    // Copies one file into its hidden copy, hashing the plain bytes on the way.
    // A file that changes while it is copied is copied once more; a second
    // change fails the hide, so the source (which is kept) is never removed
    // after an incomplete copy.
    Result<void> hideFile(const QString& source, const QString& destination, qint64 index, Manifest::Entry& entry)
    {
        const qint64 sizeBefore = m_item.currentEncryptSize.load();
        for (int attempt = 0;; ++attempt) {
            bool changed = false;
            auto copied = copyFile(source, destination, index, entry, &changed);
            if (!copied.ok() || !changed)
                return copied;
            m_item.currentEncryptSize = sizeBefore;
            if (attempt == 1)
                return Error{Error::Code::Changed, source, QStringLiteral("it was left in place, not hidden")};
            OMB_WARN("%s changed while it was being hidden: copying it again", qUtf8Printable(source));
        }
    }

    Result<void> copyFile(const QString& source, const QString& destination, qint64 index, Manifest::Entry& entry,
                          bool* changed)
    {
        // O_NOFOLLOW: the listing said this is a file; a link put in its place
        // since is refused, never followed. O_NONBLOCK: nothing can hang the job.
        Fd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
        if (in.get() < 0)
            return errnoError(Error::Code::ReadFailed, source);
        struct stat before;
        if (::fstat(in.get(), &before) != 0)
            return errnoError(Error::Code::ReadFailed, source);
        if (!S_ISREG(before.st_mode))
            return Error{Error::Code::Unsupported, source, QStringLiteral("it is no longer a regular file")};
        const qint64 size = before.st_size;

        auto opened = m_store.openFile(destination, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (!opened.ok())
            return Error{opened.errorCode(), source, opened.failure().detail}.withDetail(QStringLiteral("its hidden copy"));
        Fd out(opened.value());
        std::optional<SealedFormat::Sealer> sealer;
        if (m_sealed)
            sealer.emplace(*m_key, entry.storedId.toLatin1());
        // Written with the first piece of the body.
        QByteArray header = m_sealed ? sealer->header() : m_header;

        std::optional<StreamCipher> cipher;
        if (!m_sealed && m_text) {
            cipher.emplace(true, HiddenFormat::textBodyKey(m_keyString));
            if (!cipher->ok())
                return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};
        }
        ContentHash hash(Manifest::HashAlgorithm::Sha256, size);
        WriteBehind writeBehind(out.get());
        const qint64 chunk = m_sealed ? SealedFormat::kChunkSize : HiddenFormat::kChunkSize;
        const qint64 K = std::min(size, chunk);
        QByteArray buffer(std::max<qint64>(K, 1), Qt::Uninitialized);
        QByteArray sealed(m_sealed ? buffer.size() + SealedFormat::kTagSize
                              : m_text ? buffer.size() + Aes::kBlockSize
                                       : 0,
                          Qt::Uninitialized);
        if (isCancelled())
            return cancelled();
        qint64 offset = 0;
        qint64 remaining = size;
        for (;;) {
            const qint64 n = std::min(remaining, K);
            if (!readExactly(in.get(), buffer.data(), n, offset)) {
                if (errno == 0) {
                    *changed = true;
                    return success();
                }
                return errnoError(Error::Code::ReadFailed, source);
            }
            hash.add(buffer.constData(), n);
            const char* body = buffer.constData();
            qint64 bodySize = n;
            const bool end = remaining <= K;
            if (m_sealed) {
                // The last chunk is always shorter than a full one: content
                // that fills its chunks ends with an empty one.
                const bool full = n == SealedFormat::kChunkSize;
                if (!sealer->seal(buffer.constData(), n, end && !full, sealed.data()))
                    return Error{Error::Code::WriteFailed, source, QStringLiteral("it could not be encrypted")};
                body = sealed.constData();
                bodySize = n + SealedFormat::kTagSize;
                if (end && full) {
                    if (!writeAll(out.get(), {header, QByteArrayView(body, bodySize)})
                        || !sealer->seal(nullptr, 0, true, sealed.data()))
                        return hiddenCopyError(Error::Code::WriteFailed, source);
                    header.clear();
                    bodySize = SealedFormat::kTagSize;
                }
            } else if (m_text) {
                int produced = 0;
                if (!cipher->update(buffer.constData(), n, sealed.data(), &produced))
                    return Error{Error::Code::WriteFailed, source, QStringLiteral("it could not be encrypted")};
                body = sealed.constData();
                bodySize = produced;
            }
            // A plain body's last piece goes out with the footer.
            const bool withFooter = end && !m_sealed && !m_text;
            if (!writeAll(out.get(), {header, QByteArrayView(body, bodySize),
                                      withFooter ? QByteArrayView(m_footer) : QByteArrayView()}))
                return hiddenCopyError(Error::Code::WriteFailed, source);
            header.clear();
            writeBehind.wrote(bodySize);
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
        if (!m_sealed && m_text) {
            int produced = 0;
            if (!cipher->final(sealed.data(), &produced)
                || !writeAll(out.get(), {QByteArrayView(sealed.constData(), produced), m_footer}))
                return hiddenCopyError(Error::Code::WriteFailed, source);
        }
        if (out.close() != 0)
            return hiddenCopyError(Error::Code::WriteFailed, source);

        struct stat after;
        if (::fstat(in.get(), &after) != 0)
            return errnoError(Error::Code::ReadFailed, source);
        if (!sameFileState(before, after)) {
            *changed = true;
            return success();
        }
        recordStat(entry, before);
        entry.contentHash = hash.result();
        entry.hashAlgorithm = hash.algorithm();
        return success();
    }

    const HidingEngine& m_engine;
    FileModel& m_item;
    HidingEngine::ProgressBlock m_progress;
    HideOptions m_options;
    QString m_keyString;
    QByteArray m_header;
    QByteArray m_footer;
    bool m_text = false;
    bool m_sealed = false;
    SealedFormat::SecretKeyPtr m_key;
    Manifest m_manifest;
    bool m_measured = false;
    bool m_storeReady = false;
    Dir m_store; // open once made
};

// Sets a restored entry's permission bits and modification time. These are
// best kept: a file system without them (a FAT drive) still gets the content.
void applyMetadata(const QString& path, const Manifest::Entry& entry, mode_t mode)
{
    const QByteArray name = encoded(path);
    if (entry.kind != Manifest::Kind::Link && ::chmod(name.constData(), mode) != 0)
        OMB_WARN("Could not set the permissions of %s: %s", name.constData(), qUtf8Printable(FileIO::systemError(errno)));
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtimeOf(entry)};
    if (::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        OMB_WARN("Could not set the time of %s: %s", name.constData(), qUtf8Printable(FileIO::systemError(errno)));
}

// What is wrong with content read back (its length and hash) against the
// manifest's record of it; empty when it is what was hidden.
QString mismatch(qint64 bytes, ContentHash& hash, const Manifest::Entry& record)
{
    if (bytes != record.size)
        return QStringLiteral("its hidden copy gives %1 bytes instead of %2").arg(bytes).arg(record.size);
    if (hash.result() != record.contentHash)
        return QStringLiteral("its hidden copy's content differs from what was hidden");
    return {};
}

// Whether the plain file at path holds exactly what the manifest recorded.
bool matchesRecord(const QString& path, const Manifest::Entry& entry)
{
    Fd in(::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st;
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != entry.size)
        return false;
    ContentHash hash(entry.hashAlgorithm, entry.size);
    QByteArray buffer(std::max<qint64>(1, std::min(entry.size, HiddenFormat::kChunkSize)), Qt::Uninitialized);
    for (qint64 offset = 0; offset < entry.size;) {
        const qint64 n = std::min<qint64>(buffer.size(), entry.size - offset);
        if (!readExactly(in.get(), buffer.data(), n, offset))
            return false;
        hash.add(buffer.constData(), n);
        offset += n;
    }
    return hash.result() == entry.contentHash;
}

// One unhide job: plan, check, write beside, then move into place. With a
// manifest every file is checked against it as it is written, and a damaged
// one is never put in its place: the sound files are, and the job reports
// the damaged ones (whose hidden copies stay in the store).
class Restorer : public HidingEngine::Restoration
{
public:
    Restorer(const HidingEngine& engine, FileModel& item, const HidingEngine::ProgressBlock& progress,
             UnhideOptions options)
        : m_engine(engine), m_item(item), m_progress(progress), m_options(options),
          m_reader(engine.readerFor(item)), m_parent(QFileInfo(item.path).absolutePath()),
          m_fromDrive(Volumes::volumeNameOf(engine.placementRoot(item)).has_value())
    {
    }

    ~Restorer() override
    {
        // Prepared and never placed: the written files go again.
        if (m_stage == Stage::Prepared)
            rollBack();
    }

    // Both halves, with their syncs.
    Result<void> run()
    {
        auto result = prepare();
        if (result.ok()) {
            result = syncFileSystemOf(m_parent);
            if (result.ok())
                result = place();
            if (result.ok() || m_keepPlaced) {
                auto synced = syncFileSystemOf(m_parent);
                if (!synced.ok()) {
                    m_keepPlaced = false;
                    result = synced;
                }
            }
            if (!result.ok() && !m_keepPlaced)
                undo();
        }
        return result;
    }

    Result<void> prepare() override
    {
        auto result = prepareFiles();
        if (!result.ok()) {
            m_stage = Stage::Failed;
            rollBack();
            return result;
        }
        m_stage = Stage::Prepared;
        return result;
    }

    Result<void> place() override
    {
        if (m_stage != Stage::Prepared)
            return Error{Error::Code::Failed, m_item.path, QStringLiteral("nothing was prepared to unhide")};
        // Asked again: the caller synced between the halves, and a link
        // made meanwhile must not take what is moved in elsewhere.
        auto result = m_engine.checkItemPlace(m_item, isFolderItem());
        if (result.ok())
            result = placeFiles();
        m_stage = result.ok() || m_keepPlaced ? Stage::Placed : Stage::Failed;
        if (!result.ok() && !m_keepPlaced)
            rollBack();
        return result;
    }

    void undo() override
    {
        if (m_stage == Stage::Failed)
            return;
        m_stage = Stage::Failed;
        rollBack();
    }

    QString destinationFolder() const override { return m_parent; }

private:
    struct Entry
    {
        QString stored;
        QString destination;
        QString temporary;
        const Manifest::Entry* record = nullptr;
        bool done = false;
        QString damage; // why its hidden copy cannot be trusted
    };
    struct Folder
    {
        QString path;
        const Manifest::Entry* record = nullptr;
    };
    struct Link
    {
        QString path;
        const Manifest::Entry* record = nullptr;
        bool done = false;
    };

    bool isFolderItem() const { return !m_folders.isEmpty() && m_folders.first().path == m_item.path; }

    Result<void> prepareFiles()
    {
        // The store is opened below its vault folder, with no link on the
        // way, and every hidden file is read below it.
        auto store = m_engine.openStore(m_item);
        if (!store.ok()) {
            if (store.errorCode() == Error::Code::NotFound)
                return Error{Error::Code::NotFound, m_item.path, QStringLiteral("its hidden copy is missing")};
            return store.failure().about(m_item.path);
        }
        m_store = std::move(store).value();
        auto manifest = m_engine.readManifestIn(m_store, m_item);
        if (!manifest.ok())
            return manifest.failure().about(m_item.path);
        m_manifest = std::move(manifest.value());
        // A store that is not the one the item's record names (an older copy
        // put back in its place) gives nothing back, and stays as it is.
        if (auto bound = HidingEngine::checkStoreIdentity(m_item, m_manifest); !bound.ok())
            return bound.failure().withNote(QStringLiteral("nothing of it was put back, and the store was kept as it is"));
        if (m_manifest) {
            planFromManifest();
        } else if (m_engine.isSealed(m_item)) {
            return damagedError(m_item.path, QStringLiteral("the manifest of its hidden copy is missing"));
        } else {
            const QString stored = HiddenFormat::AESPath(m_item.name);
            auto st = m_store.stat(stored);
            if (!st.ok() && st.errorCode() == Error::Code::NotFound)
                return Error{Error::Code::NotFound, m_item.path, QStringLiteral("its hidden copy is missing")};
            if (!st.ok())
                return st.failure();
            if (S_ISDIR(st.value().st_mode)) {
                m_folders.append({m_item.path, nullptr});
                auto planned = plan(stored, m_item.path);
                if (!planned.ok())
                    return planned;
            } else {
                m_entries.append({stored, m_item.path, QString(), nullptr, false, QString()});
            }
        }

        // Where the item goes: nothing is written where a link leads.
        auto place = m_engine.checkItemPlace(m_item, isFolderItem());
        if (!place.ok())
            return place;
        if (m_options.acceptIdenticalFiles)
            removeStaleParts();
        // A folder with nothing at its place is written whole into a folder
        // beside it and moved in with one rename: nothing below a name that
        // is not there can be in the way, and one rename stands for one per
        // file. Unless the staging folder's longer name would make a path
        // too long: then each file is written beside its place.
        struct stat top;
        bool staged = isFolderItem() && ::lstat(encoded(m_item.path).constData(), &top) != 0 && errno == ENOENT;
        if (staged && !stagingFits()) {
            staged = false;
            OMB_LOG("%s is put back file by file: a staging folder beside it would make its paths too long",
                    qUtf8Printable(m_item.path));
        }
        if (!staged) {
            auto fits = temporariesFit();
            if (!fits.ok())
                return fits;
            auto checked = checkDestinations();
            if (!checked.ok())
                return checked;
        }

        const QString& parent = m_parent;
        // Never make a drive's folder again on this computer's disk.
        if (const auto volume = Volumes::volumeNameOf(m_item.path)) {
            if (!FileIO::isDirectory(Volumes::pathOnVolumes(*volume)))
                return Error{Error::Code::NotMounted, m_item.path};
        }
        auto madeParent = FileIO::makeDirectories(parent);
        if (!madeParent.ok())
            return madeParent;
        if (staged) {
            QByteArray name = encoded(parent + QLatin1Char('/') + QLatin1String(kPartName));
            if (!::mkdtemp(name.data()))
                return errnoError(Error::Code::WriteFailed, m_item.path);
            m_staging = QFile::decodeName(name);
            // The folder of an item without a manifest gets what a new folder gets.
            if (!m_folders.first().record)
                ::chmod(name.constData(), 0777 & ~processUmask());
        }
        for (const Folder& folder : std::as_const(m_folders)) {
            if (staged && folder.path == m_item.path)
                continue;
            // Private until the end; then the recorded bits. Without a record
            // the folder gets what a new folder gets.
            if (::mkdir(encoded(stagedPath(folder.path)).constData(), folder.record ? 0700 : 0777) == 0) {
                // Inside the staging folder, they go with it.
                if (!staged)
                    m_createdDirectories.append(folder.path);
            }
            else if (errno != EEXIST)
                return errnoError(Error::Code::WriteFailed, folder.path);
            else if (folder.record)
                makeWritable(folder.path);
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
        // Without a manifest, the size recorded when the item was added is
        // the one check of the whole (0: not recorded, as for recovered stores).
        if (!m_manifest && m_item.fileSize > 0 && m_restoredBytes != m_item.fileSize)
            return damagedError(m_item.path,
                                QStringLiteral("its hidden copy holds %1 bytes, but %2 were hidden; nothing was put back")
                                    .arg(m_restoredBytes)
                                    .arg(m_item.fileSize.load()));
        return success();
    }

    // Moves the written files in (the caller has synced them), re-creates the
    // links and puts the recorded metadata back.
    Result<void> placeFiles()
    {
        const bool staged = !m_staging.isEmpty();
        if (staged) {
            auto placed = placeStaged();
            if (!placed.ok())
                return placed;
        }
        for (Entry& entry : m_entries) {
            if (staged || entry.done || !entry.damage.isEmpty())
                continue;
            if (!renameNoReplace(encoded(entry.temporary), encoded(entry.destination))) {
                if (errno == EEXIST)
                    return Error{Error::Code::InTheWay, entry.destination,
                                 QStringLiteral("something new; %1 was not unhidden completely").arg(m_item.path)};
                return errnoError(Error::Code::WriteFailed, entry.destination);
            }
            entry.temporary.clear();
            m_placed.append(entry.destination);
            CrashPoint::hit();
        }
        for (Link& link : m_links) {
            if (link.done)
                continue;
            if (::symlink(link.record->target.toUtf8().constData(), encoded(link.path).constData()) != 0) {
                if (errno == EEXIST)
                    return Error{Error::Code::InTheWay, link.path,
                                 QStringLiteral("something new; %1 was not unhidden completely").arg(m_item.path)};
                return errnoError(Error::Code::WriteFailed, link.path);
            }
            m_placed.append(link.path);
            CrashPoint::hit();
        }
        if (m_manifest) {
            for (const Entry& entry : std::as_const(m_entries)) {
                if (entry.done)
                    applyMetadata(entry.destination, *entry.record, modeOf(*entry.record));
            }
            for (const Link& link : std::as_const(m_links))
                applyMetadata(link.path, *link.record, modeOf(*link.record));
            // Deepest first, after their content: writing into a folder
            // changes its time, and a read-only folder takes no more files.
            for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
                applyMetadata(it->path, *it->record, modeOf(*it->record));
        }

        QStringList damaged;
        for (const Entry& entry : std::as_const(m_entries)) {
            if (!entry.damage.isEmpty())
                damaged.append(QStringLiteral("%1 (%2)").arg(entry.destination, entry.damage));
        }
        if (damaged.isEmpty())
            return success();
        // What is sound stays in place; the damaged copies stay in the store.
        m_keepPlaced = true;
        return damagedError(m_item.path, QStringLiteral("%1 damaged, kept in the vault and not put back: %2")
                                             .arg(damaged.size())
                                             .arg(damaged.join(QStringLiteral("; "))));
    }

    // Where a path of the item is written before it is placed: in the
    // staging folder when there is one, else at the path itself.
    QString stagedPath(const QString& path) const
    {
        if (m_staging.isEmpty())
            return path;
        return m_staging + path.mid(m_item.path.size());
    }

    // The links go into the staging folder, which then takes the item's
    // name, never replacing anything: what is in it is in place.
    Result<void> placeStaged()
    {
        for (Link& link : m_links) {
            const QString staged = stagedPath(link.path);
            if (::symlink(link.record->target.toUtf8().constData(), encoded(staged).constData()) != 0)
                return errnoError(Error::Code::WriteFailed, link.path);
            link.done = true;
        }
        if (!moveFolderNoReplace(encoded(m_staging), encoded(m_item.path))) {
            if (errno == EEXIST || errno == ENOTEMPTY)
                return Error{Error::Code::InTheWay, m_item.path, QStringLiteral("something new is in the way")};
            return errnoError(Error::Code::WriteFailed, m_item.path);
        }
        m_staging.clear();
        // From here on the item's own paths; an undo takes out only these.
        for (const Folder& folder : std::as_const(m_folders))
            m_createdDirectories.append(folder.path);
        for (Entry& entry : m_entries) {
            if (!entry.temporary.isEmpty()) {
                entry.temporary.clear();
                m_placed.append(entry.destination);
            }
        }
        for (const Link& link : std::as_const(m_links))
            m_placed.append(link.path);
        CrashPoint::hit();
        return success();
    }

    void planFromManifest()
    {
        for (const Manifest::Entry& record : std::as_const(m_manifest->entries)) {
            const QString destination =
                record.path.isEmpty() ? m_item.path : m_item.path + QLatin1Char('/') + record.path;
            if (m_fromDrive && record.kind != Manifest::Kind::Link && (record.mode & (S_ISUID | S_ISGID)))
                OMB_LOG("%s comes back without its set-user-ID and set-group-ID bits: its hidden copy is on a "
                        "removable drive",
                        qUtf8Printable(destination));
            switch (record.kind) {
            case Manifest::Kind::Folder:
                m_folders.append({destination, &record});
                break;
            case Manifest::Kind::File:
                m_entries.append({storedName(m_item, record), destination, QString(), &record, false, QString()});
                break;
            case Manifest::Kind::Link:
                m_links.append({destination, &record});
                break;
            }
        }
    }

    Result<void> plan(const QString& storedDir, const QString& destinationDir)
    {
        return forEachEntryIn(m_store, storedDir, QStringLiteral("The store of %1").arg(m_item.path),
                              [&](const QString& name, const struct stat& st) -> Result<void> {
            const QString stored = storedDir + QLatin1Char('/') + name;
            const QString destination = destinationDir + QLatin1Char('/') + HiddenFormat::AESPath(name);
            if (S_ISDIR(st.st_mode)) {
                m_folders.append({destination, nullptr});
                return plan(stored, destination);
            }
            m_entries.append({stored, destination, QString(), nullptr, false, QString()});
            return success();
        });
    }

    // A folder an earlier, partly completed unhide of this item left with its
    // recorded read-only bits: it takes files again until the end of the job.
    static void makeWritable(const QString& path)
    {
        struct stat st;
        const QByteArray name = encoded(path);
        if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 0700) != 0700)
            ::chmod(name.constData(), (st.st_mode & 07777) | 0700);
    }

    // Half-written files of an interrupted unhide of this item.
    void removeStaleParts()
    {
        QStringList folders;
        for (const Folder& folder : std::as_const(m_folders))
            folders.append(folder.path);
        folders.append(QFileInfo(m_item.path).absolutePath());
        for (const QString& folder : std::as_const(folders)) {
            const QDir dir(folder);
            const QStringList parts =
                dir.entryList({QStringLiteral(".ombrel-part-??????")}, QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& part : parts)
                ::unlink(encoded(dir.filePath(part)).constData());
        }
        // And the staging folders of unhides of whole folders that never
        // took their item's name (their stores are still whole).
        const QDir parent(QFileInfo(m_item.path).absolutePath());
        const QStringList staged =
            parent.entryList({QStringLiteral(".ombrel-part-??????")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& folder : staged) {
            auto removed = FileIO::removeTree(parent.filePath(folder));
            if (!removed.ok())
                OMB_WARN("%s", qUtf8Printable(removed.error()));
        }
    }

    Result<void> checkDestinations()
    {
        QStringList inTheWay;
        struct stat st;
        const uid_t me = ::geteuid();
        for (const Folder& folder : std::as_const(m_folders)) {
            if (::lstat(encoded(folder.path).constData(), &st) != 0)
                continue;
            // Files are never written into a folder someone else made (in a
            // shared folder, say), nor mixed into one holding anything, but
            // for what an interrupted unhide of this very item put there.
            if (!S_ISDIR(st.st_mode))
                inTheWay.append(folder.path);
            else if (st.st_uid != me)
                inTheWay.append(QStringLiteral("%1 (a folder that is not yours)").arg(folder.path));
        }
        if (!m_options.acceptIdenticalFiles && isFolderItem() && inTheWay.isEmpty()
            && ::lstat(encoded(m_item.path).constData(), &st) == 0) {
            if (const auto other = somethingElseIn(m_item.path))
                inTheWay.append(QStringLiteral("%1 (a folder holding %2, which is not the item's)").arg(m_item.path, *other));
        }
        for (Entry& entry : m_entries) {
            if (::lstat(encoded(entry.destination).constData(), &st) != 0)
                continue;
            // A file holding exactly what was hidden is this item's own,
            // put back by an earlier, interrupted or partial unhide.
            if (entry.record && S_ISREG(st.st_mode) && matchesRecord(entry.destination, *entry.record))
                entry.done = true;
            else if (!entry.record && m_options.acceptIdenticalFiles && S_ISREG(st.st_mode) && identical(entry))
                entry.done = true;
            else
                inTheWay.append(entry.destination);
        }
        for (Link& link : m_links) {
            if (::lstat(encoded(link.path).constData(), &st) != 0)
                continue;
            if (S_ISLNK(st.st_mode) && linkTarget(link.path, st.st_size) == link.record->target)
                link.done = true;
            else
                inTheWay.append(link.path);
        }
        if (inTheWay.isEmpty())
            return success();
        const int shown = 3;
        QString list = inTheWay.mid(0, shown).join(QStringLiteral(", "));
        if (inTheWay.size() > shown)
            list += QStringLiteral(" and %1 more").arg(inTheWay.size() - shown);
        // The sentence names the item; the detail, what inside it is in the way.
        if (inTheWay == QStringList{m_item.path})
            return Error{Error::Code::InTheWay, m_item.path};
        return Error{Error::Code::InTheWay, m_item.path, QStringLiteral("in the way: %1").arg(list)};
    }

    // The first entry below the folder at the item's place that is not one
    // of the item's own (as an unhide that put back only the sound files of
    // a damaged item leaves them); nothing when there is none. Its own
    // files are checked against their records on their own.
    std::optional<QString> somethingElseIn(const QString& top) const
    {
        QSet<QString> own;
        for (const Folder& folder : m_folders)
            own.insert(folder.path);
        for (const Entry& entry : m_entries)
            own.insert(entry.destination);
        for (const Link& link : m_links)
            own.insert(link.path);
        std::optional<QString> found;
        std::function<Result<void>(const QString&)> walk = [&](const QString& dir) {
            return forEachEntry(dir, QStringLiteral("Putting back %1").arg(m_item.path),
                                [&](const QString& name, const struct stat& st) -> Result<void> {
                const QString path = dir + QLatin1Char('/') + name;
                if (!own.contains(path)) {
                    found = path;
                    return Error{Error::Code::InTheWay, path};
                }
                return S_ISDIR(st.st_mode) ? walk(path) : success();
            });
        };
        auto walked = walk(top);
        if (!walked.ok() && !found)
            return walked.failure().path.isEmpty() ? top : walked.failure().path;
        return found;
    }

    bool identical(Entry& entry)
    {
        Fd plain(::open(encoded(entry.destination).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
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
        if (!m_reader.read(m_store, entry.stored, entry.destination, compare).ok())
            return false;
        struct stat st;
        if (::fstat(plain.get(), &st) != 0 || st.st_size != offset)
            return false;
        m_restoredBytes += offset;
        return true;
    }

    Result<void> writeTemporary(Entry& entry, qint64 index)
    {
        int raw = -1;
        if (!m_staging.isEmpty()) {
            // The staging folder is this job's own: the file takes its name there.
            entry.temporary = stagedPath(entry.destination);
            raw = ::open(encoded(entry.temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (raw < 0) {
                const int failed = errno;
                entry.temporary.clear();
                return errnoError(Error::Code::WriteFailed, entry.destination, failed);
            }
        } else {
            const QString dir = QFileInfo(entry.destination).absolutePath();
            QByteArray name = encoded(dir + QLatin1Char('/') + QLatin1String(kPartName));
            raw = ::mkostemp(name.data(), O_CLOEXEC);
            if (raw < 0)
                return errnoError(Error::Code::WriteFailed, entry.destination);
            entry.temporary = QFile::decodeName(name);
        }
        Fd out(raw);
        // The final bits before the first byte: never more open than the
        // original was, whatever the umask.
        if (entry.record)
            ::fchmod(out.get(), modeOf(*entry.record));
        else
            ::fchmod(out.get(), 0666 & ~processUmask());
        ContentHash hash(entry.record ? entry.record->hashAlgorithm : Manifest::HashAlgorithm::Sha256,
                         entry.record ? entry.record->size : 0);
        WriteBehind writeBehind(out.get());
        qint64 written = 0;
        auto onChunk = [&] {
            m_item.encryptDuration = nowMs();
            if (m_progress)
                m_progress(index, float(m_item.currentEncryptSize.load()));
            return !m_item.isCancel.load();
        };
        bool writeFailed = false;
        auto sink = [&](const char* data, qint64 n) {
            CrashPoint::hit();
            if (!writeAll(out.get(), data, n)) {
                writeFailed = true;
                return false;
            }
            writeBehind.wrote(n);
            if (entry.record)
                hash.add(data, n);
            written += n;
            m_item.currentEncryptSize += n;
            return true;
        };
        auto read = m_reader.read(m_store, entry.stored, entry.destination, sink, onChunk,
                                  [this] { return m_item.isCancel.load(); });
        if (!read.ok()) {
            if (writeFailed)
                return errnoError(Error::Code::WriteFailed, entry.destination);
            if (!entry.record || read.errorKind() != Error::Kind::Damaged)
                return read;
            entry.damage = read.error();
        } else if (entry.record) {
            entry.damage = mismatch(written, hash, *entry.record);
        }
        if (!entry.damage.isEmpty()) {
            ::unlink(encoded(entry.temporary).constData());
            entry.temporary.clear();
            return success();
        }
        if (entry.record) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, mtimeOf(*entry.record)};
            if (::futimens(out.get(), times) != 0)
                OMB_WARN("Could not set the time of %s", qUtf8Printable(entry.destination));
        }
        if (out.close() != 0)
            return errnoError(Error::Code::WriteFailed, entry.destination);
        m_restoredBytes += written;
        return success();
    }

    // The recorded permission bits, less set-user-ID and set-group-ID for
    // an item whose hidden copy comes from a removable drive: what anyone
    // could have written there must not come back running with its owner's
    // rights.
    mode_t modeOf(const Manifest::Entry& record) const
    {
        const mode_t mode = mode_t(record.mode);
        return m_fromDrive ? mode & ~mode_t(S_ISUID | S_ISGID) : mode;
    }

    // Whether every path of the item fits a path's length when written into
    // a staging folder beside it, whose name may be longer than the item's.
    bool stagingFits() const
    {
        const qsizetype longer = kPartNameLength - encoded(QFileInfo(m_item.path).fileName()).size();
        if (longer <= 0)
            return true;
        auto fits = [&](const QString& path) {
            // A UTF-8 byte count is at most three times the UTF-16 length.
            return path.size() * 3 + longer < PATH_MAX || encoded(path).size() + longer < PATH_MAX;
        };
        for (const Entry& entry : m_entries) {
            if (!fits(entry.destination))
                return false;
        }
        for (const Folder& folder : m_folders) {
            if (!fits(folder.path))
                return false;
        }
        for (const Link& link : m_links) {
            if (!fits(link.path))
                return false;
        }
        return true;
    }

    // Whether each file can be written beside its place under a temporary
    // name; refused, before anything is written, when one cannot.
    Result<void> temporariesFit() const
    {
        for (const Entry& entry : m_entries) {
            if (entry.destination.size() * 3 + kPartNameLength < PATH_MAX)
                continue;
            const qsizetype bytes = temporaryPathBytes(entry.destination);
            if (bytes >= PATH_MAX)
                return Error{Error::Code::BadName, m_item.path,
                             QStringLiteral("%1 lies too deep to be put back: that takes a path of %2 bytes, and a path "
                                            "holds at most %3; nothing was put back")
                                 .arg(elided(entry.destination))
                                 .arg(bytes)
                                 .arg(PATH_MAX - 1)};
        }
        return success();
    }

    void rollBack()
    {
        if (!m_staging.isEmpty()) {
            // Made by this job and never placed: all of it is its own.
            auto removed = FileIO::removeTree(m_staging);
            if (!removed.ok())
                OMB_WARN("%s", qUtf8Printable(removed.error()));
            m_staging.clear();
            for (Entry& entry : m_entries)
                entry.temporary.clear();
        }
        for (const Entry& entry : std::as_const(m_entries)) {
            if (!entry.temporary.isEmpty())
                ::unlink(encoded(entry.temporary).constData());
        }
        for (const QString& placed : std::as_const(m_placed))
            ::unlink(encoded(placed).constData());
        for (auto it = m_createdDirectories.crbegin(); it != m_createdDirectories.crend(); ++it)
            ::rmdir(encoded(*it).constData());
    }

    // A copy: a restoration may outlive the engine it came from.
    const HidingEngine m_engine;
    FileModel& m_item;
    HidingEngine::ProgressBlock m_progress;
    UnhideOptions m_options;
    StoredFileReader m_reader;
    std::optional<Manifest> m_manifest;
    QList<Entry> m_entries;
    QList<Folder> m_folders;
    QList<Link> m_links;
    QStringList m_createdDirectories;
    QStringList m_placed;
    qint64 m_restoredBytes = 0;
    // The folder a whole folder item is written into before it takes the
    // item's name; empty when its files are written beside their places.
    QString m_staging;
    Dir m_store; // open from prepare on
    bool m_keepPlaced = false;
    const QString m_parent;
    const bool m_fromDrive; // the hidden copy is on a removable drive
    enum class Stage { New, Prepared, Placed, Failed };
    Stage m_stage = Stage::New;
};

} // namespace

HidingEngine::HidingEngine(Context context) : m_context(std::move(context))
{
    processUmask();
}

HidingEngine HidingEngine::inFormat(bool sealed, SealedFormat::SecretKeyPtr key) const
{
    HidingEngine engine(*this);
    engine.m_sealed = sealed;
    engine.m_key = std::move(key);
    return engine;
}

struct HidingEngine::Formats
{
    QMutex lock;
    QHash<QString, bool> sealed;
};

HidingEngine HidingEngine::rememberingFormats() const
{
    HidingEngine engine(*this);
    engine.m_formats = std::make_shared<Formats>();
    return engine;
}

QString HidingEngine::getEncrtyptPassword() const
{
    return HiddenFormat::keyString(m_context.password, m_context.macAddress);
}

QString HidingEngine::placementRoot(const FileModel& item) const
{
    if (!m_storeRoot.isEmpty())
        return m_storeRoot;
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

bool HidingEngine::isSealed(const FileModel& item) const
{
    if (m_sealed)
        return *m_sealed;
    const QString root = placementRoot(item);
    if (!m_formats)
        return VaultKeys::isSealed(root);
    QMutexLocker locked(&m_formats->lock);
    const auto known = m_formats->sealed.constFind(root);
    if (known != m_formats->sealed.cend())
        return known.value();
    const bool sealed = VaultKeys::isSealed(root);
    m_formats->sealed.insert(root, sealed);
    return sealed;
}

SealedFormat::SecretKeyPtr HidingEngine::keyFor(const FileModel& item) const
{
    return m_key ? m_key : VaultKeys::keyFor(placementRoot(item));
}

QByteArray HidingEngine::manifestFileId(const QString& store)
{
    return QByteArrayLiteral("manifest/") + QFileInfo(store).fileName().toUtf8();
}

StoredFileReader HidingEngine::readerFor(const FileModel& item) const
{
    StoredFileReader reader;
    if (isSealed(item))
        reader.key = keyFor(item);
    reader.text = HiddenFormat::isTextFile(item.path);
    return reader;
}

QString HidingEngine::storedItemPath(const FileModel& item) const
{
    const QString store = itemStore(item);
    if (store.isEmpty() || isSealed(item))
        return {};
    return store + QLatin1Char('/') + HiddenFormat::AESPath(item.name);
}

QString HidingEngine::storedFilePath(const FileModel& item, const Manifest::Entry& record) const
{
    const QString store = itemStore(item);
    if (store.isEmpty())
        return {};
    return store + QLatin1Char('/') + storedName(item, record);
}

QString HidingEngine::manifestPath(const FileModel& item) const
{
    const QString store = itemStore(item);
    if (store.isEmpty())
        return {};
    return store + QLatin1Char('/') + manifestName(isSealed(item), item);
}

Result<Dir> HidingEngine::openVaultFolder(const FileModel& item) const
{
    const QString root = placementRoot(item);
    if (root.isEmpty())
        return Error{Error::Code::NoVault, item.path, QStringLiteral("it has no place in the vault")};
    const auto volume = Volumes::volumeNameOf(root);
    if (!volume)
        return Dir::open(root);
    // On a drive, whatever is below its mount point is the drive's to say:
    // a link there is never followed.
    const QString mount = Volumes::pathOnVolumes(*volume);
    const auto relative = Contained::relativeBelow(mount, root);
    if (!relative)
        return Error{Error::Code::BadPlace, root, QStringLiteral("the vault folder does not lie inside the drive %1").arg(mount)};
    auto drive = Dir::open(mount);
    if (!drive.ok())
        return drive.failure();
    return drive.value().openDir(*relative);
}

Result<Dir> HidingEngine::openStore(const FileModel& item) const
{
    if (!Contained::isRelativeBelow(item.encryptedPath))
        return storeOutside(item);
    auto vault = openVaultFolder(item);
    if (!vault.ok())
        return vault.failure();
    return vault.value().openDir(item.encryptedPath);
}

Result<void> HidingEngine::checkItemPlace(const FileModel& item, bool folder) const
{
    const QString& path = item.path;
    if (!QDir::isAbsolutePath(path) || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return Error{Error::Code::BadPlace, path, QStringLiteral("the place recorded for it leads out of its folders")};
    if (const auto volume = Volumes::volumeNameOf(path))
        return Contained::checkNoLinks(Volumes::pathOnVolumes(*volume), path,
                                       folder ? Contained::AtPath::NoLink : Contained::AtPath::LinkKept);
    // On this computer the user may have put links on the way; only a link
    // at the very place of a folder is refused.
    struct stat st;
    if (folder && ::lstat(encoded(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const auto target = linkTarget(path, st.st_size);
        return Error{Error::Code::BadPlace, path,
                     QStringLiteral("it is a link (to %1) where its folder goes: it is not followed")
                         .arg(target.value_or(QStringLiteral("?")))};
    }
    return success();
}

Result<void> HidingEngine::checkPlaces(const FileModel& item) const
{
    if (itemStore(item).isEmpty())
        return Error{Error::Code::NoVault, item.path, QStringLiteral("it has no place in the vault")};
    if (!Contained::isRelativeBelow(item.encryptedPath))
        return storeOutside(item);
    auto vault = openVaultFolder(item);
    if (!vault.ok())
        return vault.failure().about(item.path);
    // Nothing at the store's place yet is fine (a hide makes it there).
    auto store = vault.value().stat(item.encryptedPath);
    if (store.ok() && S_ISLNK(store.value().st_mode))
        return Error{Error::Code::BadPlace, itemStore(item), QStringLiteral("the store of %1 is a link: it is not followed").arg(item.path)};
    if (!store.ok() && store.errorCode() != Error::Code::NotFound)
        return store.failure();
    return checkItemPlace(item);
}

Result<void> HidingEngine::removeStore(const FileModel& item) const
{
    if (!Contained::isRelativeBelow(item.encryptedPath))
        return storeOutside(item);
    auto vault = openVaultFolder(item);
    if (!vault.ok())
        return vault.errorCode() == Error::Code::NotFound ? success() : Result<void>(vault.failure());
    return vault.value().remove(item.encryptedPath);
}

Result<void> HidingEngine::checkStoreIdentity(const FileModel& item, const std::optional<Manifest>& manifest)
{
    const QString named = item.storeId.get();
    if (named.isEmpty())
        return success();
    if (!manifest)
        return Error{Error::Code::Damaged, item.path,
                     QStringLiteral("its store has no manifest, though its list record names the store it was hidden "
                                    "into: this is not that store, or its manifest was taken away")};
    if (manifest->store == named)
        return success();
    OMB_LOG("The store of %s carries the identity \"%s\", its record names \"%s\"", qUtf8Printable(item.path),
            qUtf8Printable(manifest->store), qUtf8Printable(named));
    return Error{Error::Code::Damaged, item.path,
                 QStringLiteral("its store is not the current one for this item: an older copy of it was put back "
                                "in its place")};
}

Result<QStringList> HidingEngine::foreignIn(const Dir& store, const FileModel& item,
                                            const std::optional<Manifest>& manifest) const
{
    const bool sealed = isSealed(item);
    const QString storedItem = HiddenFormat::AESPath(item.name);
    QSet<QString> own{manifestName(sealed, item)};
    // Without a manifest, whatever lies below the stored item is the item's.
    bool wholeStoredItem = false;
    if (manifest) {
        for (const Manifest::Entry& record : manifest->entries) {
            // A sealed store keeps its files side by side and no folder;
            // another keeps the item's folders too. Links have no stored file.
            if (record.kind == Manifest::Kind::Link || (sealed && record.kind == Manifest::Kind::Folder))
                continue;
            own.insert(storedName(item, record));
        }
    } else if (!sealed) {
        own.insert(storedItem);
        wholeStoredItem = true;
    }
    QStringList foreign;
    std::function<Result<void>(const QString&)> walk = [&](const QString& folder) -> Result<void> {
        return forEachEntryIn(store, folder, QStringLiteral("The store of %1").arg(item.path),
                              [&](const QString& name, const struct stat& st) -> Result<void> {
            const QString relative = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
            if (!own.contains(relative)) {
                foreign.append(relative);
                return success();
            }
            if (S_ISDIR(st.st_mode) && !(wholeStoredItem && relative == storedItem))
                return walk(relative);
            return success();
        });
    };
    auto walked = walk(QString());
    if (!walked.ok())
        return walked.failure();
    foreign.sort();
    return foreign;
}

namespace {

// Moves the entry at relative below from to the same relative place below
// to (whose folders are made), replacing nothing.
Result<void> moveBelow(const Dir& from, const Dir& to, const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : relative.left(slash);
    const QByteArray name = encoded(relative.mid(slash + 1));
    if (!parent.isEmpty()) {
        auto made = to.makeDirs(parent);
        if (!made.ok())
            return made;
    }
    auto source = from.openDir(parent);
    if (!source.ok())
        return source.failure();
    auto target = to.openDir(parent);
    if (!target.ok())
        return target.failure();
    if (::syscall(SYS_renameat2, source.value().fd(), name.constData(), target.value().fd(), name.constData(),
                  RENAME_NOREPLACE)
        == 0)
        return success();
    if (errno != EINVAL && errno != ENOSYS)
        return errnoError(Error::Code::WriteFailed, to.pathOf(relative));
    // File systems without renameat2 flags: the place was made empty just now.
    struct stat st;
    if (::fstatat(target.value().fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Error{Error::Code::InTheWay, to.pathOf(relative)};
    if (::renameat(source.value().fd(), name.constData(), target.value().fd(), name.constData()) != 0)
        return errnoError(Error::Code::WriteFailed, to.pathOf(relative));
    return success();
}

} // namespace

Result<QStringList> HidingEngine::retireStore(const FileModel& item) const
{
    if (!Contained::isRelativeBelow(item.encryptedPath))
        return storeOutside(item);
    auto vault = openVaultFolder(item);
    if (!vault.ok())
        return vault.errorCode() == Error::Code::NotFound ? Result<QStringList>(QStringList())
                                                          : Result<QStringList>(vault.failure());
    auto store = vault.value().openDir(item.encryptedPath);
    if (!store.ok())
        return store.errorCode() == Error::Code::NotFound ? Result<QStringList>(QStringList())
                                                          : Result<QStringList>(store.failure());
    const QString kept = QStringLiteral("its store %1 was kept whole").arg(store.value().path());
    const bool sealed = isSealed(item);
    auto manifest = readManifestIn(store.value(), item);
    if (!manifest.ok())
        return manifest.failure().about(item.path).withNote(kept);
    if (!manifest.value()) {
        // The manifest goes last: a store without one whose removal began
        // holds nothing more.
        auto empty = store.value().isEmpty();
        if (empty.ok() && empty.value())
            return removeEmptyStore(vault.value(), item, {});
        // Nothing tells what a sealed store holds without it.
        if (sealed)
            return Error{Error::Code::Damaged, item.path, QStringLiteral("the manifest of its store is missing")}.withNote(kept);
    }
    auto foreign = foreignIn(store.value(), item, manifest.value());
    if (!foreign.ok())
        return foreign.failure().withNote(kept);

    QStringList places;
    if (!foreign.value().isEmpty()) {
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString top = QLatin1String(kForeignFolder) + QLatin1Char('/');
        QString aside = top + stamp;
        for (int n = 1; vault.value().exists(aside + QLatin1Char('/') + item.encryptedPath); ++n)
            aside = top + stamp + QStringLiteral("~%1").arg(n);
        aside += QLatin1Char('/') + item.encryptedPath;
        auto made = vault.value().makeDirs(aside);
        if (!made.ok())
            return made.failure().withNote(kept);
        auto asideDir = vault.value().openDir(aside);
        if (!asideDir.ok())
            return asideDir.failure().withNote(kept);
        for (const QString& relative : std::as_const(foreign.value())) {
            auto moved = moveBelow(store.value(), asideDir.value(), relative);
            if (!moved.ok())
                return moved.failure().withNote(
                    places.isEmpty() ? kept : QStringLiteral("%1; moved aside already: %2").arg(kept, places.join(QStringLiteral(", "))));
            places.append(asideDir.value().pathOf(relative));
        }
        // What was moved is on disk under its new name before the store goes.
        if (::syncfs(vault.value().fd()) != 0)
            return errnoError(Error::Code::WriteFailed, asideDir.value().path()).withNote(kept);
        OMB_LOG("The store of %s held %lld entries its manifest does not name: kept at %s",
                 qUtf8Printable(item.path), qint64(places.size()), qUtf8Printable(asideDir.value().path()));
    }
    // The item's own files first and its manifest last, so that a removal
    // cut short leaves a store whose manifest still tells what is whose.
    auto removeOwn = [&]() -> Result<void> {
        if (!sealed)
            return store.value().remove(HiddenFormat::AESPath(item.name));
        for (const Manifest::Entry& record : std::as_const(manifest.value()->entries)) {
            if (record.kind != Manifest::Kind::File)
                continue;
            auto removed = store.value().remove(record.storedId);
            if (!removed.ok())
                return removed;
        }
        return success();
    };
    auto removed = removeOwn();
    if (removed.ok() && manifest.value())
        removed = store.value().remove(manifestName(sealed, item));
    if (!removed.ok())
        return places.isEmpty() ? removed.failure()
                                : removed.failure().withNote(QStringLiteral("what it held that is not the item's was "
                                                                            "kept at %1")
                                                                 .arg(places.join(QStringLiteral(", "))));
    return removeEmptyStore(vault.value(), item, places);
}

Result<QStringList> HidingEngine::removeEmptyStore(const Dir& vault, const FileModel& item, const QStringList& places) const
{
    // Only while it is empty: whatever came into it since it was looked at stays.
    const qsizetype slash = item.encryptedPath.lastIndexOf(QLatin1Char('/'));
    auto group = vault.openDir(slash < 0 ? QString() : item.encryptedPath.left(slash));
    if (!group.ok())
        return group.failure();
    const QByteArray name = encoded(item.encryptedPath.mid(slash + 1));
    if (::unlinkat(group.value().fd(), name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        const int failure = errno;
        Error error = errnoError(Error::Code::RemoveFailed, itemStore(item), failure);
        if (failure == ENOTEMPTY || failure == EEXIST)
            error = Error{Error::Code::InTheWay, itemStore(item),
                          QStringLiteral("something came into the store while it was being removed: it was kept")};
        return places.isEmpty() ? error
                                : error.withNote(QStringLiteral("what it held that is not the item's was kept at %1")
                                                     .arg(places.join(QStringLiteral(", "))));
    }
    return places;
}

std::optional<Error> HidingEngine::foreignKeptNotice(const FileModel& item, const QStringList& places) const
{
    if (places.isEmpty())
        return std::nullopt;
    return Error{Error::Code::Damaged, itemStore(item),
                 QStringLiteral("it held %1 that its manifest does not name (put there from outside): %2 is back in "
                                "its place, and what was not its own was kept, not removed with the store: %3")
                     .arg(places.size() == 1 ? QStringLiteral("an entry") : QStringLiteral("%1 entries").arg(places.size()),
                          item.path, places.join(QStringLiteral(", ")))};
}

Result<std::optional<Manifest>> HidingEngine::readManifest(const FileModel& item) const
{
    if (itemStore(item).isEmpty())
        return std::optional<Manifest>();
    auto store = openStore(item);
    if (!store.ok()) {
        if (store.errorCode() == Error::Code::NotFound)
            return std::optional<Manifest>();
        return store.failure();
    }
    return readManifestIn(store.value(), item);
}

Result<std::optional<Manifest>> HidingEngine::readManifestIn(const Dir& store, const FileModel& item) const
{
    const bool sealed = isSealed(item);
    const QString name = manifestName(sealed, item);
    auto opened = store.openFile(name, O_RDONLY | O_NONBLOCK);
    if (!opened.ok()) {
        if (opened.errorCode() == Error::Code::NotFound)
            return std::optional<Manifest>();
        return opened.failure();
    }
    Fd in(opened.value());
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return errnoError(Error::Code::ReadFailed, store.pathOf(name));
    if (!S_ISREG(st.st_mode))
        return Error{Error::Code::Unsupported, store.pathOf(name), QStringLiteral("not a regular file")};
    if (st.st_size > Manifest::kMaxStoredSize)
        return Error{Error::Code::ReadFailed, store.pathOf(name),
                     QStringLiteral("the file is too large (%1 bytes)").arg(st.st_size)};
    QByteArray stored(qsizetype(st.st_size), Qt::Uninitialized);
    if (!readExactly(in.get(), stored.data(), stored.size(), 0))
        return errno != 0 ? errnoError(Error::Code::ReadFailed, store.pathOf(name))
                          : Error{Error::Code::Changed, store.pathOf(name), QStringLiteral("it became shorter while it was read")};
    Result<Manifest> manifest = Error();
    if (sealed) {
        const auto key = keyFor(item);
        if (!key)
            return Error{Error::Code::NotOpen, placementRoot(item), QStringLiteral("the vault is locked")};
        auto json = SealedFormat::looksSealed(stored)
            ? SealedFormat::openBytes(*key, manifestFileId(itemStore(item)), stored)
            : Result<QByteArray>(Error{Error::Code::Damaged, QString(), QStringLiteral("it is not sealed")});
        if (!json.ok())
            return json.failure().withDetail(QStringLiteral("its manifest cannot be read"));
        manifest = Manifest::fromJson(json.value());
    } else {
        manifest = Manifest::unseal(stored);
    }
    if (!manifest.ok())
        return manifest.failure();
    // A sealed store names each of its files; another store names none.
    if (sealed ? !manifest.value().namesEveryFile() : !manifest.value().namesNoFile())
        return Error{Error::Code::Damaged, QString(), QStringLiteral("its manifest does not match its store")};
    return std::optional<Manifest>(std::move(manifest.value()));
}

bool HidingEngine::hasHiddenCopy(const FileModel& item) const
{
    if (isSealed(item)) {
        const QString manifest = manifestPath(item);
        return !manifest.isEmpty() && FileIO::existsNoFollow(manifest);
    }
    const QString stored = storedItemPath(item);
    return !stored.isEmpty() && (FileIO::existsNoFollow(stored) || FileIO::existsNoFollow(manifestPath(item)));
}

bool HidingEngine::isHiddenFolder(const FileModel& item) const
{
    if (!isSealed(item))
        return isDirectory(storedItemPath(item));
    auto manifest = readManifest(item);
    return manifest.ok() && manifest.value() && manifest.value()->entries.first().kind == Manifest::Kind::Folder;
}

namespace {
qint64 sizeOf(const QString& path);
} // namespace

Result<void> HidingEngine::EncryptAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress,
                                                 const HideOptions& options) const
{
    FileIO::noteBulkWork("hide", item->path);
    item->currentEncryptSize = 0;
    if (itemStore(*item).isEmpty())
        return Error{Error::Code::NoVault, item->path, QStringLiteral("it has no place in the vault")};
    Hider hider(*this, *item, progress, options);
    auto result = hider.run();
    // Refused before it listed the item: measured the long way.
    if (options.measure && !hider.measured())
        item->fileSize = sizeOf(item->path);
    // What this hide wrote goes; whatever was at the store's place before it
    // (refused before it made the store, or in the way) stays.
    if (!result.ok() && hider.storeReady()) {
        auto removed = removeStore(*item);
        if (!removed.ok())
            OMB_WARN("%s", qUtf8Printable(removed.error()));
    }
    return result;
}

Result<void> HidingEngine::DeCodeAESAtFilemodel(const FileModelPtr& item, const ProgressBlock& progress,
                                                UnhideOptions options) const
{
    FileIO::noteBulkWork("unhide", item->path);
    item->currentEncryptSize = 0;
    if (itemStore(*item).isEmpty())
        return Error{Error::Code::NoVault, item->path, QStringLiteral("it has no place in the vault")};
    Restorer restorer(*this, *item, progress, options);
    return restorer.run();
}

namespace {

// An item with no place in the vault: nothing to prepare.
class NoRestoration : public HidingEngine::Restoration
{
public:
    explicit NoRestoration(QString path) : m_path(std::move(path)) {}
    Result<void> prepare() override { return refused(); }
    Result<void> place() override { return refused(); }
    void undo() override {}
    QString destinationFolder() const override { return QFileInfo(m_path).absolutePath(); }

private:
    Result<void> refused() const
    {
        return Error{Error::Code::NoVault, m_path, QStringLiteral("it has no place in the vault")};
    }
    QString m_path;
};

} // namespace

std::unique_ptr<HidingEngine::Restoration> HidingEngine::restoration(const FileModelPtr& item,
                                                                     const ProgressBlock& progress,
                                                                     UnhideOptions options) const
{
    FileIO::noteBulkWork("unhide", item->path);
    item->currentEncryptSize = 0;
    if (itemStore(*item).isEmpty())
        return std::make_unique<NoRestoration>(item->path);
    return std::make_unique<Restorer>(*this, *item, progress, options);
}

namespace {

// The bytes a hide copies: the content of every file; links and folders
// count for nothing, and nothing is followed.
qint64 sizeOf(const QString& path)
{
    struct stat st;
    const QByteArray name = encoded(path);
    if (::lstat(name.constData(), &st) != 0)
        return 0;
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
    FileIO::noteBulkWork("size walk", item.path);
    return sizeOf(item.path);
}

bool HidingEngine::isDirectory(const QString& path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Items without a manifest: every hidden file must read back, and together
// they must give the size that was recorded when the item was added. stored
// is below the open store.
void verifyTree(const Dir& store, const QString& stored, const QString& shown, bool text,
                HidingEngine::VerifyReport& report, qint64& bytes)
{
    auto st = store.stat(stored);
    if (!st.ok()) {
        report.problems.append(st.errorCode() == Error::Code::NotFound
                                   ? Error{Error::Code::Damaged, shown, QStringLiteral("its hidden copy is missing")}
                                   : st.failure());
        return;
    }
    if (S_ISREG(st.value().st_mode)) {
        ++report.files;
        auto read = HiddenFileReader::read(store, stored, shown, text, [&bytes](const char*, qint64 n) {
            bytes += n;
            return true;
        });
        if (!read.ok())
            report.problems.append(read.failure());
        return;
    }
    if (!S_ISDIR(st.value().st_mode)) {
        report.problems.append(Error{Error::Code::Damaged, shown, QStringLiteral("its hidden copy is neither a hidden file nor a folder")});
        return;
    }
    QStringList names;
    auto listed = forEachEntryIn(store, stored, QStringLiteral("The store of %1").arg(shown),
                                 [&names](const QString& name, const struct stat&) {
        names.append(name);
        return success();
    });
    if (!listed.ok()) {
        report.problems.append(listed.failure());
        return;
    }
    for (const QString& name : std::as_const(names))
        verifyTree(store, stored + QLatin1Char('/') + name, shown + QLatin1Char('/') + HiddenFormat::AESPath(name), text,
                   report, bytes);
}

} // namespace

HidingEngine::VerifyReport HidingEngine::verify(const FileModel& item) const
{
    FileIO::noteBulkWork("verify", item.path);
    VerifyReport report;
    if (itemStore(item).isEmpty()) {
        report.problems.append(Error{Error::Code::NoVault, item.path, QStringLiteral("it has no place in the vault")});
        return report;
    }
    auto store = openStore(item);
    if (!store.ok()) {
        report.problems.append(store.errorCode() == Error::Code::NotFound
                                   ? Error{Error::Code::Damaged, item.path, QStringLiteral("its store is missing")}
                                   : store.failure().about(item.path));
        return report;
    }
    const Dir& storeDir = store.value();
    const bool text = HiddenFormat::isTextFile(item.path);
    auto manifest = readManifestIn(storeDir, item);
    if (!manifest.ok()) {
        report.problems.append(manifest.failure().about(item.path));
        return report;
    }
    if (!manifest.value() && isSealed(item)) {
        report.problems.append(Error{Error::Code::Damaged, item.path, QStringLiteral("the manifest of its hidden copy is missing")});
        return report;
    }
    if (auto bound = checkStoreIdentity(item, manifest.value()); !bound.ok())
        report.problems.append(bound.failure());
    auto foreign = foreignIn(storeDir, item, manifest.value());
    if (!foreign.ok()) {
        report.foreign.append(foreign.failure());
    } else {
        for (const QString& relative : std::as_const(foreign.value()))
            report.foreign.append(Error{Error::Code::Damaged, storeDir.path(),
                                         QStringLiteral("it holds %1, which is not part of %2 (its manifest does not "
                                                        "name it): it was put there from outside; an unhide keeps it "
                                                        "aside in %3")
                                             .arg(relative, item.path, QLatin1String(kForeignFolder))});
    }
    const QString storedItem = HiddenFormat::AESPath(item.name);
    // Checked as an unhide would find it: an item that could not be put back
    // where it lies is not reported sound.
    bool folder = false;
    if (manifest.value()) {
        folder = manifest.value()->entries.first().kind == Manifest::Kind::Folder;
    } else {
        const auto top = storeDir.stat(storedItem);
        folder = top.ok() && S_ISDIR(top.value().st_mode);
    }
    if (auto place = checkItemPlace(item, folder); !place.ok()) {
        report.problems.append(place.failure());
        return report;
    }
    if (!manifest.value()) {
        qint64 bytes = 0;
        verifyTree(storeDir, storedItem, item.path, text, report, bytes);
        if (report.problems.isEmpty() && item.fileSize > 0 && bytes != item.fileSize)
            report.problems.append(Error{Error::Code::Damaged, item.path,
                                         QStringLiteral("its hidden copy holds %1 bytes, but %2 were hidden")
                                             .arg(bytes)
                                             .arg(item.fileSize.load())});
        return report;
    }
    const StoredFileReader reader = readerFor(item);
    for (const Manifest::Entry& record : std::as_const(manifest.value()->entries)) {
        if (record.kind != Manifest::Kind::File)
            continue;
        ++report.files;
        const QString shown = record.path.isEmpty() ? item.path : item.path + QLatin1Char('/') + record.path;
        ContentHash hash(record.hashAlgorithm, record.size);
        qint64 bytes = 0;
        auto read = reader.read(storeDir, storedName(item, record), shown, [&](const char* data, qint64 n) {
            hash.add(data, n);
            bytes += n;
            return true;
        });
        if (!read.ok())
            report.problems.append(read.failure());
        else if (const QString wrong = mismatch(bytes, hash, record); !wrong.isEmpty())
            report.problems.append(Error{Error::Code::Damaged, shown, wrong});
    }
    return report;
}

Result<int> HidingEngine::verifyItem(const FileModel& item) const
{
    const VerifyReport report = verify(item);
    if (!report.problems.isEmpty())
        return Error{Error::Code::Damaged, item.path, Error::messages(report.problems).join(QStringLiteral("; "))};
    return report.files;
}

namespace {

// Writes one stored file from plain bytes given piece by piece, in the form
// of its store: sealed in chunks under the vault key (a full chunk is never
// the last one), or in the hidden-file frame with the body encrypted for a
// text item.
class StoredFileWriter
{
public:
    StoredFileWriter(int fd, const SealedFormat::SecretKey* key, const QByteArray& fileId, const QString& keyString,
                     bool text)
        : m_fd(fd), m_writeBehind(fd)
    {
        if (key) {
            m_sealer.emplace(*key, fileId);
            m_header = m_sealer->header();
            m_pending.reserve(SealedFormat::kChunkSize);
            m_out.resize(SealedFormat::kChunkSize + SealedFormat::kTagSize);
            m_ok = true;
            return;
        }
        m_header = HiddenFormat::header(keyString);
        m_footer = HiddenFormat::footer(keyString);
        m_ok = !m_header.isEmpty() && !m_footer.isEmpty();
        if (text) {
            m_cipher.emplace(true, HiddenFormat::textBodyKey(keyString));
            m_ok = m_ok && m_cipher->ok();
        }
    }

    bool ok() const { return m_ok; }

    bool add(const char* data, qint64 n)
    {
        if (m_sealer) {
            while (n > 0) {
                const qint64 take = std::min<qint64>(n, SealedFormat::kChunkSize - m_pending.size());
                m_pending.append(data, take);
                data += take;
                n -= take;
                if (m_pending.size() == SealedFormat::kChunkSize && !sealPending(false))
                    return false;
            }
            return true;
        }
        if (m_cipher) {
            m_out.resize(n + Aes::kBlockSize);
            int produced = 0;
            return m_cipher->update(data, n, m_out.data(), &produced) && write(QByteArrayView(m_out.constData(), produced));
        }
        return write(QByteArrayView(data, n));
    }

    bool finish()
    {
        if (m_sealer)
            return sealPending(true);
        if (m_cipher) {
            m_out.resize(Aes::kBlockSize);
            int produced = 0;
            if (!m_cipher->final(m_out.data(), &produced) || !write(QByteArrayView(m_out.constData(), produced)))
                return false;
        }
        return write(m_footer);
    }

private:
    bool sealPending(bool last)
    {
        if (!m_sealer->seal(m_pending.constData(), m_pending.size(), last, m_out.data()))
            return false;
        const bool written = write(QByteArrayView(m_out.constData(), m_pending.size() + SealedFormat::kTagSize));
        m_pending.clear();
        return written;
    }

    // The header goes out with the first piece.
    bool write(QByteArrayView piece)
    {
        if (!writeAll(m_fd, {m_header, piece}))
            return false;
        m_writeBehind.wrote(m_header.size() + piece.size());
        m_header.clear();
        CrashPoint::hit();
        return true;
    }

    int m_fd;
    WriteBehind m_writeBehind;
    std::optional<SealedFormat::Sealer> m_sealer;
    std::optional<StreamCipher> m_cipher;
    QByteArray m_header;
    QByteArray m_footer;
    QByteArray m_pending;
    QByteArray m_out;
    bool m_ok = false;
};

// One store written again from another (a vault changing format): the old
// store is read through its own reader, file by file, and each file goes
// straight into the new store.
class StoreCopier
{
public:
    StoreCopier(const HidingEngine& source, const HidingEngine& target, const FileModel& item, const QString& newStore)
        : m_source(source), m_target(target), m_item(item)
    {
        m_newItem.name = item.name;
        m_newItem.path = item.path;
        m_newItem.groupName = item.groupName;
        m_newItem.encryptedPath = newStore;
        m_newItem.fileSize = item.fileSize.load();
    }

    Result<void> run()
    {
        if (!Contained::isRelativeBelow(m_newItem.encryptedPath))
            return storeOutside(m_newItem);
        const bool sealed = m_target.isSealed(m_newItem);
        SealedFormat::SecretKeyPtr key;
        QString keyString;
        if (sealed) {
            key = m_target.keyFor(m_newItem);
            if (!key)
                return Error{Error::Code::NotOpen, m_target.placementRoot(m_newItem), QStringLiteral("the vault is locked")};
        } else {
            keyString = m_target.getEncrtyptPassword();
        }

        auto opened = m_source.openStore(m_item);
        if (!opened.ok()) {
            if (opened.errorCode() == Error::Code::NotFound)
                return oldStore(damagedError(m_item.path, QStringLiteral("its store is missing")));
            return oldStoreUnlessLocked(opened.failure().about(m_item.path));
        }
        const Dir& store = opened.value();
        auto manifest = m_source.readManifestIn(store, m_item);
        if (!manifest.ok())
            return oldStoreUnlessLocked(manifest.failure().about(m_item.path));
        // An older store put back in the item's place is not converted as
        // if it were the current one.
        if (auto current = HidingEngine::checkStoreIdentity(m_item, manifest.value()); !current.ok())
            return oldStore(current.failure());
        Manifest plan;
        const bool described = manifest.value().has_value();
        if (described) {
            plan = std::move(*manifest.value());
        } else if (m_source.isSealed(m_item)) {
            return oldStore(damagedError(m_item.path, QStringLiteral("the manifest of its hidden copy is missing")));
        } else {
            auto listed = describeStored(store, plan);
            if (!listed.ok())
                return oldStore(listed.failure());
        }

        auto made = makeStore();
        if (!made.ok())
            return made;
        Manifest written = plan;
        if (written.origin.isEmpty())
            written.origin = m_item.path;
        // The new store stands for the same list record.
        if (const QString identity = m_item.storeId.get(); !identity.isEmpty())
            written.store = identity;
        const StoredFileReader reader = m_source.readerFor(m_item);
        const bool text = HiddenFormat::isTextFile(m_newItem.path);
        qint64 total = 0;
        for (qsizetype i = 0; i < plan.entries.size(); ++i) {
            const Manifest::Entry& from = plan.entries.at(i);
            Manifest::Entry& to = written.entries[i];
            to.storedId = sealed && to.kind == Manifest::Kind::File ? Manifest::newStoredId() : QString();
            const QString stored = storedName(m_newItem, to);
            if (to.kind == Manifest::Kind::Folder && !sealed) {
                auto folder = m_store.makeDir(stored, 0700);
                if (!folder.ok())
                    return folder;
            }
            if (to.kind != Manifest::Kind::File)
                continue;
            const QString shown = from.path.isEmpty() ? m_item.path : m_item.path + QLatin1Char('/') + from.path;
            auto out = m_store.openFile(stored, O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (!out.ok())
                return Error{out.errorCode(), shown, out.failure().detail}.withDetail(QStringLiteral("its new hidden copy"));
            Fd fd(out.value());
            StoredFileWriter writer(fd.get(), key.get(), to.storedId.toLatin1(), keyString, text);
            if (!writer.ok())
                return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};
            ContentHash hash(described ? from.hashAlgorithm : Manifest::HashAlgorithm::Sha256, from.size);
            qint64 bytes = 0;
            bool writeFailed = false;
            auto read = reader.read(store, storedName(m_item, from), shown, [&](const char* data, qint64 n) {
                hash.add(data, n);
                bytes += n;
                writeFailed = !writer.add(data, n);
                return !writeFailed;
            });
            if (writeFailed || (read.ok() && !writer.finish()) || (read.ok() && fd.close() != 0))
                return hiddenCopyError(Error::Code::WriteFailed, shown).withDetail(QStringLiteral("its new hidden copy"));
            if (!read.ok())
                return oldStore(read.failure());
            if (described) {
                if (const QString wrong = mismatch(bytes, hash, from); !wrong.isEmpty())
                    return oldStore(damagedError(shown, wrong));
            } else {
                to.size = bytes;
                to.contentHash = hash.result();
                to.hashAlgorithm = Manifest::HashAlgorithm::Sha256;
            }
            total += bytes;
        }
        // Without a manifest, the size recorded when the item was added is
        // the one check of the whole, as for an unhide.
        if (!described && m_item.fileSize > 0 && total != m_item.fileSize)
            return oldStore(damagedError(m_item.path, QStringLiteral("its hidden copy holds %1 bytes, but %2 were hidden")
                                                          .arg(total)
                                                          .arg(m_item.fileSize.load())));

        QByteArray sealedManifest;
        if (sealed) {
            auto json = SealedFormat::sealBytes(*key, HidingEngine::manifestFileId(m_target.itemStore(m_newItem)),
                                                written.toJson());
            if (!json.ok())
                return json.failure();
            sealedManifest = json.value();
        } else {
            sealedManifest = written.seal(keyString);
        }
        if (sealedManifest.isEmpty())
            return Error{Error::Code::Failed, QString(), QStringLiteral("the cipher could not be set up")};
        const QString name = manifestName(sealed, m_newItem);
        auto out = m_store.openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!out.ok())
            return out.failure();
        Fd fd(out.value());
        if (!writeAll(fd.get(), sealedManifest.constData(), sealedManifest.size()) || fd.close() != 0)
            return errnoError(Error::Code::WriteFailed, m_store.pathOf(name));
        CrashPoint::hit();
        if (::syncfs(m_store.fd()) != 0)
            return errnoError(Error::Code::WriteFailed, m_store.path());
        return success();
    }

    bool oldStoreFault() const { return m_oldStoreFault; }

    // Removes what was written of the new store.
    void discard()
    {
        if (!m_made)
            return;
        m_store = Dir();
        if (auto removed = m_group.remove(m_storeName); !removed.ok())
            OMB_WARN("%s", qUtf8Printable(removed.error()));
    }

private:
    Error oldStore(Error error)
    {
        m_oldStoreFault = true;
        return error;
    }

    // A locked vault or a drive that went away is no fault of the store.
    Error oldStoreUnlessLocked(Error error)
    {
        if (error.code == Error::Code::NotOpen || error.code == Error::Code::NotMounted)
            return error;
        return oldStore(std::move(error));
    }

    // The entries of a store hidden without a manifest, from what it holds:
    // modes as a restore gives them, times of the stored files; sizes and
    // hashes come as the files are copied.
    Result<void> describeStored(const Dir& store, Manifest& manifest) const
    {
        const QString top = HiddenFormat::AESPath(m_item.name);
        auto st = store.stat(top);
        if (!st.ok())
            return st.errorCode() == Error::Code::NotFound
                ? damagedError(m_item.path, QStringLiteral("its hidden copy is missing"))
                : st.failure();
        auto entry = describeStoredEntry(QString(), st.value());
        if (!entry.ok())
            return entry.failure();
        manifest.entries.append(entry.value());
        if (entry.value().kind == Manifest::Kind::Folder)
            return describeStoredFolder(store, top, QString(), manifest);
        return success();
    }

    Result<void> describeStoredFolder(const Dir& store, const QString& stored, const QString& relative,
                                      Manifest& manifest) const
    {
        return forEachEntryIn(store, stored, QStringLiteral("The store of %1").arg(m_item.path),
                              [&](const QString& name, const struct stat& st) -> Result<void> {
            const QString plainName = HiddenFormat::AESPath(name);
            const QString path = relative.isEmpty() ? plainName : relative + QLatin1Char('/') + plainName;
            auto entry = describeStoredEntry(path, st);
            if (!entry.ok())
                return entry.failure();
            manifest.entries.append(entry.value());
            if (entry.value().kind == Manifest::Kind::Folder)
                return describeStoredFolder(store, stored + QLatin1Char('/') + name, path, manifest);
            return success();
        });
    }

    Result<Manifest::Entry> describeStoredEntry(const QString& path, const struct stat& st) const
    {
        Manifest::Entry entry;
        entry.path = path;
        entry.mtimeSeconds = qint64(st.st_mtim.tv_sec);
        entry.mtimeNanoseconds = qint32(st.st_mtim.tv_nsec);
        if (S_ISDIR(st.st_mode)) {
            entry.kind = Manifest::Kind::Folder;
            entry.mode = quint32(0777 & ~processUmask());
        } else if (S_ISREG(st.st_mode)) {
            entry.kind = Manifest::Kind::File;
            entry.mode = quint32(0666 & ~processUmask());
        } else {
            return damagedError(path.isEmpty() ? m_item.path : m_item.path + QLatin1Char('/') + path,
                                QStringLiteral("its hidden copy is neither a hidden file nor a folder"));
        }
        return entry;
    }

    // The new store, made below the target's vault folder with no link on
    // the way; one that is there already is in the way.
    Result<void> makeStore()
    {
        auto vault = m_target.openVaultFolder(m_newItem);
        if (!vault.ok())
            return vault.failure();
        const QString& relative = m_newItem.encryptedPath;
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString groupName = slash < 0 ? QString() : relative.left(slash);
        if (!groupName.isEmpty()) {
            auto madeGroup = vault.value().makeDirs(groupName);
            if (!madeGroup.ok())
                return madeGroup;
        }
        auto group = vault.value().openDir(groupName);
        if (!group.ok())
            return group.failure();
        m_group = std::move(group).value();
        m_storeName = relative.mid(slash + 1);
        if (::mkdirat(m_group.fd(), encoded(m_storeName).constData(), 0700) != 0)
            return errno == EEXIST ? Error{Error::Code::InTheWay, m_target.itemStore(m_newItem),
                                           QStringLiteral("a store is there already")}
                                   : errnoError(Error::Code::WriteFailed, m_target.itemStore(m_newItem));
        m_made = true;
        auto store = m_group.openDir(m_storeName);
        if (!store.ok())
            return store.failure();
        m_store = std::move(store).value();
        return success();
    }

    const HidingEngine& m_source;
    const HidingEngine& m_target;
    const FileModel& m_item;
    FileModel m_newItem;
    Dir m_group;
    QString m_storeName;
    Dir m_store;
    bool m_made = false;
    bool m_oldStoreFault = false;
};

} // namespace

Result<void> HidingEngine::copyStoreFrom(const HidingEngine& source, const FileModel& item, const QString& newStore,
                                         bool* oldStoreFault) const
{
    FileIO::noteBulkWork("store copy", item.path);
    if (oldStoreFault)
        *oldStoreFault = false;
    if (source.itemStore(item).isEmpty())
        return Error{Error::Code::NoVault, item.path, QStringLiteral("it has no place in the vault")};
    StoreCopier copier(source, *this, item, newStore);
    auto result = copier.run();
    if (!result.ok()) {
        copier.discard();
        if (oldStoreFault)
            *oldStoreFault = copier.oldStoreFault();
    }
    return result;
}
