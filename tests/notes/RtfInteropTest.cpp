/*
 * Checks RtfCodec against LibreOffice in both directions, and skips when no soffice executable is
 * on the path. convert runs one headless conversion into a converted folder under the test root,
 * using a profile that is also under that root. One test writes RTF with RtfCodec and checks the
 * HTML that LibreOffice makes from it. The other has LibreOffice turn HTML into RTF, then reads
 * that with RtfCodec and checks the text, alignment and bold/italic.
 */
#include "notes/RtfCodec.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

// Both directions with LibreOffice, when it is installed (it is not a build
// dependency: these tests skip without it).

namespace {

// Callers have already found soffice. The tests then read the result by the input's base name with
// the new extension, from the converted folder. The -env:UserInstallation argument keeps the
// LibreOffice profile inside the test root.
bool convert(const TestEnvironment& env, const QString& input, const QString& format)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QProcess process;
    process.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + env.root() + QStringLiteral("/lo-profile"),
                            QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                            QStringLiteral("--outdir"), env.root() + QStringLiteral("/converted"), input});
    // Fails if the process runs past 180000 ms (three minutes) or exits with a non-zero code.
    return process.waitForFinished(180000) && process.exitCode() == 0;
}

} // namespace

TEST(RtfInterop, LibreOfficeReadsWhatOmbrelWrites)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TestEnvironment env;
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    cursor.insertText(QStringLiteral("Heavy"), bold);
    cursor.insertText(QStringLiteral(" and "), QTextCharFormat());
    cursor.insertText(QStringLiteral("slanted café"), italic);
    const QString rtf = env.root() + QStringLiteral("/note.rtf");
    TestFiles::write(rtf, RtfCodec::write(document));
    ASSERT_TRUE(convert(env, rtf, QStringLiteral("html")));
    const QString html = QString::fromUtf8(TestFiles::read(env.root() + QStringLiteral("/converted/note.html")));
    // DotMatchesEverythingOption lets a pattern span the line breaks in LibreOffice's HTML.
    auto has = [&html](const char* pattern) {
        return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::DotMatchesEverythingOption)
            .match(html)
            .hasMatch();
    };
    EXPECT_TRUE(has("<b>\\s*Heavy\\s*</b>")) << html.toStdString();
    // [^/] cannot cross a closing tag, so "slanted café" must sit inside the italic element.
    EXPECT_TRUE(has("<i>[^/]*slanted\\s+café")) << html.toStdString();
    // A loose check, since it only looks for the word in any form.
    EXPECT_TRUE(html.contains(QStringLiteral("center"), Qt::CaseInsensitive)) << html.toStdString();
}

TEST(RtfInterop, OmbrelReadsWhatLibreOfficeWrites)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TestEnvironment env;
    const QString html = env.root() + QStringLiteral("/source.html");
    TestFiles::write(html, "<html><body><p align=\"center\"><b>Bold</b> and <i>italic</i> ünïcode €</p>"
                           "<p align=\"right\">right side</p></body></html>");
    // The part after the colon names the RTF export filter.
    ASSERT_TRUE(convert(env, html, QStringLiteral("rtf:Rich Text Format")));
    QTextDocument document;
    RtfCodec::read(TestFiles::read(env.root() + QStringLiteral("/converted/source.rtf")), document);
    QStringList texts;
    QTextBlock centred;
    QTextBlock right;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Blank blocks are ignored, so the checks only find the two written paragraphs by their
        // words.
        if (block.text().trimmed().isEmpty())
            continue;
        texts.append(block.text());
        if (block.text().contains(QStringLiteral("Bold")))
            centred = block;
        if (block.text().contains(QStringLiteral("right side")))
            right = block;
    }
    ASSERT_TRUE(centred.isValid()) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(right.isValid());
    EXPECT_EQ(centred.text(), QStringLiteral("Bold and italic ünïcode €"));
    EXPECT_EQ(centred.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(right.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    bool sawBold = false, sawItalic = false;
    // Fragments are matched by the words they contain, since a fragment may hold more text than
    // the one word.
    for (auto it = centred.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (it.fragment().text().contains(QStringLiteral("Bold")))
            sawBold = format.fontWeight() >= QFont::Bold;
        if (it.fragment().text().contains(QStringLiteral("italic")))
            sawItalic = format.fontItalic();
    }
    EXPECT_TRUE(sawBold);
    EXPECT_TRUE(sawItalic);
}
