/*
 * Checks the pictures and the help page built into the program. One parameterised test per
 * kPictures entry loads the picture through Resources::imageWithfileName and checks its pixel
 * size, that it is visibly drawn and, where marked, that it is opaque. Further tests load the
 * language icon named by each language table and the application icon, and walk the help page's
 * links. isDrawn holds the rule for "drawn" that these checks share.
 */
#include "app/Localization.h"
#include "app/Resources.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// pixels is the exact image size expected; opaque marks a picture that must load without an alpha
// channel.
struct Picture
{
    const char* name;
    QSize pixels;
    bool opaque = false;
};

// GoogleTest calls this to name a parameter in failure messages, which then show the picture's
// file name instead of the struct's bytes.
void PrintTo(const Picture& picture, std::ostream* os)
{
    *os << picture.name;
}

// Every picture the program asks for by name, with the size it is drawn for
// ("@2x" and "_x2" files at twice their size in points).
const Picture kPictures[] = {
    {"titleBar/btn_close_normal@2x.png", {40, 40}},
    {"titleBar/btn_close_hover@2x.png", {40, 40}},
    {"titleBar/btn_min_normal@2x.png", {40, 40}},
    {"titleBar/btn_min_hover@2x.png", {40, 40}},
    {"titleBar/btn_zoom_normal@2x.png", {40, 40}},
    {"titleBar/btn_zoom_pressed@2x.png", {40, 40}},
    {"LanguageIcon/language.png", {20, 20}},
    {"About/ActivityCancel.png", {18, 18}},
    {"About/AddGroupButtonCollapsed.png", {16, 16}},
    {"About/AddGroupForUP.png", {20, 20}},
    {"About/addFileBtn.png", {20, 20}},
    {"About/daosanjiao.png", {10, 10}},
    {"About/DropArrow@2x.png", {96, 96}},
    {"About/DropDownMenuIcon.png", {12, 12}},
    {"About/LocalVaultIcon@2x.png", {32, 32}},
    {"About/LockButtonIcon.png", {14, 14}},
    {"About/loginLock.png", {128, 128}},
    {"About/loginOk.png", {28, 28}},
    {"About/NotesPlaceholder@2x.png", {200, 200}},
    {"About/openPath.png", {18, 18}},
    {"About/PasswordHintIconMenu@2x.png", {56, 56}, true},
    {"About/PrefGeneral@2x.png", {64, 64}},
    {"About/PrefsIconAdvanced@2x.png", {64, 64}},
    {"About/PrefsIconPassword@2x.png", {64, 64}},
    {"About/PrefsIconShortcuts@2x.png", {64, 64}},
    {"About/searchBarIcon.png", {14, 14}},
    {"About/SecureNotesIcon@2x.png", {32, 32}},
    {"About/visableoff.png", {20, 20}},
    {"About/visableon.png", {20, 20}},
    {"img/step_1_x2.png", {600, 450}},
    {"img/step_2_x2.png", {600, 450}},
    {"img/step_3_x2.png", {600, 450}},
    {"img/step_4_x2.png", {600, 450}},
    {"img/step_5_x2.png", {600, 450}},
};

// Something is drawn: a fair share of the pixels can be seen, in more than one colour.
::testing::AssertionResult isDrawn(const QImage& image)
{
    // Converting to ARGB32 lets each scan line be read as QRgb values, whatever format the file
    // was stored in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype visible = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // A pixel counts as seen at alpha 32 or more. Its full ARGB value goes into the set,
            // so two pixels that differ only in alpha count as two colours.
            if (qAlpha(line[x]) >= 32) {
                ++visible;
                colours.insert(line[x]);
            }
        }
    }
    // The product is taken in qsizetype so it cannot overflow int. At least one pixel in 20 must
    // be seen: a 40 by 40 button has 1600 pixels, so 80 visible pixels pass and 79 fail.
    const qsizetype all = qsizetype(argb.width()) * argb.height();
    if (visible * 20 < all)
        return ::testing::AssertionFailure() << visible << " of " << all << " pixels can be seen";
    if (colours.size() < 2)
        return ::testing::AssertionFailure() << "one colour only";
    return ::testing::AssertionSuccess();
}

class Images : public ::testing::TestWithParam<Picture>
{
};

} // namespace

