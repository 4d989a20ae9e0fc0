/*
 * Checks that moving the vault folder with VaultRelocation::moveVault either completes in full or
 * changes nothing. A completed move must leave the new tree identical, link for link, to the old
 * one, and the new root must be stored for the next start. A failed or refused move must leave
 * files and settings as they were. The Relocation fixture builds a vault with files, modes, an
 * empty folder and three kinds of link, then records it with snapshot() so each test can compare
 * it through expectMovedTo or expectUntouched. The RelocationOfNotes tests build their own vault
 * with notes, because list files hold full paths that must follow the vault.
 */
#include "vault/VaultRelocation.h"
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "core/FileIO.h"
#include "format/VaultKeys.h"
#include "model/GroupLists.h"
#include "model/ListFile.h"
#include "notes/SecureNotes.h"
#include "platform/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "app/VaultPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMap>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using VaultRelocation::Method;

namespace {

// Everything a tree holds, by relative path: kind, mode and content or link target.
QString linkTargetOf(const QString& path)
{
    // readlink does not end the target with a zero byte, so only the n bytes it returns are used.
    // A path that is not a link gives -1 and so a null string.
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, n));
}

// Keys are paths relative to the starting folder, joined with '/' through prefix. A missing or
// unreadable folder gives an empty map, which is how a removed vault shows up in comparisons.
QMap<QString, QByteArray> snapshot(const QString& folder, const QString& prefix = QString())
{
    QMap<QString, QByteArray> entries;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return entries;
    QStringList names;
    // Names are collected first and the handle is closed before recursing, so only one directory
    // stream is open at each level of the walk.
    while (const dirent* entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    for (const QString& name : std::as_const(names)) {
        const QString path = folder + QLatin1Char('/') + name;
        const QString key = prefix + name;
        // lstat, not stat, so a link is recorded as a link and its target is never entered or
        // read.
        struct stat st;
        ::lstat(QFile::encodeName(path).constData(), &st);
        // Only the permission bits are kept, in octal: a file set to 0640 is recorded as "file 640
        // " followed by its bytes.
        const QByteArray mode = QByteArray::number(st.st_mode & 07777, 8);
        if (S_ISLNK(st.st_mode)) {
            entries.insert(key, "link " + QFile::encodeName(linkTargetOf(path)));
        } else if (S_ISDIR(st.st_mode)) {
            entries.insert(key, "dir " + mode);
            // Recursion adds the folder's own entries under "name/", so 123-1765000000/sub/empty
            // lands in the same flat map.
            entries.insert(snapshot(path, key + QLatin1Char('/')));
        } else {
            entries.insert(key, "file " + mode + ' ' + TestFiles::read(path));
        }
    }
    return entries;
}

// Each test starts from a vault whose path is stored both in the application's settings and in the
// defaults, as a real start would find it.
class Relocation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        DefaultsStore defaults;
        // The root is synced into the defaults here, so expectStoredRoot has a stored value to
        // compare against from the start.
        defaults.setValue(SettingsKeys::RootDir, root);
        ASSERT_TRUE(defaults.sync().ok());

        // A folder beside the vault that the absolute link "away" points into. It must stay
        // unchanged, proving the move never followed that link.
        outside = env.root() + QStringLiteral("/outside");
        TestFiles::write(outside + QStringLiteral("/secret.txt"), "not part of the vault");
        TestFiles::write(root + QStringLiteral("/GroupDirlist.plist"), TestFiles::noise(3000));
        // At 1100000 bytes this file is larger than the file-size limit set in the failed-copy
        // test, so that copy breaks on it.
        TestFiles::write(root + QStringLiteral("/123-1765000000/42"), TestFiles::noise(1100000, 3));
        TestFiles::write(root + QStringLiteral("/123-1765000000/sub/empty"), QByteArray());
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Notes")));
        ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/GroupDirlist.plist")).constData(), 0640),
                  0);
        ASSERT_EQ(::chmod(QFile::encodeName(root + QStringLiteral("/123-1765000000/sub")).constData(), 0750),
                  0);
        // Three links: "away" is absolute and leads out of the vault, "near" is relative and
        // points at a file inside it, and "dangling" points at nothing, so a copy that resolves
        // links would fail or change them.
        ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/away")));
        ASSERT_TRUE(QFile::link(QStringLiteral("123-1765000000/42"), root + QStringLiteral("/near")));
        ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/nothing"), root + QStringLiteral("/dangling")));
        before = snapshot(root);
        // Nine entries: the list file, the 123-1765000000 folder, its 42 file, sub and sub/empty,
        // Notes, and the three links. Matching that count shows the tree holds nothing else.
        ASSERT_EQ(before.size(), 9);
    }

    // The settings as the next start of the application finds them.
    void expectStoredRoot(const QString& expected)
    {
        // A fresh AppDelegate reads the settings again, so this checks what was saved and not only
        // the in-memory value of app.
        AppDelegate next;
        EXPECT_EQ(next.settings().stringValue(SettingsKeys::RootDir), expected);
        EXPECT_EQ(DefaultsStore().value(SettingsKeys::RootDir).toString(), expected);
        EXPECT_EQ(VaultPaths::root(), expected);
    }

    void expectMovedTo(const QString& target)
    {
        // existsNoFollow, so a link left at the old place would still count as existing.
        EXPECT_FALSE(FileIO::existsNoFollow(root)) << "the old folder is gone";
        EXPECT_EQ(snapshot(target), before);
        EXPECT_EQ(app.settings().stringValue(SettingsKeys::RootDir), target);
        expectStoredRoot(target);
        EXPECT_EQ(linkTargetOf(target + QStringLiteral("/away")), outside) << "links are copied as links";
        // One entry, secret.txt: nothing was copied into the folder that "away" points to.
        EXPECT_EQ(snapshot(outside).size(), 1) << "nothing was followed out of the vault";
        EXPECT_EQ(TestFiles::read(outside + QStringLiteral("/secret.txt")),
                  QByteArray("not part of the vault"));
    }

    void expectUntouched(const QString& target)
    {
        EXPECT_EQ(snapshot(root), before);
        EXPECT_EQ(app.settings().stringValue(SettingsKeys::RootDir), root);
        expectStoredRoot(root);
        // The target must not exist at all, not even as an empty folder.
        EXPECT_FALSE(FileIO::existsNoFollow(target)) << "no partial copy is left";
    }

    TestEnvironment env;
    AppDelegate app;
    QString root;
    QString outside;
    QMap<QString, QByteArray> before;
};

} // namespace

