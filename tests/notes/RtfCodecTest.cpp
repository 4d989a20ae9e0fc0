/*
 * Tests RtfCodec in both directions against QTextDocument contents. Two hand-written RTF samples
 * in the manner of a desktop text editor and of a word processor are read, then a table of damaged
 * inputs, then a document is written and read back. The helpers flatten a document into paragraph
 * strings and a block into runs with bold, italic and underline flags, so each expectation
 * compares plain values rather than whole formats. Each test builds its own documents, so no state
 * passes between tests.
 */
#include "notes/RtfCodec.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// One fragment of a block, reduced to its text and three flags; the round-trip test compares these
// field by field.
struct TextRun
{
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// A fragment is a span with one character format, so the run count shows where formatting changes.
// Bold means any weight at or above QFont::Bold, so heavier weights also count.
QList<TextRun> runsOf(const QTextBlock& block)
{
    QList<TextRun> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        runs.append({it.fragment().text(), f.fontWeight() >= QFont::Bold, f.fontItalic(), f.fontUnderline()});
    }
    return runs;
}

// Gathers each block's text in document order; an empty QTextDocument still yields one empty
// string, since it always has a block.
QStringList paragraphs(const QTextDocument& document)
{
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}

} // namespace

TEST(RtfCodec, ReadsWhatTheMacTextEditorWrites)
{
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n"
                           "\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;"
                           "\\f1\\fswiss\\fcharset0 Helvetica-Bold;}\n"
                           "{\\colortbl;\\red255\\green255\\blue255;\\red251\\green2\\blue7;}\n"
                           "{\\*\\expandedcolortbl;;\\cssrgb\\c100000\\c14913\\c0;}\n"
                           "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n"
                           "\\pard\\tx566\\tx1133\\pardirnatural\\qc\\partightenfactor0\n\n"
                           "\\f0\\fs24 \\cf0 Hello \n\\f1\\b World\\\n"
                           "\\pard\\pardirnatural\\partightenfactor0\n"
                           "\\f0\\b0 \\cf2 r\\'e9sum\\'e9 \\uc0\\u8364 \\'93q\\'94}";
    QTextDocument document;
    RtfCodec::read(rtf, document);
    // ASSERT rather than EXPECT, because the checks below index into these blocks.
    ASSERT_EQ(paragraphs(document), (QStringList{QStringLiteral("Hello World"), QStringLiteral("résumé €“q”")}));
    const QTextBlock first = document.begin();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const QList<TextRun> runs = runsOf(first);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_FALSE(runs[0].bold);
    EXPECT_TRUE(runs[1].bold);
    EXPECT_EQ(first.begin().fragment().charFormat().fontFamilies().toStringList().value(0), QStringLiteral("Helvetica"));
    EXPECT_EQ(first.begin().fragment().charFormat().fontPointSize(), 12);
    const QTextBlock second = first.next();
    EXPECT_EQ(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(second.begin().fragment().charFormat().foreground().color(), QColor(251, 2, 7));
}

TEST(RtfCodec, ReadsWhatWordProcessorsWrite)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff3\\adeflang1025\n"
        "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f3\\fswiss\\fprq2\\fcharset0 Liberation Sans{\\*\\falt Arial};}}\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\n"
        "{\\stylesheet{\\s0\\snext0\\ql\\widctlpar Normal;}}{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64}"
        "{\\info{\\creatim\\yr2026\\mo12\\dy12}}\n"
        "\\pard\\plain \\s0\\qr{\\f3\\fs28\\i Right }{\\f3\\fs28\\ul under}{\\f3\\fs28\\ulnone  plain}\\par"
        "\\pard\\plain \\s0\\qj{\\f3\\b\\cf2 Bold blue \\u8364\\'3f and \\u-3913\\'3f}\\par"
        "{\\*\\shppict{\\pict\\pngblip 89504e470d0a1a0a}}"
        "\\pard\\plain \\s0\\ql{\\f0 last}}";
    QTextDocument document;
    RtfCodec::read(rtf, document);
    ASSERT_EQ(paragraphs(document), (QStringList{QStringLiteral("Right under plain"),
                                                 QStringLiteral("Bold blue € and ") + QChar(char16_t(65536 - 3913)),
                                                 QStringLiteral("last")}));
    QTextBlock block = document.begin();
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QList<TextRun> first = runsOf(block);
    ASSERT_EQ(first.size(), 3);
    EXPECT_TRUE(first[0].italic);
    EXPECT_TRUE(first[1].underline);
    EXPECT_FALSE(first[2].underline);
    // \fs28 is 28 half-points, so 14 pt.
    EXPECT_EQ(block.begin().fragment().charFormat().fontPointSize(), 14);
    EXPECT_EQ(block.begin().fragment().charFormat().fontFamilies().toStringList().value(0), QStringLiteral("Liberation Sans"));
    block = block.next();
    EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    EXPECT_TRUE(runsOf(block).value(0).bold);
    // The colour table is empty, 0,0,0, then 0,0,255, so \cf2 is blue.
    EXPECT_EQ(block.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
}

TEST(RtfCodec, DamagedInputKeepsWhatTextItCan)
{
    // Each case pairs broken input with the plain text that must survive. The inputs are an
    // unclosed group, extra closing braces, a hex escape cut short, oversized numbers, a lone
    // trailing backslash, text with no RTF header, 100000 nested groups, empty input, and raw
    // control bytes. The last case passes its length of 16 so that the embedded NUL is kept.
    const struct
    {
        QByteArray rtf;
        QString text;
    } cases[] = {
        {"{\\rtf1 unclosed {\\b group", QStringLiteral("unclosed group")},
        {"{\\rtf1 too many}}} closes} here", QStringLiteral("too many closes here")},
        {"{\\rtf1 cut \\'4", QStringLiteral("cut ")},
        {"{\\rtf1 \\u999999999999999? huge \\fs99999999999 size}", QString()},
        {"{\\rtf1 \\", QString()},
        {"no rtf at all", QStringLiteral("no rtf at all")},
        {QByteArray(100000, '{') + "deep" + QByteArray(100000, '}'), QStringLiteral("deep")},
        {QByteArray(), QString()},
        {QByteArray("{\\rtf1 a\x02" "b\0c\r\nd}", 16), QStringLiteral("abcd")},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        RtfCodec::read(c.rtf, document);
        // A null expected text means the case only has to be read without failing; its output is
        // not compared.
        if (!c.text.isNull()) {
            // Prints the first 60 input bytes, so a failure shows which case it was.
            EXPECT_EQ(document.toPlainText(), c.text) << c.rtf.left(60).toStdString();
        }
    }
}

TEST(RtfCodec, WhatItWritesReadsBackTheSame)
{
    // The original has three blocks: centred plain and bold runs, a right-aligned styled run, and
    // a default-aligned run. The text holds braces and a backslash that the writer must escape. It
    // also holds non-Latin and accented letters, a character outside the 16-bit range, a tab, and
    // U+0001. The paragraphs must compare equal, so each of these must come back.
    QTextDocument original;
    QTextCursor cursor(&original);
    QTextCharFormat plain;
    plain.setFontPointSize(13);
    plain.setFontFamilies({QStringLiteral("DejaVu Sans")});
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat styled = plain;
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setForeground(QColor(10, 200, 30));
    styled.setFontPointSize(20);
    styled.setFontFamilies({QStringLiteral("Liberation Serif")});
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText(QStringLiteral("Plain {braces} \\ and "), plain);
    cursor.insertText(QStringLiteral("bold"), bold);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    cursor.insertBlock(right);
    cursor.insertText(QStringLiteral("日本語 ü € 🙂\ttab"), styled);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("last ") + QChar(1) + QStringLiteral(" control"), plain);

    const QByteArray rtf = RtfCodec::write(original);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi"));
    // The cast to uchar matters where char is signed, since bytes of 0x80 and up would otherwise
    // look negative.
    for (char c : rtf)
        ASSERT_LT(uchar(c), 0x80) << "RTF is 7-bit text";

    QTextDocument copy;
    RtfCodec::read(rtf, copy);
    EXPECT_EQ(paragraphs(copy), paragraphs(original));
    QTextBlock a = original.begin();
    QTextBlock b = copy.begin();
    // Walks both documents in step and stops at the shorter one; the paragraph comparison above
    // has already checked the counts.
    for (; a.isValid() && b.isValid(); a = a.next(), b = b.next()) {
        EXPECT_EQ(a.blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                  b.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
        const QList<TextRun> ra = runsOf(a), rb = runsOf(b);
        ASSERT_EQ(ra.size(), rb.size()) << a.text().toStdString();
        for (int i = 0; i < ra.size(); ++i) {
            EXPECT_EQ(ra[i].text, rb[i].text);
            EXPECT_EQ(ra[i].bold, rb[i].bold);
            EXPECT_EQ(ra[i].italic, rb[i].italic);
            EXPECT_EQ(ra[i].underline, rb[i].underline);
        }
    }
    // The first fragment of the second block is the styled run, so colour, size and family must
    // round-trip.
    const QTextCharFormat back = copy.begin().next().begin().fragment().charFormat();
    EXPECT_EQ(back.foreground().color(), QColor(10, 200, 30));
    EXPECT_EQ(back.fontPointSize(), 20);
    EXPECT_EQ(back.fontFamilies().toStringList().value(0), QStringLiteral("Liberation Serif"));
}
