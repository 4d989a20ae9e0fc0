/*
 * Builds the introduction: picture pages side by side in a horizontally scrolled strip, with page
 * dots and an enter button beneath, plus the modal dialog that shows the same pages as a tutorial.
 * The helpIntoWelcome flag picks the mode. In setup mode a password page is appended, and passing
 * it opens a save or open panel, hands the passwords to VaultSetup and ends in vaultCreated. In
 * tutorial mode, passing the last page calls BlackBlock. m_pageIndex is the state the dots, the
 * button and next() share, and setScrollContent() is called after each page change so the button
 * title, the dots and the scroll position match.
 */
#include "GuideViewController.h"

#include "Alerts.h"
#include "Controls.h"
#include "ErrorText.h"
#include "RecoveryKeyDialog.h"
#include "format/VaultKeys.h"
#include "Panels.h"
#include "Theme.h"
#include "ImageButton.h"

#include "access/ChangePassword.h"
#include "access/PassStrength.h"
#include "access/VaultSetup.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <numbers>

namespace {

// Border and link color shared by the field boxes, the enter button, the existing-vault button and
// the focus lambdas.
const QColor kLabelColor = Theme::C3;

// Labels for the page texts: wrapped when asked, light grey over a transparent background so the
// window behind shows through.
QLabel* makeLabel(QWidget* parent, double points, bool wrap)
{
    auto* label = new QLabel(parent);
    label->setFont(Theme::font(points));
    label->setWordWrap(wrap);
    label->setStyleSheet(QStringLiteral("color: rgb(186,186,189); background: transparent;"));
    // Never squeezed below the lines its text needs: the stretch around it gives way first.
    QSizePolicy policy = label->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    label->setSizePolicy(policy);
    return label;
}

// Wraps a line edit in a 34-pixel-high rounded box that draws the field's frame; the field is
// reparented into the box, so the caller may create it without a parent.
RoundedBox* makeFieldBox(QWidget* parent, QLineEdit* field)
{
    auto* box = new RoundedBox(parent);
    box->setCornerRadius(4);
    box->setBorder(kLabelColor, 0.5);
    box->setFill(QColor(35, 34, 35));
    box->setFixedHeight(34);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 2, 10, 2);
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

} // namespace

