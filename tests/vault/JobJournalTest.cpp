/*
 * Checks the per-item job journal that a vault keeps in its .ombrel-jobs folder, with every test
 * run twice: once on a plain vault and once on a vault whose key is created and held, so that
 * records are sealed. The fixture makes the vault folder and one item. It reads records back
 * through JobJournal::entries, and any problem reported there fails the test unless the caller
 * asks to collect the problems. The tests write phases with write or writeAll, cut or damage the
 * raw bytes through record and setRecord, and then check what entries reports and which files
 * survive remove, removeAll and forget. They also cover generations, store identities and a link
 * in place of the folder.
 */
#include "format/VaultKeys.h"
#include "support/TestEnvironment.h"
#include "vault/JobJournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Sealed makes SetUp create and hold a vault key; Compatible leaves the vault with none.
enum class Format { Compatible, Sealed };

class Journal : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        root = env.home() + QStringLiteral("/V.omb");
        ASSERT_TRUE(QDir().mkpath(root));
        // The key is created under the password "pw" and held for this root, so that journal
        // writes and VaultKeys::encode can use it; TearDown forgets every held key so that no key
        // carries into the next test.
        if (GetParam() == Format::Sealed) {
            auto key = VaultKeys::create(root, QStringLiteral("pw"));
            ASSERT_TRUE(key.ok()) << key.error().toStdString();
            VaultKeys::hold(root, key.value());
        }
        // encryptedPath and groupName are what the tests compare against each entry, and fileFor
        // names the item's journal file from these fields.
        item.path = env.home() + QStringLiteral("/Album");
        item.name = QStringLiteral("Album");
        item.encryptedPath = QStringLiteral("123-456/789");
        item.groupName = QStringLiteral("system");
    }
    void TearDown() override { VaultKeys::forgetAll(); }

    // With problems left null, any reported error fails the test; with a list given, the messages
    // are handed back for the test to inspect instead.
    QList<JobJournal::Entry> entries(QStringList* problems = nullptr)
    {
        QList<Error> found;
        const auto result = JobJournal::entries(root, &found);
        if (problems)
            *problems = Error::messages(found);
        else
            EXPECT_EQ(found, QList<Error>());
        return result;
    }
    // The raw bytes of the item's journal file as they lie on disk, sealed or not, so tests can
    // cut or corrupt them.
    QByteArray record() const { return TestFiles::read(JobJournal::fileFor(root, item)); }
    void setRecord(const QByteArray& content) const
    {
        TestFiles::write(JobJournal::fileFor(root, item), content);
    }

    // One file of its own for the item, its whole content one record.
    QByteArray recordAsAnEarlierVersionWroteIt() const
    {
        // The whole record is one JSON object with no line framing, in the unhide/remove-store
        // state that ARecordWrittenWholeByAnEarlierVersionIsRead expects back.
        const QByteArray json = R"({"operation":"unhide","phase":"remove-store","path":")" + item.path.toUtf8()
            + R"(","name":"Album","encryptedPath":"123-456/789","groupName":"system"})";
        const QString file = JobJournal::fileFor(root, item);
        // The encode label is "job/" followed by the journal file's own name, the same label shape
        // the two-files test uses for 1-2-3.json.
        auto stored = VaultKeys::encode(root, "job/" + QFile::encodeName(QFileInfo(file).fileName()), json);
        EXPECT_TRUE(stored.ok());
        // On a failed encode the failure is already recorded, and empty bytes are returned so
        // later checks fail instead of reading an error value.
        return stored.ok() ? stored.value() : QByteArray();
    }

    TestEnvironment env;
    QString root;
    FileModel item;
};

using Op = JobJournal::Operation;
using Phase = JobJournal::Phase;

} // namespace

