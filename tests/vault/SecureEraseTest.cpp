/*
 * Tests for SecureErase::removeOriginal, which removes a file or folder and, when its Choice is
 * enabled, first writes passes over the data. The tests cover the pass patterns and progress,
 * folders with links, read-only files, cancelling, and the settings that build the Choice. A Held
 * descriptor is opened before the removal and keeps the unlinked file's data readable, so each
 * test can check what the removed file last held. The last test runs a whole hide and unhide
 * through ItemJobs with erasing turned on.
 */
#include "app/AppDelegate.h"
#include "app/SettingsKeys.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/SecureErase.h"
#include "cli/WaitForJobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor kept open across the unlink: it reads what the disk blocks
// of the removed file held when it went.
class Held
{
public:
    // The descriptor is read-only and O_CLOEXEC, so it is not inherited by child processes; m_fd
    // is -1 if the open failed, and open() reports that.
    explicit Held(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~Held()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // pread reads from offset 0, so repeated reads never depend on a file position. A failed read
    // gives an empty array, and a short file gives fewer than size bytes, which the length checks
    // then catch.
    QByteArray read(qint64 size) const
    {
        QByteArray data(int(size), '\x55');
        const ssize_t got = ::pread(m_fd, data.data(), size_t(size), 0);
        data.resize(got < 0 ? 0 : int(got));
        return data;
    }
    bool open() const { return m_fd >= 0; }

private:
    int m_fd;
};

// std::all_of is true on an empty range, so an empty array counts as all value.
bool allBytes(const QByteArray& data, char value)
{
    return std::all_of(data.begin(), data.end(), [value](char c) { return c == value; });
}

// method is the number the setting stores; passes is how many passes the test expects
// passesForMethod to give for it.
struct Method
{
    qint64 method;
    int passes;
};

// gtest uses this to name each case in its output; for example, Method{2, 7} prints as
// method_2_7_passes.
void PrintTo(const Method& method, std::ostream* out)
{
    *out << "method_" << method.method << "_" << method.passes << "_passes";
}

class ErasePasses : public ::testing::TestWithParam<Method>
{
};

} // namespace

TEST_P(ErasePasses, EachPassIsFlushedAndTheFileReadsAsZerosWhenItIsUnlinked)
{
    TestEnvironment env;
    const Method method = GetParam();
    // Bigger than one chunk, and not a multiple of it.
    const qint64 size = (1 << 20) + 4099;
    const QString path = env.home() + QStringLiteral("/secret.bin");
    const QByteArray original = TestFiles::noise(size, 11);
    TestFiles::write(path, original);
    // This is opened before the removal so that, after the unlink, it still reads the removed
    // file's data.
    Held held(path);
    ASSERT_TRUE(held.open());

    QList<QByteArray> afterEachPass;
    SecureErase::Hooks hooks;
    // After each pass this keeps a copy of the whole file, so every pass is checked on its own
    // rather than only the final state.
    hooks.afterPass = [&](const QString& erased, int) {
        EXPECT_EQ(erased, path);
        afterEachPass.append(held.read(size));
    };
    qint64 lastDone = 0;
    qint64 lastTotal = 0;
    // Progress must never go back. Its last call must give done == total == size × passes; for
    // example, 1,052,675 bytes over 3 passes gives 3,158,025.
    hooks.progress = [&](qint64 done, qint64 total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    };
    // Only passesForMethod turns the parameter into a pass count. The cases {9, 1} and {-1, 1}
    // expect a number with no method to give a single pass.
    const SecureErase::Choice choice{true, SecureErase::passesForMethod(method.method)};
    auto removed = SecureErase::removeOriginal(path, choice, hooks);
    ASSERT_TRUE(removed.ok()) << removed.error().toStdString();

    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(removed.value().filesOverwritten, 1);
    ASSERT_EQ(afterEachPass.size(), method.passes);
    for (int pass = 0; pass < method.passes; ++pass) {
        const QByteArray& data = afterEachPass[pass];
        ASSERT_EQ(data.size(), size) << "an overwrite never changes the length";
        // A non-negative pattern means every byte of that pass is that value. A negative pattern
        // marks a random pass, which can only be checked to differ from the original.
        const int pattern = SecureErase::patternOf(pass, method.passes);
        if (pattern >= 0)
            EXPECT_TRUE(allBytes(data, char(pattern))) << "pass " << pass;
        else
            EXPECT_NE(data, original) << "random pass " << pass << " left the data";
    }
    // Whatever the passes wrote, the data still reachable through the kept descriptor must read as
    // zeros once the file is gone.
    EXPECT_TRUE(allBytes(held.read(size), '\0'));
    EXPECT_EQ(lastDone, size * method.passes);
    EXPECT_EQ(lastTotal, size * method.passes);
}

