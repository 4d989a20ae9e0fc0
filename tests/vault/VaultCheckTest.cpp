// A check of the whole vault reads what it keeps beside the item stores:
// lists and their previous generations, notes and their attachments,
// thumbnails. In a sealed vault, where every one of them can be checked.

#include "engine/HidingEngine.h"
#include "format/VaultKeys.h"
#include "model/ItemQuery.h"
#include "notes/SecureNotes.h"
#include "vault/JobsFixture.h"
#include "vault/VaultCheck.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// Damages a file in place without changing its size by XOR-ing its middle byte with 0x20; for a
// 1000-byte file, byte 500 changes. The assertion stops on an empty or unreadable file before
// anything is written.
void flipByte(const QString& path)
{
    QByteArray bytes = TestFiles::read(path);
    ASSERT_FALSE(bytes.isEmpty()) << path.toStdString();
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    TestFiles::write(path, bytes);
}

// Sealed vault holding exactly one picture with its thumbnail and one note with one attachment,
// which gives the counts of one that the tests expect.
class SealedVaultCheck : public Jobs
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        ASSERT_TRUE(QDir().mkpath(root));
        // The keys are created under the master password before any item is added, so the picture,
        // note and attachment are all written sealed.
        ASSERT_TRUE(VaultKeys::create(root, QStringLiteral("master")).ok());
        reopen();

        // A picture (with a thumbnail of its own) and a note with an attachment.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        ASSERT_TRUE(picture.save(home(QStringLiteral("photo.png"))));
        const auto added = add({home(QStringLiteral("photo.png"))});
        ASSERT_EQ(added.size(), 1);
        photo = added[0];
        auto made = SecureNotes::addNoteAction(*lists, 1);
        ASSERT_TRUE(made.ok()) << made.error().toStdString();
        note = made.value();
        QTextDocument text;
        text.setPlainText(QStringLiteral("The code is 1234."));
        ASSERT_TRUE(SecureNotes::saveNote(*note, text).ok());
        // Source and destination are both the note's own package, and the attachment is sealed
        // with the vault's key.
        ASSERT_TRUE(SecureNotes::writeAttachments(note->path, note->path, {{QStringLiteral("plan.bin"), noise(300, 8)}},
                                                  VaultKeys::keyFor(root).get())
                        .ok());
    }

    // The jobs are destroyed before the keys are forgotten, so the next test starts with no key
    // held.
    void TearDown() override
    {
        jobs.reset();
        VaultKeys::forgetAll();
    }

    // Stored attachments are named by 32 lowercase hex characters. This returns the single match,
    // or an empty string when there are none or several.
    QString attachmentFile() const
    {
        const QStringList files =
            QDir(note->path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name).filter(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")));
        return files.size() == 1 ? note->path + QLatin1Char('/') + files[0] : QString();
    }

    FileModelPtr photo;
    FileModelPtr note;
};

} // namespace

// A clean check with its counts comes first. Then each of five files is damaged on its own and
// must give exactly one Damaged problem naming the expected path. The file is restored before the
// next case so that problems never add up.
TEST_F(SealedVaultCheck, EachListNoteAttachmentAndThumbnailIsReadAndADamagedOneIsNamed)
{
    const QString systemList = root + QStringLiteral("/GroupDirlist.plist");
    ASSERT_TRUE(QFile::exists(systemList + QStringLiteral(".previous")));
    const VaultCheck::Report sound = VaultCheck::checkAll(*lists);
    EXPECT_EQ(sound.problems, QList<Error>());
    EXPECT_GE(sound.lists, 3) << "both lists, and the previous generation of this computer's";
    EXPECT_EQ(sound.notes, 1);
    EXPECT_EQ(sound.attachments, 1);
    EXPECT_EQ(sound.thumbnails, 1);

    const QString thumbnail = ItemQuery::thumbnailPath(*photo);
    ASSERT_TRUE(QFile::exists(thumbnail));
    ASSERT_FALSE(attachmentFile().isEmpty());
    const struct
    {
        const char* what;
        QString file;
        // The note's text and attachment are reported under the note's package path, not under
        // their own file.
        QString named; // what the problem names
    } cases[] = {
        {"the note's text", note->path + QStringLiteral("/TXT.rtf"), note->path},
        {"the note's attachment", attachmentFile(), note->path},
        {"the thumbnail", thumbnail, thumbnail},
        {"the list's previous generation", systemList + QStringLiteral(".previous"), systemList + QStringLiteral(".previous")},
        {"the notes list", root + QStringLiteral("/GroupNoteslist.plist"), root + QStringLiteral("/GroupNoteslist.plist")},
    };
    for (const auto& c : cases) {
        const QByteArray kept = TestFiles::read(c.file);
        flipByte(c.file);
        const VaultCheck::Report report = VaultCheck::checkAll(*lists);
        // The message lists every problem found, to show what went wrong when the count is not
        // one.
        ASSERT_EQ(report.problems.size(), 1) << c.what << ": "
                                             << Error::messages(report.problems).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(report.problems[0].kind(), Error::Kind::Damaged) << c.what;
        EXPECT_TRUE(report.problems[0].message().contains(c.named))
            << c.what << ": " << report.problems[0].message().toStdString();
        TestFiles::write(c.file, kept);
    }
    // A final clean check proves that every restore put the file back whole.
    EXPECT_EQ(VaultCheck::checkAll(*lists).problems, QList<Error>());
}

// The window's verify of one item reads its thumbnail too: told, without
// the item being taken for damaged (a thumbnail holds nothing of it).
TEST_F(SealedVaultCheck, AnItemsVerifyTellsOfItsDamagedThumbnail)
{
    flipByte(ItemQuery::thumbnailPath(*photo));
    // An empty optional means itemVerified never fired, which is different from firing with no
    // problems.
    std::optional<QList<Error>> problems;
    QObject::connect(jobs.get(), &ItemJobs::itemVerified, jobs.get(),
                     [&problems](const FileModelPtr&, const QList<Error>& told) { problems = told; });
    jobs->verifyItem(photo);
    // The verify runs as a job, so the signal arrives only after the jobs finish.
    waitForJobs(*jobs);
    ASSERT_TRUE(problems);
    ASSERT_EQ(problems->size(), 1) << Error::messages(*problems).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(problems->at(0).path, ItemQuery::thumbnailPath(*photo));
    // The damaged thumbnail is reported, but the item is not marked damaged, and the engine's own
    // verify of it still succeeds.
    EXPECT_TRUE(photo->damage.isEmpty());
    EXPECT_TRUE(jobs->engine().verifyItem(*photo).ok());
}