// Two phases of one operation leave a single entry that stands at the later phase and carries the
// item's path, store and group.
TEST_P(Journal, TheLastPhaseWrittenIsWhereTheItemStands)
{
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::Copy).ok());
    // This write skips syncing, yet the read in the same process is expected to see it.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::RemoveSource, FileIO::Sync::Nothing).ok());
    auto found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].operation, Op::Hide);
    EXPECT_EQ(found[0].phase, Phase::RemoveSource);
    EXPECT_EQ(found[0].path, item.path);
    EXPECT_EQ(found[0].encryptedPath, item.encryptedPath);
    EXPECT_EQ(found[0].groupName, item.groupName);
    EXPECT_EQ(found[0].file, JobJournal::fileFor(root, item));

    // A hide undone: the record goes back to an earlier phase of another operation.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Unhide, Phase::Restore).ok());
    found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].operation, Op::Unhide);
    EXPECT_EQ(found[0].phase, Phase::Restore);

    // QDir::Hidden is included because the journal's file names may begin with a dot.
    EXPECT_EQ(QDir(root + QStringLiteral("/.ombrel-jobs")).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "one file per item, whatever its number of phases";
    if (GetParam() == Format::Sealed) {
        // In a sealed vault the item's path must not appear in plain form anywhere in the raw
        // bytes.
        EXPECT_FALSE(record().contains(item.path.toUtf8())) << "the record names the item's path in a sealed vault only sealed";
    }
    ASSERT_TRUE(JobJournal::remove(root, item).ok());
    EXPECT_TRUE(entries().isEmpty());
}

TEST_P(Journal, APhaseCutShortByACrashLeavesThePhaseBefore)
{
    // firstSize is the file after one phase; whole is the file after two, so every byte past
    // firstSize belongs to the second line.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::Copy).ok());
    const qsizetype firstSize = record().size();
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::RemoveSource).ok());
    const QByteArray whole = record();

    // The second line cut anywhere, or its end never written (zeros in its place).
    for (qsizetype cut : {firstSize + 1, firstSize + 2, firstSize + 10, (firstSize + whole.size()) / 2,
                          whole.size() - 6}) {
        // If firstSize were 200 and whole 400, the cuts would fall at 201, 202, 210, 300 and 394,
        // each one inside the second line.
        SCOPED_TRACE(cut);
        setRecord(whole.left(cut));
        auto found = entries();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].phase, Phase::Copy);

        // The same cut is padded with zero bytes back to full length, as when the file's size
        // reached the disk but its data never did.
        setRecord(whole.left(cut) + QByteArray(whole.size() - cut, '\0'));
        found = entries();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].phase, Phase::Copy);
    }

    // The next phase written after a cut line reads whole.
    setRecord(whole.left((firstSize + whole.size()) / 2));
    // A write after a torn line must start a line that reads whole; the test expects Done and not
    // the cut phase.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::Done).ok());
    auto found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].phase, Phase::Done);
}

TEST_P(Journal, AFirstRecordThatNeverReachedTheDiskIsDroppedAndADamagedOneKept)
{
    // What a crash before the first sync leaves: the file, with nothing in it.
    for (const QByteArray& unwritten : {QByteArray(), QByteArray(300, '\0')}) {
        // An empty file and 300 zero bytes both count as a record that never reached the disk: no
        // entry, no problem, and the file is deleted.
        setRecord(unwritten);
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_FALSE(QFile::exists(JobJournal::fileFor(root, item)));
    }

    // Anything else that reads as no record is not ours to remove.
    QByteArray damaged = recordAsAnEarlierVersionWroteIt();
    // Flipping the low bit of the last byte makes the file neither empty nor all zeros, so it must
    // be reported and kept byte for byte.
    damaged.back() = char(damaged.back() ^ 0x01);
    setRecord(damaged);
    QStringList problems;
    EXPECT_TRUE(entries(&problems).isEmpty());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("unreadable job record"))) << problems[0].toStdString();
    EXPECT_EQ(record(), damaged);
}

// A file holding one record written whole, without line framing, is read like any journal file.
TEST_P(Journal, ARecordWrittenWholeByAnEarlierVersionIsRead)
{
    setRecord(recordAsAnEarlierVersionWroteIt());
    const auto found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].operation, Op::Unhide);
    EXPECT_EQ(found[0].phase, Phase::RemoveStore);
    EXPECT_EQ(found[0].path, item.path);
}