// Builds every page up front, in order: four picture pages, then the password page in setup mode
// only, so pageCount() is 4 in the tutorial and 5 in setup.
GuideViewController::GuideViewController(AppDelegate& app, bool helpIntoWelcome, QWidget* parent)
    : ContentView(parent), m_app(app), m_helpIntoWelcome(helpIntoWelcome)
{
    setObjectName(QStringLiteral("GuideViewController"));
    // In the tutorial the window's own, translucent background shows through.
    if (!helpIntoWelcome)
        Theme::fillBackground(this, Theme::windowBackground());

    m_scrollview = new QScrollArea(this);
    m_scrollview->setObjectName(QStringLiteral("scrollview"));
    m_scrollview->setFrameShape(QFrame::NoFrame);
    m_scrollview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bars are shown; the pages are moved by setting the hidden horizontal bar's value.
    m_scrollview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget is sized by layoutPages(), not by the scroll area, so that it can be as
    // wide as all pages together.
    m_scrollview->setWidgetResizable(false);
    m_scrollview->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The pages are one viewport wide each, whenever the viewport changes.
    m_scrollview->viewport()->installEventFilter(this);
    m_scrollContentView = new QWidget;
    m_scrollContentView->setObjectName(QStringLiteral("scrollContentView"));
    m_scrollview->setWidget(m_scrollContentView);

    m_pages.append(makePage(QStringLiteral("img/step_1_x2.png"), QStringLiteral("oneTitle.stringValue"),
                            {QStringLiteral("oneDesc1Label.stringValue"), QStringLiteral("oneDesc2Label.stringValue")}));
    m_pages.append(makePage(QStringLiteral("img/step_2_x2.png"), QStringLiteral("twoTitle.stringValue"),
                            {QStringLiteral("twoDesc1Label.stringValue"), QStringLiteral("twoDesc2Label.stringValue"),
                             QStringLiteral("twoDesc3Label.stringValue"), QStringLiteral("twoDesc4Label.stringValue"),
                             QStringLiteral("twoDesc5Label.stringValue")}));
    m_pages.append(makePage(QStringLiteral("img/step_3_x2.png"), QStringLiteral("threTitle.stringValue"),
                            {QStringLiteral("threDesc1Label.stringValue"), QStringLiteral("threDesc2Label.stringValue")}));
    // Built like the others but never shown.
    m_contentFour = makePage(QStringLiteral("img/step_4_x2.png"), QStringLiteral("fourTitleLabel.stringValue"),
                             {QStringLiteral("fourDesc1Label.stringValue"), QStringLiteral("fourDesc2Label.stringValue"),
                              QStringLiteral("fourDesc3Label.stringValue")});
    m_contentFour.view->hide();
    m_pages.append(makePage(QStringLiteral("img/step_5_x2.png"), QStringLiteral("sixTitleLabel.stringValue"),
                            {QStringLiteral("sixDescLabel.stringValue"), QStringLiteral("sixDesc2Label.stringValue")}));
    if (!m_helpIntoWelcome) {
        m_pages.append(makePasswordPage());
    }

    m_pageView = new PageDots(this);
    m_pageView->setObjectName(QStringLiteral("pageView"));
    m_pageView->setCount(pageCount());
    // A click on a dot sets the page directly; it never creates a vault, which only next() and the
    // existing-vault button start.
    connect(m_pageView, &PageDots::PageActionBlock, this, [this](int index) {
        m_pageIndex = index;
        setScrollContent();
    });

    m_enterBtn = new ImageButton(this);
    m_enterBtn->setObjectName(QStringLiteral("enterBtn"));
    m_enterBtn->setCornerRadius(5);
    m_enterBtn->setBorder(kLabelColor, 1);
    m_enterBtn->setTitleColor(Qt::white);
    m_enterBtn->setFont(Theme::font(14));
    m_enterBtn->setMinimumSize(150, 34);
    // The same button advances, closes the tutorial, or on the password page starts vault
    // creation; see next().
    connect(m_enterBtn, &QAbstractButton::clicked, this, &GuideViewController::next);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(40, 0, 40, 0);
    bottom->addStretch(1);
    bottom->addWidget(m_enterBtn);
    bottom->addStretch(1);
    if (!m_helpIntoWelcome) {
        // After lost settings the vault folder is still there: it is taken up
        // again, under the password typed on this page, instead of a new one.
        m_existingVaultBtn = new QPushButton(this);
        m_existingVaultBtn->setObjectName(QStringLiteral("existingVaultBtn"));
        m_existingVaultBtn->setFlat(true);
        m_existingVaultBtn->setCursor(Qt::PointingHandCursor);
        m_existingVaultBtn->setFont(Theme::font(12));
        m_existingVaultBtn->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }")
                                              .arg(Theme::cssColor(kLabelColor)));
        connect(m_existingVaultBtn, &QAbstractButton::clicked, this, &GuideViewController::useExistingVault);
        bottom->addWidget(m_existingVaultBtn);
    }

    // The scroll area takes all spare height (stretch 1); the dots and the buttons keep their own
    // heights below it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 14);
    layout->setSpacing(6);
    layout->addWidget(m_scrollview, 1);
    layout->addWidget(m_pageView, 0, Qt::AlignHCenter);
    layout->addLayout(bottom);

    // Texts are filled only once all widgets exist, since retranslate() also touches the password
    // fields when they are there.
    retranslate();
    setScrollContent();
}

// Counts the pages the user can reach; the unshown fourth page is held apart in m_contentFour and
// not counted.
int GuideViewController::pageCount() const
{
    return int(m_pages.size());
}

