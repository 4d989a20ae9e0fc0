// Every window, page, popover and menu, in each of the eight languages: no
// label's or button's text needs more room than it is given, and no two
// visible texts overlap.

#include "access/Credential.h"
#include "support/PasswordCheck.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "model/GroupLists.h"
#include "support/TestEnvironment.h"
#include "ui/Alerts.h"
#include "ui/AppMenus.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/Controls.h"
#include "ui/CustomWindow.h"
#include "ui/CustomWindowController.h"
#include "ui/FileInfoWindowController.h"
#include "ui/GuideViewController.h"
#include "ui/RecoveryKeyDialog.h"
#include "ui/ItemListView.h"
#include "ui/LoginViewController.h"
#include "ui/MainViewController.h"
#include "ui/NotesPane.h"
#include "ui/Panels.h"
#include "ui/PreferencesWindow.h"
#include "ui/ProgressPanel.h"
#include "ui/Theme.h"
#include "ui/ImageButton.h"
#include "vault/ItemJobs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Used for both set-up password fields, so they always match.
const QString kPassword = QStringLiteral("Correct horse 7");

// WCAG's contrast ratio of two colours: 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each sRGB channel is linearised first. For example, a channel of 0.5
    // becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214, before the weighted sum.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The larger luminance always goes on top, so the order of a and b does not matter; the added
    // 0.05 keeps pure black from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text a widget shows, and where it is drawn in the window's coordinates.
struct Shown
{
    QWidget* widget;
    QString text;
    // In the top widget's coordinates, so rectangles from different widgets can be compared
    // directly.
    QRect rect;
};

QString describe(const QWidget* widget, const QString& text)
{
    // Falls back to the class name when no object name is set; the text is cut to 60 characters to
    // keep failure messages short.
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(60));
}

bool shownOnScreen(const QWidget* widget, const QWidget* top)
{
    // A widget of one pixel or less in either direction is treated as not shown.
    if (!widget->isVisible() || widget->width() <= 1 || widget->height() <= 1)
        return false;
    // Clipped away entirely by a scroll area or a stacked page is not shown.
    const QRect inTop(widget->mapTo(top, QPoint(0, 0)), widget->size());
    // Only the widget's whole rectangle is tested, so a widget that is only partly clipped still
    // counts as shown.
    return inTop.intersects(top->rect());
}

// The room a label's text needs, laid out as the label lays it out.
QSize labelNeeds(const QLabel* label, const QRect& room)
{
    // Rich text is chosen when the format says so, or when it is AutoText and Qt guesses the text
    // is rich. It is measured with a QTextDocument in the label's font with no margin, and its
    // width is limited only when the label wraps.
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap())
            document.setTextWidth(room.width());
        return document.size().toSize();
    }
    const QFontMetrics metrics(label->font());
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // For plain text without wrapping, the width bound of 100000 lets each line lay out unbroken;
    // the label's alignment goes into the flags so the size matches how the label draws.
    return metrics.boundingRect(QRect(0, 0, label->wordWrap() ? room.width() : 100000, 100000), flags, label->text())
        .size();
}