TEST_P(Journal, ItemsWrittenTogetherShareAFileThatGoesWithTheLastOfThem)
{
    QList<FileModelPtr> items;
    for (const char* store : {"1-1/a", "1-1/b", "1-1/c"}) {
        auto one = std::make_shared<FileModel>();
        one->groupName = item.groupName;
        one->encryptedPath = QString::fromLatin1(store);
        // section(1) keeps the part after the slash, so the store "1-1/a" gets the path home/a.
        one->path = env.home() + QLatin1Char('/') + QString::fromLatin1(store).section(QLatin1Char('/'), 1);
        items.append(one);
    }
    // writeAll puts every item into one shared file, and fileFor then names that file for each of
    // them.
    ASSERT_TRUE(JobJournal::writeAll(root, items, Op::Hide, Phase::Copy).ok());
    const QString shared = JobJournal::fileFor(root, *items[0]);
    for (const FileModelPtr& one : items)
        EXPECT_EQ(JobJournal::fileFor(root, *one), shared);
    const QDir folder(root + QStringLiteral("/.ombrel-jobs"));
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 1);

    // One item settled; another goes on to its next phase in the same file.
    JobJournal::removeAll(root, {items[0]});
    ASSERT_TRUE(JobJournal::write(root, *items[1], Op::Hide, Phase::RemoveSource).ok());
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 1);
    auto found = entries();
    // Entries come back in the order writeAll was given, so index 1 is items[1] at its newer phase
    // and index 2 is items[2] still at Copy.
    ASSERT_EQ(found.size(), 3) << "a settled item's lines stay until its file goes, and say what the list says";
    EXPECT_EQ(found[1].encryptedPath, items[1]->encryptedPath);
    EXPECT_EQ(found[1].phase, Phase::RemoveSource);
    EXPECT_EQ(found[2].phase, Phase::Copy);

    // The settled item starts again: its lines stay in the file they are in.
    ASSERT_TRUE(JobJournal::write(root, *items[0], Op::Unhide, Phase::Restore).ok());
    EXPECT_EQ(JobJournal::fileFor(root, *items[0]), shared);
    found = entries();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].operation, Op::Unhide);

    // The shared file goes only when the last of its items is removed.
    JobJournal::removeAll(root, {items[0], items[1]});
    EXPECT_TRUE(QFile::exists(shared)) << "the third item is still in progress";
    ASSERT_TRUE(JobJournal::remove(root, *items[2]).ok());
    EXPECT_FALSE(QFile::exists(shared));
    EXPECT_TRUE(folder.entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A new job starts a new file.
    ASSERT_TRUE(JobJournal::write(root, *items[2], Op::Unhide, Phase::Restore).ok());
    EXPECT_NE(JobJournal::fileFor(root, *items[2]), shared);
    ASSERT_TRUE(JobJournal::remove(root, *items[2]).ok());
}

TEST_P(Journal, AnItemNamedInTwoFilesStandsWhereTheNewerSaysAndBothGoWithIt)
{
    // An earlier version's file of its own, and a shared file written after
    // it, as a crash leaves them for the next start.
    setRecord(recordAsAnEarlierVersionWroteIt());
    const QString own = JobJournal::fileFor(root, item);
    // This name is built by hand, so the file stands beside the item's own file rather than
    // replacing it.
    const QString shared = root + QStringLiteral("/.ombrel-jobs/1-2-3.json");
    const QByteArray json = R"({"operation":"hide","phase":"done","path":")" + item.path.toUtf8()
        + R"(","name":"Album","encryptedPath":"123-456/789","groupName":"system"})";
    auto stored = VaultKeys::encode(root, QByteArrayLiteral("job/1-2-3.json"), json);
    ASSERT_TRUE(stored.ok());
    // The line is framed by newlines; a sealed vault stores the encoded bytes in Base64, and a
    // plain vault stores them as they are.
    TestFiles::write(shared, "\n" + (GetParam() == Format::Sealed ? stored.value().toBase64() : stored.value()) + "\n");
    // The item's own file is dated a minute back, so the shared file is the newer one and its
    // hide/done state must win.
    const QDateTime older = QDateTime::currentDateTime().addSecs(-60);
    QFile ownFile(own);
    ASSERT_TRUE(ownFile.open(QIODevice::ReadWrite) && ownFile.setFileTime(older, QFileDevice::FileModificationTime));
    ownFile.close();

    const auto found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].operation, Op::Hide);
    EXPECT_EQ(found[0].phase, Phase::Done);
    EXPECT_EQ(found[0].file, shared);
    // Forgetting the entry deletes both files that name the item, not only the file the entry came
    // from.
    JobJournal::forget(root, found[0]);
    EXPECT_FALSE(QFile::exists(shared));
    EXPECT_FALSE(QFile::exists(own)) << "left behind, it would be read as where the item stands at the next start";
}