TEST_P(Images, EveryNamedPictureIsThereInItsSizeAndDrawn)
{
    const Picture& picture = GetParam();
    const QImage image = Resources::imageWithfileName(QString::fromLatin1(picture.name));
    ASSERT_FALSE(image.isNull()) << picture.name;
    EXPECT_EQ(image.size(), picture.pixels) << picture.name;
    EXPECT_TRUE(isDrawn(image)) << picture.name;
    // Only pictures marked opaque are held to having no alpha channel; the others may or may not
    // have one.
    if (picture.opaque) {
        EXPECT_FALSE(image.hasAlphaChannel()) << picture.name << " is drawn as an opaque RGB picture";
    }
}

INSTANTIATE_TEST_SUITE_P(Bundle, Images, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                             QString name = QString::fromLatin1(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });

TEST(Images, TheLanguageIconOfEveryTableIsThere)
{
    // Value 2 is left out, since it gives the same folder as 0. The language is reset to 0
    // afterwards because Localization is one shared instance.
    for (int language : {0, 1, 3, 4, 5, 6, 7, 8}) {
        Localization::instance().setLanguage(language);
        // The table's "languageIcon" value is the file name under LanguageIcon/, so each table
        // names its own icon.
        const QString name = QStringLiteral("LanguageIcon/") + localizedStringForKey(QStringLiteral("languageIcon"));
        EXPECT_FALSE(Resources::imageWithfileName(name).isNull()) << language << " " << name.toStdString();
    }
    Localization::instance().setLanguage(0);
}

TEST(Images, TheApplicationIconIsBuiltIn)
{
    const QImage icon(QStringLiteral(":/icons/ombrel.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_TRUE(isDrawn(icon));
}

TEST(Help, ThePageLoadsAndLinksNothingOutsideItself)
{
    QFile file(QStringLiteral(":/help/index.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    // The title check confirms that the built-in help page, and not some other file, was read.
    ASSERT_TRUE(page.contains(QStringLiteral("<title>Ombrel Help</title>")));

    QSet<QString> ids;
    for (const QRegularExpressionMatch& match :
         QRegularExpression(QStringLiteral(R"re(\bid="([^"]+)")re")).globalMatch(page))
        ids.insert(match.captured(1));

    const QUrl base(QStringLiteral("qrc:/help/index.html"));
    int links = 0;
    int pictures = 0;
    for (const QRegularExpressionMatch& match :
         QRegularExpression(QStringLiteral(R"re(\b(href|src)\s*=\s*["']([^"']*)["'])re")).globalMatch(page)) {
        const QString link = match.captured(2);
        SCOPED_TRACE(link.toStdString());
        ++links;
        if (link.startsWith(QLatin1Char('#'))) {
            EXPECT_TRUE(ids.contains(link.mid(1))) << "no such section";
            continue;
        }
        const QUrl url(link);
        EXPECT_TRUE(url.isRelative() && url.host().isEmpty()) << "points outside the guide";
        // Absolute paths and ".." are refused outright, and the link resolved against the page's
        // address must still lie in ":/help/". For example, "img/step_1_x2.png" becomes
        // ":/help/img/step_1_x2.png".
        EXPECT_FALSE(link.startsWith(QLatin1Char('/')) || link.contains(QStringLiteral(".."))) << "leaves its folder";
        const QString path = QLatin1Char(':') + base.resolved(url).path();
        EXPECT_TRUE(path.startsWith(QStringLiteral(":/help/")));
        EXPECT_TRUE(QFile::exists(path)) << "missing beside the page: " << path.toStdString();
        // Only src links count as pictures, and each must load as an image. Both counters must be
        // above zero, so a page whose links went unmatched cannot pass.
        if (match.captured(1) == QLatin1String("src")) {
            ++pictures;
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
        }
    }
    EXPECT_GT(links, 0);
    EXPECT_GT(pictures, 0);
    // Nothing fetched from elsewhere by the style sheet either.
    EXPECT_FALSE(page.contains(QStringLiteral("@import")));
    // These searches cover the whole page text, not just the links: no CSS url() and no absolute
    // web or ftp address may appear anywhere.
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral(R"(url\s*\()"))));
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("(https?|ftp)://"))));
}
