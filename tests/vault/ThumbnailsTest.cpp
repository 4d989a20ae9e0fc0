#include "app/AppDelegate.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "support/TestEnvironment.h"
#include "vault/ItemJobs.h"
#include "vault/Thumbnails.h"
#include "cli/WaitForJobs.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

TEST(Thumbnails, TheLongerSideBecomes200AndTheProportionsStay)
{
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
        EXPECT_EQ(thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2), QColor(Qt::darkCyan))
            << "the picture fills the whole thumbnail";
    }
    EXPECT_TRUE(Thumbnails::scaledToFit(QImage()).isNull());
}

namespace {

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
        jobs->setIconSource([this](const QString& path) {
            asked.append(path);
            QImage icon(32, 32, QImage::Format_ARGB32);
            icon.fill(iconColour);
            return icon;
        });
    }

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
    EXPECT_EQ(written.size(), QSize(200, 200));
    EXPECT_EQ(written.pixelColor(100, 100), QColor(Qt::red));
    EXPECT_EQ(asked, QStringList{home(QStringLiteral("a.pdf"))});

    // A second pdf keeps the icon that is there.
    iconColour = Qt::blue;
    TestFiles::write(home(QStringLiteral("b.pdf")), "pdf");
    const FileModelPtr second = add(home(QStringLiteral("b.pdf")));
    ASSERT_TRUE(second);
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
        EXPECT_FALSE(QFileInfo::exists(ItemQuery::thumbnailPath(*item))) << name.toStdString();
    }
    EXPECT_TRUE(asked.isEmpty());
}