// Builds one picture page: a 300×225 image on the left and, to its right, the title and one label
// per description key, their texts set later by retranslate() from the stored keys.
GuideViewController::Page GuideViewController::makePage(const QString& picture, const QString& titleKey,
                                                        const QStringList& descriptionKeys)
{
    Page page;
    page.view = new QWidget(m_scrollContentView);
    page.picture = picture;
    page.titleKey = titleKey;
    page.descriptionKeys = descriptionKeys;
    auto* image = new RotatingImage(page.view);
    image->setImage(Resources::imageWithfileName(picture));
    image->setFixedSize(300, 225);
    page.title = makeLabel(page.view, 25, true);
    auto* texts = new QVBoxLayout;
    // Crowded pages get tighter spacing: page two, with five descriptions, gets 4 pixels between
    // labels; pages with two or three get 10.
    texts->setSpacing(descriptionKeys.size() > 3 ? 4 : 10);
    // Equal stretches above and below center the texts vertically beside the image.
    texts->addStretch(1);
    texts->addWidget(page.title);
    for (qsizetype i = 0; i < descriptionKeys.size(); ++i) {
        QLabel* description = makeLabel(page.view, 15, true);
        page.descriptions.append(description);
        texts->addWidget(description);
    }
    texts->addStretch(1);
    auto* row = new QHBoxLayout(page.view);
    row->setContentsMargins(30, 0, 36, 0);
    row->setSpacing(30);
    row->addWidget(image, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    return page;
}

// Builds the last setup page and keeps its fields in members that retranslate(), next() and the
// vault methods read; the returned Page holds only the title and descriptions, so fitTexts() and
// retranslate() treat it like the picture pages.
GuideViewController::Page GuideViewController::makePasswordPage()
{
    Page password;
    auto* page = new QWidget(m_scrollContentView);
    password.view = page;
    page->setObjectName(QStringLiteral("contentFive"));
    m_fiveImageView = new RotatingImage(page);
    m_fiveImageView->setObjectName(QStringLiteral("fiveImageView"));
    m_fiveImageView->setImage(Resources::imageWithfileName(QStringLiteral("About/loginLock.png")));
    m_fiveImageView->setFixedSize(150, 150);

    // Created without a parent; makeFieldBox() reparents each field into its box below.
    m_passwordTextField = new SecretField;
    m_passwordTextField->setObjectName(QStringLiteral("passwordTextField"));
    m_sourePasswordTextField = new SecretField;
    m_sourePasswordTextField->setObjectName(QStringLiteral("sourePasswordTextField"));
    m_passwordHitTextField = new PlainField;
    m_passwordHitTextField->setObjectName(QStringLiteral("passwordHitTextField"));
    m_passwordBack = makeFieldBox(page, m_passwordTextField);
    // The strength of the password as it is typed, as Change Password rates it.
    m_passwordLevelLabel = new QLabel(m_passwordBack);
    m_passwordLevelLabel->setObjectName(QStringLiteral("passwordLevelLabel"));
    m_passwordLevelLabel->setFont(Theme::font(12));
    m_passwordBack->layout()->addWidget(m_passwordLevelLabel);
    connect(m_passwordTextField, &QLineEdit::textChanged, this, &GuideViewController::showStrength);
    m_sourePasswordBack = makeFieldBox(page, m_sourePasswordTextField);
    m_PasswordhintBack = makeFieldBox(page, m_passwordHitTextField);
    m_remmenberBtn = new QCheckBox(page);
    m_remmenberBtn->setObjectName(QStringLiteral("remmenberBtn"));
    m_remmenberBtn->setStyleSheet(QStringLiteral("QCheckBox { color: rgb(186,186,189); }"));
    m_remmenberBtn->setFont(Theme::font(13));
    m_formatChoice = new QComboBox(page);
    m_formatChoice->setObjectName(QStringLiteral("formatChoice"));
    m_formatChoice->setFont(Theme::font(13));
    // Each entry's data is the VaultSetup::Format value as an int, which createVault() turns back
    // into a Format; the texts come from retranslate(). Sealed, added first, is the initial
    // selection.
    m_formatChoice->addItem(QString(), int(VaultSetup::Format::Sealed));
    m_formatChoice->addItem(QString(), int(VaultSetup::Format::Compatible));
    m_formatInfo = makeLabel(page, 11, true);
    m_formatInfo->setObjectName(QStringLiteral("formatInfo"));
    m_formatInfo->setWordWrap(true);
    connect(m_formatChoice, &QComboBox::currentIndexChanged, this, &GuideViewController::showFormatInfo);

    // A box's border is thick while its field has the focus.
    for (auto [field, box] : {std::pair{m_passwordTextField, m_passwordBack},
                              std::pair{m_sourePasswordTextField, m_sourePasswordBack}}) {
        connect(field, &PlainField::focusIn, box, [box] { box->setBorder(kLabelColor, 2); });
        connect(field, &PlainField::focusOut, box, [box] { box->setBorder(kLabelColor, 0.5); });
        // Every edit in either password field turns the lock picture; see turnLock().
        connect(field, &QLineEdit::textEdited, this, &GuideViewController::turnLock);
    }
    // Return in the password field moves on to the confirmation; in the
    // confirmation (or the hint) it is the same as the button.
    connect(m_passwordTextField, &QLineEdit::returnPressed, m_sourePasswordTextField,
            qOverload<>(&QWidget::setFocus));
    connect(m_sourePasswordTextField, &QLineEdit::returnPressed, this, &GuideViewController::next);
    connect(m_passwordHitTextField, &QLineEdit::returnPressed, this, &GuideViewController::next);

    // Column order: title, descriptions, then the three field boxes, the remember box, the format
    // choice and its explanation, centered between two stretches.
    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    password.title = makeLabel(page, 25, true);
    password.title->setObjectName(QStringLiteral("fiveTitleLabel"));
    password.titleKey = QStringLiteral("fiveTitleLabel.stringValue");
    password.descriptionKeys = {QStringLiteral("fiveDesc1Label.stringValue"), QStringLiteral("fiveDesc2Label.stringValue"),
                                QStringLiteral("fiveDesc3Label.stringValue")};
    fields->addStretch(1);
    fields->addWidget(password.title);
    for (qsizetype i = 0; i < password.descriptionKeys.size(); ++i) {
        QLabel* description = makeLabel(page, 13, true);
        description->setObjectName(QStringLiteral("fiveDesc%1Label").arg(i + 1));
        password.descriptions.append(description);
        fields->addWidget(description);
    }
    fields->addSpacing(6);
    fields->addWidget(m_passwordBack);
    fields->addWidget(m_sourePasswordBack);
    fields->addWidget(m_PasswordhintBack);
    fields->addWidget(m_remmenberBtn);
    fields->addWidget(m_formatChoice, 0, Qt::AlignLeft);
    fields->addWidget(m_formatInfo);
    fields->addStretch(1);

    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(60, 0, 80, 0);
    row->setSpacing(50);
    row->addWidget(m_fiveImageView, 0, Qt::AlignVCenter);
    row->addLayout(fields, 1);
    return password;
}

// Sets every text from its localization key, so it can run again when the language changes; each
// reachable page is refit afterwards, since new texts may need smaller type.
void GuideViewController::retranslate()
{
    auto fill = [](Page& page) {
        // A Page whose title label was never made is left alone.
        if (!page.title)
            return;
        page.title->setText(localizedStringForKey(page.titleKey));
        for (qsizetype i = 0; i < page.descriptions.size(); ++i)
            page.descriptions[i]->setText(localizedStringForKey(page.descriptionKeys.at(i)));
    };
    for (Page& page : m_pages) {
        fill(page);
        fitTexts(page);
    }
    fill(m_contentFour);
    // The password widgets exist only in setup mode; m_passwordTextField stands for all of them.
    if (m_passwordTextField) {
        const QColor placeholder(140, 140, 144);
        m_passwordTextField->setStyledPlaceholder(
            localizedStringForKey(QStringLiteral("password_TextField.placeholderString")), placeholder, Theme::font(15));
        m_sourePasswordTextField->setStyledPlaceholder(
            localizedStringForKey(QStringLiteral("sourepassword_TextField.placeholderString")), placeholder,
            Theme::font(15));
        m_passwordHitTextField->setStyledPlaceholder(
            localizedStringForKey(QStringLiteral("passwordhint.placeholderString")), placeholder, Theme::font(15));
        m_remmenberBtn->setText(localizedStringForKey(QStringLiteral("remmenberBtn.title")));
        m_formatChoice->setItemText(0, localizedStringForKey(QStringLiteral("vaultFormat.sealed")));
        m_formatChoice->setItemText(1, localizedStringForKey(QStringLiteral("vaultFormat.compatible")));
        // The format explanation depends on both language and selection, so it is refreshed here
        // too.
        showFormatInfo();
    }
    // When hosted in a CustomWindow, that window's title label is emptied.
    if (auto* window = qobject_cast<CustomWindow*>(this->window()))
        window->titleLabel()->clear();
    // Refreshes the button texts, which depend on the page, in the new language.
    setScrollContent();
}

// Explains the selected format below the combo box; both index changes and retranslate() call it.
void GuideViewController::showFormatInfo()
{
    const bool sealed = m_formatChoice->currentData().toInt() == int(VaultSetup::Format::Sealed);
    m_formatInfo->setText(localizedStringForKey(sealed ? QStringLiteral("vaultFormat.sealedInfo")
                                                       : QStringLiteral("vaultFormat.compatibleInfo")));
}

// Only resizes of the viewport are acted on; every event still goes on to the base class.
bool GuideViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scrollview->viewport() && event->type() == QEvent::Resize)
        layoutPages();
    return ContentView::eventFilter(watched, event);
}