TEST_F(Relocation, OnTheSameFileSystemTheFolderIsRenamed)
{
    struct stat original;
    ASSERT_EQ(::stat(QFile::encodeName(root + QStringLiteral("/123-1765000000/42")).constData(), &original),
              0);
    // Debug output is switched on only around the move and switched off right after, so the
    // captured lines come from this call and later tests log as before.
    QLoggingCategory::setFilterRules(QStringLiteral("ombrel.debug=true"));
    LogCapture log;
    // The parents "elsewhere/deeper" do not exist yet and the name holds a space, so the move must
    // create the folders and keep the name as given.
    const QString target = env.root() + QStringLiteral("/elsewhere/deeper/Moved Vault");

    auto moved = VaultRelocation::moveVault(app, target);
    QLoggingCategory::setFilterRules(QStringLiteral("ombrel.debug=false"));

    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_EQ(moved.value().newPath, target) << "the name is used as chosen, without an extension";
    EXPECT_FALSE(moved.value().copied);
    EXPECT_TRUE(moved.value().leftBehind.isEmpty());
    expectMovedTo(target);
    struct stat now;
    ASSERT_EQ(::stat(QFile::encodeName(target + QStringLiteral("/123-1765000000/42")).constData(), &now), 0);
    // A rename keeps the inode, while a copy would give the file a new one.
    EXPECT_EQ(now.st_ino, original.st_ino) << "renamed, not copied";
    EXPECT_TRUE(log.contains(target + QStringLiteral("----My Vault")));
    EXPECT_TRUE(log.contains(QStringLiteral("createFolder.error:(null)")));
}

TEST_F(Relocation, ACopyIsCompleteAndFollowsNoLink)
{
    const QString target = env.root() + QStringLiteral("/copied/Vault");
    auto moved = VaultRelocation::moveVault(app, target, Method::Copy);
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_TRUE(moved.value().copied);
    EXPECT_TRUE(moved.value().leftBehind.isEmpty());
    expectMovedTo(target);
    // The relative link is copied as the same text and not rewritten, so it now resolves to the
    // copied file inside the new folder.
    EXPECT_EQ(linkTargetOf(target + QStringLiteral("/near")), QStringLiteral("123-1765000000/42"));
    EXPECT_EQ(TestFiles::read(target + QStringLiteral("/near")), TestFiles::noise(1100000, 3));
}

