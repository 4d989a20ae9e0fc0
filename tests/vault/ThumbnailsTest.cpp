/*
 * Tests thumbnails at three levels: scaling, thumbnails written when items are added, and the
 * fixed-size frames a sealed vault stores. Thumbnails::scaledToFit makes the longer side 200 and
 * keeps the proportions, growing small pictures as well as shrinking large ones. Adding items
 * through ItemJobs writes a picture's own thumbnail, writes one shared icon per file extension
 * taken from the icon source, and writes nothing for folders or names without an extension. In a
 * sealed vault, ItemQuery::thumbnailContent packs the picture into a frame of exactly
 * kThumbnailFrameSize bytes before VaultKeys encodes it, so every thumbnail file has the same
 * size. thumbnailPicture still reads older TIFF content and reports any malformed frame as
 * Damaged.
 */
#include "app/AppDelegate.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/Thumbnails.h"
#include "cli/WaitForJobs.h"
#include "format/VaultKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

TEST(Thumbnails, TheLongerSideBecomes200AndTheProportionsStay)
{
    // The cases cover both directions of scaling. 40×30 grows by 5 to 200×150. 3000×2 shrinks to
    // 200 × 2/15 ≈ 0.13, yet keeps a height of 1. 1×1 becomes 200×200.
    const struct
    {
        QSize picture;
        QSize thumbnail;
    } cases[] = {
        {{400, 100}, {200, 50}}, {{100, 400}, {50, 200}}, {{40, 30}, {200, 150}},
        {{200, 200}, {200, 200}}, {{3000, 2}, {200, 1}}, {{1, 1}, {200, 200}},
    };
    for (const auto& c : cases) {
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QImage thumbnail = Thumbnails::scaledToFit(picture);
        EXPECT_EQ(thumbnail.size(), c.thumbnail) << c.picture.width() << "x" << c.picture.height();
        // The centre pixel keeping the fill colour shows the picture covers the thumbnail rather
        // than sitting inside a border.
        EXPECT_EQ(thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2), QColor(Qt::darkCyan))
            << "the picture fills the whole thumbnail";
    }
    // A null picture gives a null thumbnail rather than an error.
    EXPECT_TRUE(Thumbnails::scaledToFit(QImage()).isNull());
}

namespace {

// The fixture replaces the icon source with a stub. The stub records every path it is asked about
// and returns a 32×32 icon in iconColour, so the tests can tell whether an icon was asked for and
// which one was written.
class AddedThumbnails : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
        // iconColour is read each time the stub is called, so changing it in a test affects only
        // the icons asked for afterwards.
        jobs->setIconSource([this](const QString& path) {
            asked.append(path);
            QImage icon(32, 32, QImage::Format_ARGB32);
            icon.fill(iconColour);
            return icon;
        });
    }

    // add waits for the jobs, so the thumbnail is already written on return. It returns the first
    // added item, or nullptr if the add failed or added nothing.
    FileModelPtr add(const QString& path)
    {
        auto added = jobs->AddFileActionForPaths({path});
        EXPECT_TRUE(added.ok()) << (added.ok() ? std::string() : added.error().toStdString());
        waitForJobs(*jobs);
        return added.ok() && !added.value().isEmpty() ? added.value().first() : nullptr;
    }

    QString home(const QString& name) const { return env.home() + QLatin1Char('/') + name; }

    TestEnvironment env;
    AppDelegate app;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
    QStringList asked;
    QColor iconColour = Qt::red;
};

} // namespace

TEST_F(AddedThumbnails, APictureGetsItsOwnInItsProportions)
{
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(home(QStringLiteral("banner.png"))));
    const FileModelPtr item = add(home(QStringLiteral("banner.png")));
    ASSERT_TRUE(item);
    // 400×100 fits to 200×50, and (100, 25) is its centre pixel.
    const QImage thumbnail(ItemQuery::thumbnailPath(*item));
    EXPECT_EQ(thumbnail.size(), QSize(200, 50));
    EXPECT_EQ(thumbnail.pixelColor(100, 25), QColor(Qt::darkGreen));
    EXPECT_TRUE(asked.isEmpty()) << "a picture needs no icon";
}