// Lays the pages side by side: with an 800-pixel viewport and five pages the content is 4000 wide
// and page 2 starts at x = 1600. The bar is set at once, without animation, to the current page so
// a resize never leaves the view between pages.
void GuideViewController::layoutPages()
{
    const QSize page = m_scrollview->viewport()->size();
    m_scrollContentView->resize(page.width() * pageCount(), page.height());
    for (int i = 0; i < pageCount(); ++i) {
        m_pages[i].view->setGeometry(i * page.width(), 0, page.width(), page.height());
        fitTexts(m_pages[i]);
    }
    // The unshown page is placed just past the last reachable one.
    m_contentFour.view->setGeometry(pageCount() * page.width(), 0, page.width(), page.height());
    m_scrollview->horizontalScrollBar()->setValue(m_pageIndex * page.width());
}

void GuideViewController::fitTexts(Page& page)
{
    // A language whose sentences are long gets a little smaller type on a
    // crowded page, so that every line shows; the sizes the page was made with
    // are the largest.
    QLayout* layout = page.view->layout();
    // Nothing to fit before the page has a layout, a title and a height, as during construction.
    if (!layout || !page.title || page.view->height() <= 0)
        return;
    QList<QLabel*> labels{page.title};
    labels += page.descriptions;
    QList<double> sizes;
    for (QLabel* label : labels) {
        // The size the label was made with is stored once on the label, so each later call starts
        // from full size instead of shrinking further.
        if (!label->property("fullPoints").isValid())
            label->setProperty("fullPoints", label->font().pointSizeF());
        sizes.append(label->property("fullPoints").toDouble());
    }
    // Tries smaller scales in steps of 0.05 down to 0.7 until the layout's height for the page
    // width fits; a 25-point title at 0.9 becomes 22.5 points. If nothing fits, the last, smallest
    // scale tried stays.
    for (double scale = 1.0; scale >= 0.7; scale -= 0.05) {
        for (qsizetype i = 0; i < labels.size(); ++i) {
            QFont font = labels[i]->font();
            font.setPointSizeF(sizes[i] * scale);
            labels[i]->setFont(font);
        }
        // The layout caches size hints, so it is invalidated before its height is asked with the
        // new fonts.
        layout->invalidate();
        if (layout->totalHeightForWidth(page.view->width()) <= page.view->height())
            break;
    }
}