// Every text that does not fit its widget, and every two texts that overlap.
QStringList textProblems(QWidget* top)
{
    QStringList problems;
    QList<Shown> shown;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    // The top widget itself is examined too, so a top-level label or button is also measured.
    widgets.prepend(top);
    for (QWidget* widget : std::as_const(widgets)) {
        if (!shownOnScreen(widget, top))
            continue;
        const QPoint origin = widget->mapTo(top, QPoint(0, 0));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Empty labels and labels showing a pixmap have no text to fit.
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            // Both margin and indent shrink the room on every side; a negative indent counts as
            // zero.
            const int margin = label->margin() + std::max(0, label->indent());
            const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
            const QSize needs = labelNeeds(label, room);
            // A pixel of rounding is allowed.
            if (needs.width() > room.width() + 1 || needs.height() > room.height() + 1) {
                problems.append(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                    .arg(describe(label, label->text()))
                                    .arg(needs.width()).arg(needs.height())
                                    .arg(room.width()).arg(room.height()));
            }
            // Overlap is tested against the area the text actually takes: the needed size, capped
            // to the room and placed by the label's alignment. For example, a left-aligned
            // 40-pixel text in a 200-pixel label claims only its left 40 pixels.
            const QRect drawn = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                                    needs.boundedTo(room.size()), room);
            shown.append({label, label->text(), drawn.translated(origin)});
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty())
                continue;
            // For buttons only the width is compared with the size hint; height is not checked,
            // and the whole button rectangle is used for overlap.
            const QSize needs = button->sizeHint();
            if (needs.width() > button->width() + 1) {
                problems.append(QStringLiteral("%1 needs %2 wide, has %3")
                                    .arg(describe(button, button->text()))
                                    .arg(needs.width())
                                    .arg(button->width()));
            }
            shown.append({button, button->text(), QRect(origin, button->size())});
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            // Read-only lines show a text that has to be read whole.
            if (!field->isReadOnly() || field->text().isEmpty())
                continue;
            // The room is the contents rectangle less the text margins and two more pixels on each
            // side.
            const QRect room = field->contentsRect().adjusted(field->textMargins().left() + 2, 0,
                                                              -field->textMargins().right() - 2, 0);
            const int needs = field->fontMetrics().horizontalAdvance(field->text());
            // A path cut in the middle is read whole in its tooltip (and by a click).
            const bool wholeInTooltip = field->property("elidedWithTooltip").toBool() && field->toolTip() == field->text();
            // A text cut with an ellipsis to fit (its whole in the tooltip) did not fit.
            const bool cut = !field->toolTip().isEmpty() && field->toolTip() != field->text()
                && field->text().contains(QChar(0x2026));
            // A text counts as cut when its tooltip is set, differs from the text, and the text
            // contains an ellipsis character.
            if (cut)
                problems.append(QStringLiteral("%1 is cut to fit").arg(describe(field, field->toolTip())));
            // Overflow is reported unless the field is marked elidedWithTooltip and its tooltip
            // holds exactly the text.
            if (needs > room.width() + 1 && !wholeInTooltip) {
                problems.append(QStringLiteral("%1 needs %2 wide, has %3")
                                    .arg(describe(field, field->text()))
                                    .arg(needs)
                                    .arg(room.width()));
            }
            shown.append({field, field->text(), QRect(origin, field->size())});
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // Combo boxes are judged on the size-hint width alone; the current text only labels
            // the message.
            if (combo->sizeHint().width() > combo->width() + 1) {
                problems.append(QStringLiteral("%1 needs %2 wide, has %3")
                                    .arg(describe(combo, combo->currentText()))
                                    .arg(combo->sizeHint().width())
                                    .arg(combo->width()));
            }
            shown.append({combo, combo->currentText(), QRect(origin, combo->size())});
        }
    }
    // Every pair of shown texts is compared, which is quadratic in their number; a pair where one
    // widget contains the other is skipped, since a child's text lies inside its parent by design.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const Shown& a = shown.at(i);
            const Shown& b = shown.at(j);
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            if (a.rect.intersects(b.rect)) {
                problems.append(QStringLiteral("%1 overlaps %2")
                                    .arg(describe(a.widget, a.text), describe(b.widget, b.text)));
            }
        }
    }
    return problems;
}

// Settles layouts and animations enough to measure.
void settle(QWidget* widget)
{
    // Three rounds, because each round of posted events, processing and layout activation can post
    // more events that change sizes.
    widget->show();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (widget->layout())
            widget->layout()->activate();
    }
}

// A menu, as it pops up: every entry wide enough for its text.
QStringList menuProblems(QMenu* menu)
{
    QStringList problems;
    // Polishing first lets the font metrics and size hint reflect the style.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->text().isEmpty())
            continue;
        // Ampersands are removed before measuring because they mark shortcuts and are not drawn.
        // Each entry is compared with the whole menu's size-hint width, and submenus are checked
        // the same way by recursion.
        const int needs = menu->fontMetrics().horizontalAdvance(QString(action->text()).remove(QLatin1Char('&')));
        if (needs > size.width())
            problems.append(QStringLiteral("menu entry \"%1\" needs %2 wide, menu is %3")
                                .arg(action->text()).arg(needs).arg(size.width()));
        if (action->menu())
            problems += menuProblems(action->menu());
    }
    return problems;
}

// The parameter is the language index passed to Localization.
class TextFit : public ::testing::TestWithParam<int>
{
protected:
    // Resets the language to 0 so later tests do not inherit this test's language.
    void TearDown() override { Localization::instance().setLanguage(0); }

    void check(const QString& place, QWidget* top)
    {
        // Settles first, then reports every problem in one failure, prefixed by the language
        // folder and the place name.
        settle(top);
        const QStringList found = textProblems(top);
        if (!found.isEmpty())
            ADD_FAILURE() << Localization::instance().folder().toStdString() << " " << place.toStdString() << ":\n  "
                          << found.join(QStringLiteral("\n  ")).toStdString();
    }
};

} // namespace