INSTANTIATE_TEST_SUITE_P(Methods, ErasePasses,
                         ::testing::Values(Method{0, 1}, Method{1, 3}, Method{2, 7}, Method{9, 1}, Method{-1, 1}));

// filesOverwritten of 3 counts a.txt, b.bin and the empty file. Only one of the two links counts
// as skipped, and neither link's target loses its data.
TEST(SecureErase, AFolderIsOverwrittenThroughoutButNeitherLinksNorHardLinkedFilesAre)
{
    TestEnvironment env;
    const QString folder = env.home() + QStringLiteral("/Private");
    const QString outside = env.home() + QStringLiteral("/outside.txt");
    TestFiles::write(folder + QStringLiteral("/a.txt"), "alpha alpha");
    TestFiles::write(folder + QStringLiteral("/deep/er/b.bin"), TestFiles::noise(5000, 2));
    TestFiles::write(folder + QStringLiteral("/empty"), QByteArray());
    TestFiles::write(outside, "kept as it is");
    // A link to a file outside the folder, and a second name of another one.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(folder + QStringLiteral("/link")).constData()), 0);
    const QString shared = env.home() + QStringLiteral("/shared.txt");
    TestFiles::write(shared, "shared content");
    ASSERT_EQ(::link(QFile::encodeName(shared).constData(),
                     QFile::encodeName(folder + QStringLiteral("/hardlink.txt")).constData()), 0);
    Held a(folder + QStringLiteral("/a.txt"));
    Held b(folder + QStringLiteral("/deep/er/b.bin"));

    auto removed = SecureErase::removeOriginal(folder, {true, 3});
    ASSERT_TRUE(removed.ok()) << removed.error().toStdString();

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(removed.value().filesOverwritten, 3);
    EXPECT_EQ(removed.value().filesSkipped, 1);
    EXPECT_TRUE(allBytes(a.read(11), '\0'));
    EXPECT_TRUE(allBytes(b.read(5000), '\0'));
    EXPECT_EQ(TestFiles::read(outside), QByteArray("kept as it is")) << "a link is never followed";
    EXPECT_EQ(TestFiles::read(shared), QByteArray("shared content")) << "the other name keeps its data";
}

TEST(SecureErase, AReadOnlyOriginalIsOverwrittenToo)
{
    TestEnvironment env;
    const QString path = env.home() + QStringLiteral("/readonly.txt");
    TestFiles::write(path, "read only secret");
    // The file is left readable by its owner only, yet the test expects the erase to overwrite it.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
    Held held(path);
    auto removed = SecureErase::removeOriginal(path, {true, 1});
    ASSERT_TRUE(removed.ok()) << removed.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(allBytes(held.read(16), '\0'));
}