// Page index times viewport width: page 3 of an 800-wide view is at 2400.
int GuideViewController::scrollTarget() const
{
    return m_pageIndex * m_scrollview->viewport()->width();
}

void GuideViewController::setScrollContent()
{
    const int last = pageCount() - 1;
    QString title;
    // In the tutorial the last page's button closes; in setup it creates the vault, and from the
    // password page on the existing-vault button also shows.
    if (m_helpIntoWelcome)
        title = m_pageIndex == last ? localizedStringForKey(QStringLiteral("closeBtn.title"))
                                    : localizedStringForKey(QStringLiteral("Next.text"));
    else
        title = m_pageIndex >= last ? localizedStringForKey(QStringLiteral("createVaultBtn.title"))
                                    : localizedStringForKey(QStringLiteral("Next.text"));
    m_enterBtn->setText(title);
    if (m_existingVaultBtn) {
        m_existingVaultBtn->setText(localizedStringForKey(QStringLiteral("useExistingVaultBtn.title")));
        m_existingVaultBtn->setVisible(m_pageIndex >= last);
    }
    // m_pageIndex is clamped to the last page for the dots and the scroll end value.
    m_pageView->setCurrentIndex(qMin(m_pageIndex, last));

    QScrollBar* bar = m_scrollview->horizontalScrollBar();
    // The end value may lie beyond the bar's range when the content has not yet been resized;
    // raising the maximum first keeps the slider from clamping it.
    bar->setMaximum(qMax(bar->maximum(), scrollTarget()));
    // A new animation per call, owned by this and deleted when it stops; it runs from the bar's
    // current value to the page's left edge in 250 ms.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setEndValue(qMin(m_pageIndex, last) * m_scrollview->viewport()->width());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Focus goes to the password field through a zero-delay timer, after the current event has
    // been handled.
    if (m_passwordTextField && m_pageIndex >= last)
        QTimer::singleShot(0, m_passwordTextField, qOverload<>(&QWidget::setFocus));
}