// Each TEST_P of the suite, including those defined below, runs once per format, and the test name
// carries "Sealed" or "Compatible".
INSTANTIATE_TEST_SUITE_P(Formats, Journal, ::testing::Values(Format::Compatible, Format::Sealed),
                         [](const auto& info) {
                             return std::string(info.param == Format::Sealed ? "Sealed" : "Compatible");
                         });

TEST_P(Journal, EachStepCarriesTheItemsGenerationAndAnOlderOneIsNotCurrent)
{
    // The first write of an operation starts a new generation on the item, and the write that
    // follows keeps it.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::Copy).ok());
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::RemoveSource).ok());
    EXPECT_EQ(item.generation, 1) << "a step's first record begins a generation, the next ones keep it";
    auto first = entries();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].generation, 1);
    EXPECT_TRUE(JobJournal::isCurrent(first[0], item));

    // Switching to Unhide starts generation 2, so an entry read at generation 1 is no longer
    // current.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Unhide, Phase::Restore).ok());
    EXPECT_EQ(item.generation, 2);
    EXPECT_FALSE(JobJournal::isCurrent(first[0], item)) << "a record of the step before";

    // A record from before generations were kept counts only for an item
    // that began no step since.
    JobJournal::Entry unnumbered = first[0];
    // A generation of -1 stands for a record with no generation; it matches only an item that has
    // never started a step, like a default FileModel.
    unnumbered.generation = -1;
    EXPECT_FALSE(JobJournal::isCurrent(unnumbered, item));
    FileModel fresh;
    EXPECT_TRUE(JobJournal::isCurrent(unnumbered, fresh));
}

// A hide's records name the store it writes; an unhide's the store the list
// names, which it reads.
TEST_P(Journal, EachStepNamesTheStoreItWorksOn)
{
    // Two well-formed 32-digit hex identities: storeId as the list names it, newStoreId as the
    // store a hide writes.
    const QString listed = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString writing = QStringLiteral("fedcba9876543210fedcba9876543210");
    item.storeId.set(listed);
    item.newStoreId.set(writing);
    // A hide records newStoreId, the store it writes; the unhide below records storeId, the store
    // the list names.
    ASSERT_TRUE(JobJournal::write(root, item, Op::Hide, Phase::Copy).ok());
    auto found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].storeId, writing);

    ASSERT_TRUE(JobJournal::write(root, item, Op::Unhide, Phase::Restore).ok());
    found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].storeId, listed);

    // A malformed identity is not taken: the list's decides.
    item.storeId.set(QStringLiteral("not an identity"));
    ASSERT_TRUE(JobJournal::write(root, item, Op::Unhide, Phase::RemoveStore).ok());
    found = entries();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].phase, Phase::RemoveStore);
    EXPECT_EQ(found[0].storeId, QString());
}

TEST_P(Journal, RecordsAreNeverWrittenOrReadThroughALink)
{
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // .ombrel-jobs is made a symbolic link to a folder outside the vault.
    ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/.ombrel-jobs")));
    auto written = JobJournal::write(root, item, Op::Hide, Phase::Copy);
    // The write is refused with BadPlace, and nothing at all reaches the link's target.
    EXPECT_EQ(written.errorCode(), Error::Code::BadPlace);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());

    // A readable plain record planted through the link is still not read; the refusal comes back
    // as one problem that names the jobs folder.
    TestFiles::write(elsewhere + QStringLiteral("/1-1-1.json"),
                     R"({"operation":"hide","phase":"copy","path":"/x","name":"x","encryptedPath":"1-1/2","groupName":"system"})");
    QStringList problems;
    EXPECT_TRUE(entries(&problems).isEmpty());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral(".ombrel-jobs")));
}