TEST(SecureErase, CancellingStopsTheOverwritingAndStillRemovesTheOriginal)
{
    TestEnvironment env;
    const QString folder = env.home() + QStringLiteral("/Big");
    TestFiles::write(folder + QStringLiteral("/1.bin"), TestFiles::noise(3 << 20, 1));
    TestFiles::write(folder + QStringLiteral("/2.bin"), TestFiles::noise(3 << 20, 2));
    int chunks = 0;
    SecureErase::Hooks hooks;
    // From its third call on, this hook asks to stop. With two 3 MiB files and 7 passes, no pass
    // ever completes, so afterPass is never called and filesOverwritten stays 0. The removal still
    // succeeds and reports cancelled.
    hooks.cancelled = [&] { return ++chunks > 2; };
    int passes = 0;
    hooks.afterPass = [&](const QString&, int) { ++passes; };
    auto removed = SecureErase::removeOriginal(folder, {true, 7}, hooks);
    ASSERT_TRUE(removed.ok());
    EXPECT_TRUE(removed.value().cancelled);
    EXPECT_EQ(passes, 0);
    EXPECT_EQ(removed.value().filesOverwritten, 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(SecureErase, OffTheOriginalIsOnlyUnlinked)
{
    TestEnvironment env;
    const QString path = env.home() + QStringLiteral("/plain.txt");
    TestFiles::write(path, "plain words");
    Held held(path);
    // With enabled false, the 7 passes are ignored: the data through the held descriptor is still
    // the original 11 bytes.
    auto removed = SecureErase::removeOriginal(path, {false, 7});
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(held.read(11), QByteArray("plain words"));
}

TEST(SecureErase, TheSettingsChooseItAndItsMethod)
{
    TestEnvironment env;
    AppDelegate app;
    // With no settings stored, erasing is off.
    EXPECT_FALSE(SecureErase::choiceFrom(app.settings()).enabled) << "off until chosen";
    app.settings().setValue(SettingsKeys::EraseAfterHiding, 1);
    // Method 2 gives 7 passes, the same pairing as the Method{2, 7} case above.
    app.settings().setValue(SettingsKeys::SecureEraseMethod, 2);
    const SecureErase::Choice choice = SecureErase::choiceFrom(app.settings());
    EXPECT_TRUE(choice.enabled);
    EXPECT_EQ(choice.passes, 7);
}

// The whole hide: the copy is made and the original's data overwritten
// before it goes; the hidden copy brings back every byte.
TEST(SecureErase, AHideOverwritesTheOriginalAfterTheCopyAndUnhideRestoresIt)
{
    TestEnvironment env;
    AppDelegate app;
    setUpVault(env, app);
    app.setMasterPassword(QStringLiteral("master"));
    app.settings().setValue(SettingsKeys::EraseAfterHiding, 1);
    app.settings().setValue(SettingsKeys::SecureEraseMethod, 1);
    GroupLists lists(app);
    ASSERT_EQ(lists.setUp(), QList<Error>());
    ItemJobs jobs(app, lists);
    const QString path = env.home() + QStringLiteral("/report.txt");
    const QByteArray content = "quarterly figures, plain text\n" + TestFiles::noise(200000, 4).toBase64();
    TestFiles::write(path, content);
    Held held(path);
    // This starts as "none", not empty, so the isEmpty check below fails if itemFinished is never
    // emitted.
    QString message = QStringLiteral("none");
    QObject::connect(&jobs, &ItemJobs::itemFinished,
                     [&](const FileModelPtr&, bool, const QList<Error>& said) {
                         message = Error::messages(said).join(QLatin1Char('\n'));
                     });

    auto added = jobs.AddFileActionForPaths({path});
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    waitForJobs(jobs);
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The original was overwritten, and the next lines show the hidden copy was complete before
    // that happened.
    EXPECT_TRUE(allBytes(held.read(content.size()), '\0'));

    // Unhiding writes the file back from the hidden copy, so byte-for-byte equality shows the copy
    // was made before the overwrite.
    ASSERT_TRUE(jobs.unhideItem(added.value().first()).ok());
    waitForJobs(jobs);
    EXPECT_EQ(TestFiles::read(path), content);
}