// Advances one page; only on the last page does it close the tutorial or, in setup, check the
// passwords and start vault creation.
void GuideViewController::next()
{
    const int last = pageCount() - 1;
    if (m_pageIndex < last) {
        ++m_pageIndex;
        setScrollContent();
        return;
    }
    if (m_helpIntoWelcome) {
        // With BlackBlock unset, the last click in the tutorial does nothing.
        if (BlackBlock)
            BlackBlock();
        return;
    }
    // The password page.
    m_pageIndex = last;
    // On a mismatch passwordsAgree() has already cleared and focused the confirmation; an empty
    // password is refused with no message.
    if (!passwordsAgree())
        return;
    // createVault() runs from the event loop after this handler returns, so the save panel is not
    // opened inside the click or Return handling.
    QTimer::singleShot(0, this, &GuideViewController::createVault);
}

// Asks where to save the new vault, proposing "My Vault" in the Movies folder, then hands the
// path, password, hint, remember choice and format to VaultSetup::createVault.
void GuideViewController::createVault()
{
    const QString title = QStringLiteral("My Vault");
    const std::optional<QString> chosen = Panels::savePanel(
        window(), {title, localizedStringForKey(QStringLiteral("SavePanel.message")),
                   QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), title});
    // Cancelling the panel leaves the password page as it was, its fields still filled.
    if (!chosen)
        return;
    OMB_LOG("%s----%s", qUtf8Printable(*chosen), qUtf8Printable(title));
    // The confirmation's text, which passwordsAgree() checked against the first field.
    const QString password = m_sourePasswordTextField->text();
    auto created = VaultSetup::createVault(m_app, *chosen, password, m_passwordHitTextField->text(),
                                           m_remmenberBtn->isChecked(),
                                           VaultSetup::Format(m_formatChoice->currentData().toInt()));
    // On failure the user sees the localized error and stays on the page; nothing is emitted.
    if (!created.ok()) {
        Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultCreateFailed.message")),
                       ErrorText::localized(created.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
        return;
    }
    // A weak password is accepted; the warning only follows a successful creation.
    warnIfWeak(password);
    // A sealed vault's recovery key, shown once at its making.
    if (VaultKeys::isSealed(created.value()))
        RecoveryKeyDialog::makeAndShow(m_app, window(), false);
    // Emitted last, after the weak-password warning and the recovery key dialog.
    emit vaultCreated(password);
}