TEST_F(AddedThumbnails, OtherFilesShareTheIconOfTheirKindWrittenOnce)
{
    TestFiles::write(home(QStringLiteral("a.pdf")), "pdf");
    const FileModelPtr first = add(home(QStringLiteral("a.pdf")));
    ASSERT_TRUE(first);
    const QString shared = ItemQuery::thumbnailPath(*first);
    const QImage written(shared);
    ASSERT_FALSE(written.isNull()) << "a pdf gets its kind's icon";
    // The 32×32 red icon is written at 200×200, like any other thumbnail.
    EXPECT_EQ(written.size(), QSize(200, 200));
    EXPECT_EQ(written.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(asked, QStringList{home(QStringLiteral("a.pdf"))});

    // A second pdf keeps the icon that is there.
    iconColour = Qt::blue;
    TestFiles::write(home(QStringLiteral("b.pdf")), "pdf");
    const FileModelPtr second = add(home(QStringLiteral("b.pdf")));
    ASSERT_TRUE(second);
    // The second pdf gets the same path, and its pixel is still red although the stub now paints
    // blue: the icon already written is kept rather than written again.
    EXPECT_EQ(ItemQuery::thumbnailPath(*second), shared);
    EXPECT_EQ(QImage(shared).pixelColor(100, 100), QColor(Qt::red));
}

TEST_F(AddedThumbnails, NothingIsSharedBetweenKindsWithoutAnExtension)
{
    TestFiles::write(home(QStringLiteral("Folder/inside.txt")), "text");
    TestFiles::write(home(QStringLiteral("README")), "text");
    for (const QString& name : {QStringLiteral("Folder"), QStringLiteral("README")}) {
        const FileModelPtr item = add(home(name));
        ASSERT_TRUE(item) << name.toStdString();
        // Neither a folder nor a name without an extension gets a thumbnail file, and neither asks
        // for an icon.
        EXPECT_FALSE(QFileInfo::exists(ItemQuery::thumbnailPath(*item))) << name.toStdString();
    }
    EXPECT_TRUE(asked.isEmpty());
}

namespace {

// Pictures that give very different encodings: flat, long and thin,
// smooth, and noise (which no encoding shrinks) with and without alpha.
QImage noisePicture(QSize size, bool alpha, quint32 seed)
{
    // The seeded generator makes the same picture on every run. Without alpha, OR-ing in
    // 0xFF000000 sets the alpha byte of each QRgb, making every pixel opaque.
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = alpha ? random.generate() : (random.generate() | 0xFF000000u);
    }
    return image;
}

QImage flatPicture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage smoothPicture(QSize size)
{
    // Each channel wraps every 256 pixels, giving gradients that compress well but are not flat.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

} // namespace

TEST(ThumbnailFrames, EverySealedThumbnailIsTheSameSizeAndShowsItsPicture)
{
    const struct
    {
        const char* what;
        QImage picture;
        // exact marks pictures expected to come back pixel for pixel; the others may be shrunk to
        // fit the frame.
        bool exact; // small enough to be kept without loss
    } cases[] = {
        {"flat, wide", flatPicture({200, 1}, Qt::darkGreen), true},
        {"flat, tall", flatPicture({1, 200}, Qt::darkGreen), true},
        {"flat, square", flatPicture({200, 200}, Qt::blue), true},
        {"smooth", smoothPicture({200, 150}), false},
        {"noise", noisePicture({200, 200}, false, 1), false},
        {"noise with alpha", noisePicture({200, 200}, true, 2), false},
        {"noise, thin", noisePicture({200, 3}, true, 3), true},
    };
    for (const auto& c : cases) {
        const QImage thumbnail = Thumbnails::scaledToFit(c.picture);
        auto content = ItemQuery::thumbnailContent(thumbnail, true);
        ASSERT_TRUE(content.ok()) << c.what << ": " << content.error().toStdString();
        // Every framed content is exactly kThumbnailFrameSize bytes, whatever picture it holds.
        EXPECT_EQ(content.value().size(), ItemQuery::kThumbnailFrameSize) << c.what;
        auto back = ItemQuery::thumbnailPicture(content.value());
        ASSERT_TRUE(back.ok()) << c.what << ": " << back.error().toStdString();
        const QSize size = back.value().size();
        // Made smaller only to fit, keeping the proportions but for the few
        // pixels each side loses to rounding.
        EXPECT_LE(size.width(), thumbnail.width()) << c.what;
        // This compares proportions by cross-multiplying, which avoids division. For a 200×150
        // thumbnail read back as 100×74, |100·150 − 74·200| = 200, within 4 × 200 = 800.
        EXPECT_LE(std::abs(size.width() * thumbnail.height() - size.height() * thumbnail.width()),
                  4 * std::max(thumbnail.width(), thumbnail.height()))
            << c.what << ": " << size.width() << "x" << size.height();
        if (c.exact) {
            EXPECT_EQ(size, thumbnail.size()) << c.what;
            // Both sides are converted to ARGB32, so a different pixel format after decoding does
            // not count as a difference.
            EXPECT_EQ(back.value().convertToFormat(QImage::Format_ARGB32), thumbnail.convertToFormat(QImage::Format_ARGB32))
                << c.what;
        }
    }
}

TEST(ThumbnailFrames, OldThumbnailsReadAndABrokenFrameIsDamaged)
{
    const QImage picture = smoothPicture({200, 50});
    // A compatible vault's thumbnail, and a sealed one from before frames: a TIFF.
    auto tiff = ItemQuery::thumbnailContent(picture, false);
    ASSERT_TRUE(tiff.ok());
    // "II" and "MM" are the two byte-order marks a TIFF file starts with.
    EXPECT_TRUE(tiff.value().startsWith("II") || tiff.value().startsWith("MM"));
    auto old = ItemQuery::thumbnailPicture(tiff.value());
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    EXPECT_EQ(old.value().convertToFormat(QImage::Format_ARGB32), picture.convertToFormat(QImage::Format_ARGB32));

    auto framed = ItemQuery::thumbnailContent(picture, true);
    ASSERT_TRUE(framed.ok());
    // Each copy of the frame gets its first four bytes replaced by a big-endian length, leaving
    // the rest of the frame intact.
    auto withLength = [&framed](quint32 length) {
        QByteArray frame = framed.value();
        qToBigEndian(length, frame.data());
        return frame;
    };
    const struct
    {
        const char* what;
        QByteArray plain;
    } damaged[] = {
        {"a length beyond the frame", withLength(quint32(ItemQuery::kThumbnailFrameSize))},
        {"a length far beyond the frame", withLength(0x00FFFFFFu)},
        {"a length of nothing", withLength(0)},
        {"a frame cut short", framed.value().left(ItemQuery::kThumbnailFrameSize - 1)},
        {"a frame made longer", framed.value() + QByteArray(1, '\0')},
        {"zeros only", QByteArray(ItemQuery::kThumbnailFrameSize, '\0')},
        {"a picture cut short inside its frame", withLength(20)},
    };
    for (const auto& c : damaged) {
        auto read = ItemQuery::thumbnailPicture(c.plain);
        ASSERT_FALSE(read.ok()) << c.what;
        EXPECT_EQ(read.errorKind(), Error::Kind::Damaged) << c.what;
        EXPECT_FALSE(read.error().isEmpty());
    }
}

namespace {

// This fixture builds a sealed vault: keys are created in the vault root with the master password
// before the lists and jobs are built.
class SealedThumbnails : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = setUpVault(env, app);
        app.setMasterPassword(QStringLiteral("master"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(VaultKeys::create(root, QStringLiteral("master")).ok());
        lists = std::make_unique<GroupLists>(app);
        ASSERT_EQ(lists->setUp(), QList<Error>());
        jobs = std::make_unique<ItemJobs>(app, *lists);
    }
    // jobs is reset before lists, the reverse of the order they were built in. forgetAll clears
    // the keys, so the next test starts without them.
    void TearDown() override
    {
        jobs.reset();
        lists.reset();
        VaultKeys::forgetAll();
    }

    // The picture is saved into home under name, then added and waited for like any other file.
    FileModelPtr add(const QString& name, const QImage& picture)
    {
        const QString path = env.home() + QLatin1Char('/') + name;
        EXPECT_TRUE(picture.save(path));
        auto added = jobs->AddFileActionForPaths({path});
        EXPECT_TRUE(added.ok()) << (added.ok() ? std::string() : added.error().toStdString());
        waitForJobs(*jobs);
        return added.ok() && !added.value().isEmpty() ? added.value().first() : nullptr;
    }

    TestEnvironment env;
    AppDelegate app;
    QString root;
    std::unique_ptr<GroupLists> lists;
    std::unique_ptr<ItemJobs> jobs;
};

} // namespace

TEST_F(SealedThumbnails, PicturesOfEveryShapeLeaveThumbnailFilesOfOneSize)
{
    const struct
    {
        QString name;
        QImage picture;
        QSize shown;
    } pictures[] = {
        {QStringLiteral("banner.png"), flatPicture({400, 100}, Qt::darkGreen), {200, 50}},
        {QStringLiteral("tower.png"), smoothPicture({100, 400}), {50, 200}},
        {QStringLiteral("square.png"), flatPicture({30, 30}, Qt::red), {200, 200}},
        {QStringLiteral("grain.png"), noisePicture({300, 300}, true, 4), {}},
    };
    QSet<qint64> sizes;
    for (const auto& p : pictures) {
        const FileModelPtr item = add(p.name, p.picture);
        ASSERT_TRUE(item) << p.name.toStdString();
        const QString file = ItemQuery::thumbnailPath(*item);
        ASSERT_TRUE(QFileInfo::exists(file)) << p.name.toStdString();
        sizes.insert(QFileInfo(file).size());
        // A sealed thumbnail file holds no picture QImage can read directly; only readThumbnail,
        // which decodes it, shows it.
        EXPECT_TRUE(QImage(file).isNull()) << "sealed: no picture in the clear";
        const QImage shown = ItemQuery::readThumbnail(file);
        ASSERT_FALSE(shown.isNull()) << p.name.toStdString();
        // A default QSize is invalid, so the size check is skipped for cases without an expected
        // size.
        if (p.shown.isValid()) {
            EXPECT_EQ(shown.size(), p.shown) << p.name.toStdString();
        }
    }
    // All four thumbnail files have one size, whatever the pictures' shapes or content.
    EXPECT_EQ(sizes.size(), 1) << "the stored size tells nothing of the picture";
}

TEST_F(SealedThumbnails, AnUnframedThumbnailFromBeforeStillShowsAndABrokenFrameShowsNothing)
{
    const FileModelPtr item = add(QStringLiteral("banner.png"), flatPicture({400, 100}, Qt::darkGreen));
    ASSERT_TRUE(item);
    const QString file = ItemQuery::thumbnailPath(*item);
    // The id is "thumb/" followed by the thumbnail's file name. The test seals content under this
    // id and expects readThumbnail to decode it.
    const QByteArray id = QByteArrayLiteral("thumb/") + QFileInfo(file).fileName().toUtf8();

    auto tiff = ItemQuery::thumbnailContent(flatPicture({200, 50}, Qt::darkCyan), false);
    ASSERT_TRUE(tiff.ok());
    auto sealedTiff = VaultKeys::encode(root, id, tiff.value());
    ASSERT_TRUE(sealedTiff.ok());
    // A TIFF sealed without a frame stands for a thumbnail written before frames existed; it must
    // still show at its 200×50 size.
    TestFiles::write(file, sealedTiff.value());
    const QImage old = ItemQuery::readThumbnail(file);
    ASSERT_EQ(old.size(), QSize(200, 50));
    EXPECT_EQ(old.pixelColor(100, 25), QColor(Qt::darkCyan));

    QByteArray frame(ItemQuery::kThumbnailFrameSize, '\0');
    // The length field equals the whole frame size, leaving no room for the length field itself,
    // so readThumbnail gives a null picture instead of an error.
    qToBigEndian(quint32(ItemQuery::kThumbnailFrameSize), frame.data());
    auto sealedFrame = VaultKeys::encode(root, id, frame);
    ASSERT_TRUE(sealedFrame.ok());
    TestFiles::write(file, sealedFrame.value());
    EXPECT_TRUE(ItemQuery::readThumbnail(file).isNull());
}