TEST_F(Relocation, AcrossFileSystemsTheVaultIsCopied)
{
    struct stat here, there;
    ASSERT_EQ(::stat(QFile::encodeName(env.root()).constData(), &here), 0);
    // The test needs a target on a different device than the test root, and the st_dev numbers
    // tell that. Without one, the case cannot be made and is skipped.
    if (::stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev)
        GTEST_SKIP() << "/dev/shm is not another file system here";
    // The temporary folder is removed at the end of the test, together with the moved vault inside
    // it.
    QTemporaryDir shm(QStringLiteral("/dev/shm/ombrel-relocation-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString target = shm.path() + QStringLiteral("/Vault");

    auto moved = VaultRelocation::moveVault(app, target);
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    EXPECT_TRUE(moved.value().copied) << "a rename cannot cross file systems";
    expectMovedTo(target);
}

TEST_F(Relocation, AFailedCopyLeavesTheVaultAndSettingsAsTheyWere)
{
    // The large store file cannot be written in full: the copy fails part-way.
    const QString target = env.root() + QStringLiteral("/new parent/Vault");
    // The file-size limit is lowered for this process only. SIGXFSZ is ignored, so a write past
    // 1000000 bytes fails with an error instead of ending the test process.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Both the limit and the signal handler are put back right after the call, before any
    // assertion can return early.
    auto moved = VaultRelocation::moveVault(app, target, Method::Copy);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    ASSERT_FALSE(moved.ok());
    // The error names the file that could not be written in full, the 1100000-byte 42.
    EXPECT_TRUE(moved.error().contains(QStringLiteral("42"))) << moved.error().toStdString();
    expectUntouched(target);
    EXPECT_FALSE(FileIO::existsNoFollow(env.root() + QStringLiteral("/new parent")))
        << "the parent folder this move made is taken away too";
}

TEST_F(Relocation, WhenTheSettingsCannotBeSavedTheMoveIsUndone)
{
    // Settings holding a clear password are never written.
    app.settings().setValue(SettingsKeys::ClearPassword, QStringLiteral("typed"));
    // Both methods are tried, so the undo is checked both for a rename and for a copy. The same
    // target works for both rounds because expectUntouched checks that it is gone after each.
    for (Method method : {Method::RenameWhenPossible, Method::Copy}) {
        const QString target = env.root() + QStringLiteral("/target");
        auto moved = VaultRelocation::moveVault(app, target, method);
        ASSERT_FALSE(moved.ok());
        EXPECT_TRUE(moved.error().contains(QStringLiteral("settings"))) << moved.error().toStdString();
        expectUntouched(target);
    }
}

TEST_F(Relocation, RefusedDestinationsChangeNothing)
{
    // Three things that already exist beside the vault (a file, an empty folder and a dangling
    // link), plus "alias", a link to the vault itself.
    TestFiles::write(env.root() + QStringLiteral("/taken-file"), "keep me");
    ASSERT_TRUE(QDir().mkpath(env.root() + QStringLiteral("/taken-folder")));
    ASSERT_TRUE(
        QFile::link(env.root() + QStringLiteral("/no-such"), env.root() + QStringLiteral("/taken-link")));
    ASSERT_TRUE(QFile::link(root, env.root() + QStringLiteral("/alias")));
    // Each case is a destination, the error code it must give and a part of the failure detail.
    // All of them are refused before anything moves.
    const struct
    {
        QString destination;
        Error::Code code;
        const char* fragment;
    } cases[] = {
        {QString(), Error::Code::BadPlace, "no new place"},
        {QStringLiteral("   "), Error::Code::BadPlace, "no new place"},
        {QStringLiteral("relative/Vault"), Error::Code::BadPlace, "full path"},
        {root, Error::Code::InTheWay, "not in use"},
        {env.root() + QStringLiteral("/taken-file"), Error::Code::InTheWay, "not in use"},
        {env.root() + QStringLiteral("/taken-folder"), Error::Code::InTheWay, "not in use"},
        {env.root() + QStringLiteral("/taken-link"), Error::Code::InTheWay, "not in use"},
        {root + QStringLiteral("/inner"), Error::Code::BadPlace, "inside the vault"},
        {root + QStringLiteral("/Notes/deeper/inner"), Error::Code::BadPlace, "inside the vault"},
        {env.root() + QStringLiteral("/alias/inner"), Error::Code::BadPlace, "inside the vault"},
    };
    // Copy is used because it would write the most if a check were missing. After each case the
    // vault and the stored root must still match the starting state.
    for (const auto& c : cases) {
        auto moved = VaultRelocation::moveVault(app, c.destination, Method::Copy);
        ASSERT_FALSE(moved.ok()) << c.destination.toStdString();
        EXPECT_EQ(moved.errorCode(), c.code) << c.destination.toStdString() << ": " << moved.error().toStdString();
        EXPECT_TRUE(moved.failure().detail.contains(QLatin1String(c.fragment)))
            << c.destination.toStdString() << ": " << moved.error().toStdString();
        EXPECT_EQ(snapshot(root), before);
        expectStoredRoot(root);
    }
    // The refusals left the existing things as they were, and no intermediate folders were made
    // for "inner" or "Notes/deeper".
    EXPECT_EQ(TestFiles::read(env.root() + QStringLiteral("/taken-file")), QByteArray("keep me"));
    EXPECT_TRUE(QDir(env.root() + QStringLiteral("/taken-folder")).isEmpty());
    EXPECT_FALSE(FileIO::existsNoFollow(root + QStringLiteral("/inner")));
    EXPECT_FALSE(FileIO::existsNoFollow(root + QStringLiteral("/Notes/deeper")));
}

TEST_F(Relocation, AVaultThatIsNotSetUpIsRefused)
{
    const QString target = env.root() + QStringLiteral("/target");
    // Each case replaces the stored root with something that is not a usable vault folder:
    // nothing, a missing path, a plain file, and a link to the real vault.
    const struct
    {
        QString root;
        Error::Code code;
        const char* fragment;
    } cases[] = {
        {QString(), Error::Code::NoVault, "No vault is set up"},
        {env.root() + QStringLiteral("/missing.omb"), Error::Code::NotFound, "is not there"},
        {outside + QStringLiteral("/secret.txt"), Error::Code::NoVault, "not a folder"},
        {env.root() + QStringLiteral("/vault-link"), Error::Code::Refused, "is a link"},
    };
    // The link is made after the table only holds its path as text, and before the loop uses it.
    ASSERT_TRUE(QFile::link(root, env.root() + QStringLiteral("/vault-link")));
    for (const auto& c : cases) {
        app.settings().setValue(SettingsKeys::RootDir, c.root);
        auto moved = VaultRelocation::moveVault(app, target);
        ASSERT_FALSE(moved.ok()) << c.root.toStdString();
        EXPECT_EQ(moved.errorCode(), c.code) << moved.error().toStdString();
        EXPECT_TRUE(moved.error().contains(QLatin1String(c.fragment))) << moved.error().toStdString();
        EXPECT_FALSE(FileIO::existsNoFollow(target));
    }
    // After all four refusals the real vault and the file behind "away" are untouched.
    EXPECT_EQ(snapshot(root), before);
    EXPECT_EQ(TestFiles::read(outside + QStringLiteral("/secret.txt")), QByteArray("not part of the vault"));
}

TEST_F(Relocation, AnOldFolderThatCannotBeRemovedIsReported)
{
    // An immutable file cannot be removed, even by root.
    const QByteArray stuck = QFile::encodeName(root + QStringLiteral("/GroupDirlist.plist"));
    // The descriptor is kept open so the same handle can clear the flag again in thaw.
    int fd = ::open(stuck.constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    // The comma expression sets the immutable bit in flags and then writes it back. This needs a
    // file system that supports the flag and the right to set it; otherwise the test is skipped.
    const bool canFreeze = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    // thaw clears only the immutable bit and closes the descriptor, so the test environment can
    // delete the file afterwards.
    auto thaw = [&] {
        int now = 0;
        ::ioctl(fd, FS_IOC_GETFLAGS, &now);
        now &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &now);
        ::close(fd);
    };
    if (!canFreeze) {
        ::close(fd);
        GTEST_SKIP() << "files cannot be made immutable here";
    }
    const QString target = env.root() + QStringLiteral("/target");
    // thaw runs before any assertion, so a failed assertion cannot leave an immutable file behind.
    auto moved = VaultRelocation::moveVault(app, target, Method::Copy);
    thaw();

    // The move still counts as done: the copy is complete and the settings point at it. What could
    // not be removed is returned in leftBehind.
    ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
    const QString leftBehind = Error::messages(moved.value().leftBehind).join(QLatin1Char('\n'));
    EXPECT_TRUE(leftBehind.contains(root)) << leftBehind.toStdString();
    EXPECT_EQ(snapshot(target), before);
    expectStoredRoot(target);
    EXPECT_TRUE(leftBehind.contains(QStringLiteral("GroupDirlist.plist")));
    // Only the frozen file stays. Since the old folder is then not empty, it stays too.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("GroupDirlist.plist")})
        << "everything else of the old folder is removed";
}

// Notes are listed by their folders' full paths: the paths go with the vault.
TEST(RelocationOfNotes, NotesAreFoundAndReadAtTheNewPlace)
{
    // Every pairing of an unsealed or sealed vault with the two methods. Each round builds its own
    // environment and application.
    for (const auto& [sealed, method] : {std::pair{false, Method::RenameWhenPossible}, std::pair{false, Method::Copy},
                                        std::pair{true, Method::RenameWhenPossible}, std::pair{true, Method::Copy}}) {
        SCOPED_TRACE(sealed ? "sealed" : "compatible");
        TestEnvironment env;
        AppDelegate app;
        const QString root = setUpVault(env, app);
        if (sealed) {
            // The key file is created inside the root, so the folder must exist first.
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(VaultKeys::create(root, QStringLiteral("pw")).ok());
        }
        {
            // The inner block ends the GroupLists before the move, so only what it saved to disk
            // travels with the vault.
            GroupLists lists(app);
            ASSERT_EQ(lists.setUp(), QList<Error>());
            for (const char* text : {"first note", "second note"}) {
                // Both notes are added to group 1 of the notes lists.
                auto note = SecureNotes::addNoteAction(lists, 1);
                ASSERT_TRUE(note.ok()) << note.error().toStdString();
                QTextDocument document;
                document.setPlainText(QString::fromLatin1(text));
                ASSERT_TRUE(SecureNotes::saveNote(*note.value(), document).ok());
            }
            // A second save, so that the previous generation lists both notes too.
            ASSERT_TRUE(lists.SaveGroupList(GroupLists::kNotesList).ok());
        }
        // A parent folder with a space that does not exist yet.
        const QString target = env.root() + QStringLiteral("/new place/Vault");
        auto moved = VaultRelocation::moveVault(app, target, method);
        ASSERT_TRUE(moved.ok()) << moved.error().toStdString();
        // As the next start finds it: the key file moved with the vault.
        VaultKeys::forgetAll();
        if (sealed) {
            ASSERT_TRUE(VaultKeys::unlock(target, QStringLiteral("pw")).ok());
        }

        // A new AppDelegate finds the vault through the stored root, as the next start of the
        // application would.
        AppDelegate next;
        GroupLists lists(next);
        ASSERT_EQ(lists.setUp(), QList<Error>());
        const QList<FileModelPtr> notes = SecureNotes::notesToShow(lists, 1);
        ASSERT_EQ(notes.size(), 2);
        QStringList texts;
        for (const FileModelPtr& note : notes) {
            EXPECT_TRUE(note->path.startsWith(target + QStringLiteral("/Notes/"))) << note->path.toStdString();
            QTextDocument document;
            ASSERT_TRUE(SecureNotes::readNote(*note, document).ok());
            texts.append(document.toPlainText());
            EXPECT_TRUE(SecureNotes::saveNote(*note, document).ok()) << "a note can be saved at its new place";
        }
        texts.sort();
        EXPECT_EQ(texts, QStringList({QStringLiteral("first note"), QStringLiteral("second note")}));
        // The previous generation of the notes list is read and decoded with its own file id. The
        // move must have rewritten the paths in it as well, not only in the current list.
        const QString previousFile = ListFile::previousGenerationOf(target + QStringLiteral("/GroupNoteslist.plist"));
        auto previous = FileIO::readFile(previousFile);
        ASSERT_TRUE(previous.ok());
        auto plain = VaultKeys::decode(target, ListFile::fileIdOf(previousFile), previous.value());
        ASSERT_TRUE(plain.ok()) << plain.error().toStdString();
        EXPECT_FALSE(plain.value().contains(QFile::encodeName(root))) << "the previous generation moved too";
        EXPECT_TRUE(plain.value().contains(QFile::encodeName(target)));
    }
}

// A failed move must leave the notes list byte for byte as it was, even though a successful move
// rewrites the paths in it.
TEST(RelocationOfNotes, AnUndoneMovePutsTheNotesListBack)
{
    TestEnvironment env;
    AppDelegate app;
    const QString root = setUpVault(env, app);
    {
        GroupLists lists(app);
        ASSERT_EQ(lists.setUp(), QList<Error>());
        ASSERT_TRUE(SecureNotes::addNoteAction(lists, 1).ok());
    }
    const QByteArray listed = TestFiles::read(root + QStringLiteral("/GroupNoteslist.plist"));
    // Settings holding a clear password are never written: the switch fails.
    app.settings().setValue(SettingsKeys::ClearPassword, QStringLiteral("typed"));
    // The move fails when the settings are saved, after the files have been handled, so this
    // checks that the list is restored by the undo.
    auto moved = VaultRelocation::moveVault(app, env.root() + QStringLiteral("/target"));
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(TestFiles::read(root + QStringLiteral("/GroupNoteslist.plist")), listed);
}