// The comparison uses the raw texts; only the emptiness check ignores spaces, so "ab " and "ab" do
// not agree.
bool GuideViewController::passwordsAgree()
{
    // Spaces alone are no password.
    if (m_passwordTextField->text().trimmed().isEmpty())
        return false;
    if (m_passwordTextField->text() != m_sourePasswordTextField->text()) {
        m_sourePasswordTextField->clear();
        m_sourePasswordTextField->setFocus();
        return false;
    }
    return true;
}

// Same password checks as next(), then an open panel starting in the Movies folder; the first
// chosen path goes to VaultSetup::useExistingVault with the password, hint and remember choice. No
// format is passed and no recovery key is shown.
void GuideViewController::useExistingVault()
{
    if (!passwordsAgree())
        return;
    const QStringList chosen = Panels::openPanel(
        window(), {localizedStringForKey(QStringLiteral("useExistingVault.title")),
                   QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), false, true, false});
    if (chosen.isEmpty())
        return;
    const QString password = m_sourePasswordTextField->text();
    auto used = VaultSetup::useExistingVault(m_app, chosen.first(), password, m_passwordHitTextField->text(),
                                             m_remmenberBtn->isChecked());
    if (!used.ok()) {
        Alerts::inform(window(), localizedStringForKey(QStringLiteral("vaultCreateFailed.message")),
                       ErrorText::localized(used.failure()),
                       localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
        return;
    }
    warnIfWeak(password);
    emit vaultCreated(password);
}

// Runs on every change of the password field; an empty field shows no word but still gets its
// level's color.
void GuideViewController::showStrength(const QString& typed)
{
    const int level = PassStrength::passwordLevel(typed);
    m_passwordLevelLabel->setText(typed.isEmpty() ? QString() : PassStrength::levelWord(level));
    // The color is written as six zero-padded hex digits: 0x00ff00 gives "color: #00ff00".
    m_passwordLevelLabel->setStyleSheet(
        QStringLiteral("color: #%1").arg(PassStrength::levelColor(level), 6, 16, QLatin1Char('0')));
}

void GuideViewController::warnIfWeak(const QString& password)
{
    // As after a change of password: a level-0 password is allowed, and the user is told.
    if (!ChangePassword::warnsWeak(password))
        return;
    Alerts::inform(window(), localizedStringForKey(QStringLiteral("passwordWeakSetup.message")),
                   localizedStringForKey(QStringLiteral("passwordSucInfomation.StringValue")),
                   localizedStringForKey(QStringLiteral("PasswordSucOk.StringValue")));
}

// Turns the lock picture on each edit: k is 4 to 8, so the angle is 2π/k, e.g. k = 4 gives π/2.
// The picture first jumps to the previous target, so an animation cut short by fast typing
// restarts from where it was headed.
void GuideViewController::turnLock()
{
    const int k = int(QRandomGenerator::global()->bounded(4, 9));
    const float angle = float(2 * std::numbers::pi / k);
    m_fiveImageView->setAngle(m_animationFlagValue);
    m_fiveImageView->animateTo(angle, 100);
    m_animationFlagValue = angle;
}

// A modal, fixed-size dialog holding the guide in tutorial mode; passing its last page accepts the
// dialog through BlackBlock and black().
WelcomeWindowController::WelcomeWindowController(AppDelegate& app, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WelcomeWindowController"));
    setWindowTitle(localizedStringForKey(QStringLiteral("HelpMenuItem2.title")));
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setWindowOpacity(0.97);
    Theme::fillBackground(this, QColor(44, 44, 47, 230));
    m_guide = new GuideViewController(app, true, this);
    m_guide->BlackBlock = [this] { black(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_guide);
    // Fixed at contentSize(), 800 by 540, so the dialog cannot be resized.
    setFixedSize(GuideViewController::contentSize());
}

void WelcomeWindowController::black()
{
    accept();
}