TEST_P(TextFit, EveryScreenHasRoomForItsTexts)
{
    const int language = GetParam();
    // The faces the program itself asks for (main() maps them to the desktop's fonts).
    Theme::installFontSubstitutions();
    TestEnvironment env;
    Localization::instance().setLanguage(language);
    AppDelegate app;
    CustomWindowController controller(app, app.startUp());
    controller.setLange(language);
    CustomWindow* window = controller.window();
    window->show();

    // The set-up, page by page.
    GuideViewController* guide = controller.guideView();
    ASSERT_TRUE(guide);
    // Each page is opened, then measured only once the scroll area has reached the guide's scroll
    // target, so half-slid pages are not measured.
    for (int page = 0; page < guide->pageCount(); ++page) {
        guide->pageView()->PageActionBlock(page);
        // The pages slide into view.
        auto* pages = guide->findChild<QScrollArea*>();
        ASSERT_TRUE(pages);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pages->horizontalScrollBar()->value() == guide->scrollTarget(); }));
        check(QStringLiteral("set-up page %1").arg(page + 1), window);
    }
    guide->passwordTextField()->setText(kPassword);
    guide->sourePasswordTextField()->setText(kPassword);
    check(QStringLiteral("set-up password page, filled"), window);
    Panels::queueAnswers({{env.home() + QStringLiteral("/Vault")}});
    guide->enterBtn()->click();
    // Waits for the main view to exist after the vault is created.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.mainView() != nullptr; }));
    MainViewController* main = controller.mainView();
    // The new vault's recovery key, shown once over it.
    {
        auto* recovery = window->findChild<RecoveryKeyDialog*>();
        ASSERT_TRUE(recovery);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(recovery));
        check(QStringLiteral("recovery key"), recovery);
        recovery->accept();
        // Waits until the dialog is gone so it does not overlap the vault window in later checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->findChild<RecoveryKeyDialog*>(); }));
    }

    // The vault's window with items, one of them busy, and the notes.
    for (const char* name : {"Holiday photos from the summer of 2026.png", "Taxes.pdf", "Letters"}) {
        const QString path = env.home() + QLatin1Char('/') + QLatin1String(name);
        // "Letters" becomes a folder holding one file; the other two names become plain files.
        if (QLatin1String(name) == QLatin1String("Letters"))
            TestFiles::write(path + QStringLiteral("/one.txt"), "one");
        else
            TestFiles::write(path, "content");
    }
    main->itemList()->addPaths({env.home() + QStringLiteral("/Holiday photos from the summer of 2026.png"),
                                env.home() + QStringLiteral("/Taxes.pdf"), env.home() + QStringLiteral("/Letters")});
    // The items are added as background jobs, so the list is reloaded only once the jobs are idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.jobs()->isBusy(); }));
    main->reloadData();
    // The progress panel slides in and out: it is measured at rest.
    auto panelAtRest = [&] {
        return QTest::qWaitFor([&] {
            ProgressPanel* panel = main->progressView();
            // The panel is at rest when it is hidden or has grown to its full height.
            return panel->isHidden() || panel->maximumHeight() >= ProgressPanel::kPanelHeight;
        });
    };
    ASSERT_TRUE(panelAtRest());
    check(QStringLiteral("vault window"), window);

    // A hide under way, its panel showing the time left, then finishing.
    {
        // The semaphore starts with no permits, so the before-step hook blocks the worker in
        // acquire until the gate is released, keeping one job busy while the panel is measured.
        QSemaphore gate;
        controller.jobs()->setBeforeStepForTesting([&gate](const FileModelPtr&) { gate.acquire(); });
        // Whatever happens below, the held job is let go before the test ends.
        struct Release
        {
            QSemaphore& gate;
            ~Release()
            {
                // Releases a permit only when none is free, so an early ASSERT return cannot leave
                // the worker blocked.
                if (gate.available() == 0)
                    gate.release();
            }
        } release{gate};
        const QString big = env.home() + QStringLiteral("/A rather long name for a film of the holidays.mp4");
        TestFiles::write(big, "film");
        main->itemList()->addPaths({big});
        // The add's walk runs on the worker first: the hide is queued once it is back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.jobs()->currentItem() != nullptr; }));
        const FileModelPtr busy = controller.jobs()->currentItem();
        ASSERT_TRUE(busy);
        // The progress signal is emitted by hand with fixed values, so the panel shows a mid-way
        // state and then a finished state, whatever the job's real speed.
        emit controller.jobs()->progress(busy, 0, 0.4, 125.0);
        ASSERT_TRUE(panelAtRest());
        check(QStringLiteral("progress panel, time left"), window);
        emit controller.jobs()->progress(busy, 0, 1.0, 0.0);
        check(QStringLiteral("progress panel, finishing"), window);
        gate.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.jobs()->isBusy(); }));
        // Clears the hook so later jobs run without waiting on the gate.
        controller.jobs()->setBeforeStepForTesting({});
        ASSERT_TRUE(panelAtRest());
    }
    QStringList menus = menuProblems(main->itemList()->sortMenu());
    menus += menuProblems(main->notesPane()->sortMenu());
    if (!main->itemList()->items().isEmpty()) {
        // The row menu is owned here and deleted when the pointer goes out of scope.
        std::unique_ptr<QMenu> rowMenu(main->itemList()->groupChildFileMenu(main->itemList()->items().first()));
        menus += menuProblems(rowMenu.get());
    }
    for (QAction* head : controller.menus()->mainHeadMenus()) {
        if (head->menu())
            menus += menuProblems(head->menu());
    }
    EXPECT_TRUE(menus.isEmpty()) << menus.join(QLatin1Char('\n')).toStdString();

    // Triggering the new-note command shows the notes before they are measured.
    controller.menus()->action(AppMenus::Command::NewNote)->trigger();
    check(QStringLiteral("notes"), window);

    // The secondary windows.
    {
        PreferencesWindow preferences(app, controller.vaultActions(), window);
        for (const char* pane : {"General", "Password", "Shortcuts", "Advanced"}) {
            preferences.setContentIdentifier(QString::fromLatin1(pane));
            check(QStringLiteral("preferences %1").arg(QLatin1String(pane)), &preferences);
            // The quieter descriptions still read on the window's background.
            for (QLabel* label : preferences.findChildren<QLabel*>()) {
                // Only visible labels marked with the paneDescription property are held to the 4.5
                // ratio, the WCAG AA level for normal text.
                if (!label->isVisible() || !label->property("paneDescription").toBool())
                    continue;
                EXPECT_GE(contrast(label->palette().color(QPalette::WindowText),
                                   preferences.palette().color(QPalette::Window)),
                          4.5)
                    << label->objectName().toStdString();
            }
        }
    }
    {
        ChangePasswordDialog change(app, window);
        check(QStringLiteral("change password"), &change);
    }
    // The information window needs an item, so it is checked only when the list has one.
    if (!main->itemList()->items().isEmpty()) {
        FileInfoWindowController info(*main->itemList()->items().first(), QPixmap(), window);
        check(QStringLiteral("information window"), &info);
    }
    {
        // Built from the same localized texts as the remove-item alert, with two buttons added by
        // role.
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Ombrel"),
                          localizedStringForKey(QStringLiteral("removeitemformlistmessage.text")), QMessageBox::NoButton,
                          window);
        alert.setInformativeText(localizedStringForKey(QStringLiteral("removeitemformlistinfomation.text")));
        alert.addButton(localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")), QMessageBox::AcceptRole);
        alert.addButton(localizedStringForKey(QStringLiteral("Cancel.StringValue")), QMessageBox::RejectRole);
        check(QStringLiteral("alert"), &alert);
    }

    // Locked: the login screen, the hint and the advice.
    controller.lockVaultAction();
    LoginViewController* login = controller.loginView();
    ASSERT_TRUE(login);
    check(QStringLiteral("login"), window);
    // Six wrong attempts. The page is checked after the first, and the hint popover after the
    // fourth and sixth; waitForPasswordCheck lets each check finish before the next attempt.
    for (int attempt = 1; attempt <= 6; ++attempt) {
        login->passwordTextField()->setText(QStringLiteral("wrong"));
        login->enterAction();
        waitForPasswordCheck(login);
        if (attempt == 1)
            check(QStringLiteral("login after a wrong password"), window);
        if (attempt == 4 || attempt == 6) {
            ASSERT_TRUE(login->popover());
            check(QStringLiteral("login hint after %1 attempts").arg(attempt), login->popover());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EightLanguages, TextFit, ::testing::Values(0, 1, 3, 4, 5, 6, 7, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Hyphens become underscores because gtest test names allow only
                             // letters, digits and underscores.
                             return Localization::folderForLanguage(info.param).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
                         });

// An alert opened over the dark item list (whose labels are light grey)
// keeps text that reads on its own background.
TEST(Alerts, ReadOverAnyWindowWithAtLeastTheContrastOfWcagAA)
{
    QWidget dark;
    // Style sheets cascade to child widgets, so without Alerts::makeReadable the alert's labels
    // would take this light grey.
    dark.setStyleSheet(QStringLiteral("QLabel { color: rgb(186,186,189); }"));
    dark.show();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"), QStringLiteral("Remove this item from the list?"),
                    QMessageBox::NoButton, &dark);
    Alerts::makeReadable(box);
    box.setInformativeText(QStringLiteral("It stays where it is on the disk."));
    box.addButton(QStringLiteral("Remove"), QMessageBox::AcceptRole);
    box.show();
    QCoreApplication::processEvents();
    const QColor background = box.palette().color(QPalette::Window);
    int labels = 0;
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        ++labels;
        // Polishing applies the style sheet to the label's palette before its colour is read.
        label->ensurePolished();
        const QColor text = label->palette().color(QPalette::WindowText);
        EXPECT_GE(contrast(text, background), 4.5) << label->text().toStdString() << " " << text.name().toStdString()
                                                   << " on " << background.name().toStdString();
    }
    // Exactly two labels are expected: the main text and the informative text.
    EXPECT_EQ(labels, 2);
}
