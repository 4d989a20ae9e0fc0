/*
 * Builds the modal preferences dialog: a toolbar of checkable actions in one exclusive group, a
 * separator, and a pane area below. Choosing an action calls setContentIdentifier. That makes a
 * fresh pane for the identifier, swaps it into the area, checks the matching action and sizes the
 * window to fit. The first action's pane is shown during construction.
 */
#include "PreferencesWindow.h"

#include "AdvancedViewController.h"
#include "GeneralViewController.h"
#include "PasswordViewController.h"
#include "ShortcutsViewController.h"
#include "app/Localization.h"
#include "app/Resources.h"

#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QToolBar>
#include <QVBoxLayout>

PreferencesWindow::PreferencesWindow(AppDelegate& app, std::function<bool()> vaultBusy,
                                                         QWidget* parent)
    : QDialog(parent), m_app(app), m_vaultBusy(std::move(vaultBusy))
{
    setWindowTitle(localizedStringForKey(QStringLiteral("preferences.title")));
    setModal(true);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // In an exclusive group, checking one item unchecks the others, so the toolbar acts as a
    // single choice.
    m_items = new QActionGroup(this);
    m_items->setExclusive(true);
    addToolBarItem(QStringLiteral("General"), QStringLiteral("About/PrefGeneral@2x.png"),
                   localizedStringForKey(QStringLiteral("General")));
    addToolBarItem(QStringLiteral("Password"), QStringLiteral("About/PrefsIconPassword@2x.png"),
                   localizedStringForKey(QStringLiteral("Password")));
    addToolBarItem(QStringLiteral("Shortcuts"), QStringLiteral("About/PrefsIconShortcuts@2x.png"),
                   localizedStringForKey(QStringLiteral("Shortcuts")));
    addToolBarItem(QStringLiteral("Advanced"), QStringLiteral("About/PrefsIconAdvanced@2x.png"),
                   localizedStringForKey(QStringLiteral("Advanced")));
    // triggered fires on user choices, not on the setChecked calls made in code.
    connect(m_items, &QActionGroup::triggered, this, &PreferencesWindow::toolBarAction);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(line);
    m_paneArea = new QVBoxLayout;
    m_paneArea->setContentsMargins(20, 12, 20, 12);
    layout->addLayout(m_paneArea, 1);

    // Shows the first item (General) straight away, so the window is never open without a pane.
    m_items->actions().constFirst()->setChecked(true);
    setContentIdentifier(m_items->actions().constFirst()->objectName());
}

QAction* PreferencesWindow::addToolBarItem(const QString& identifier, const QString& icon,
                                                     const QString& label)
{
    const QImage image = Resources::imageWithfileName(icon);
    // When the image cannot be loaded, the item has no icon but still shows its label.
    auto* item = new QAction(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)), label, m_items);
    item->setObjectName(identifier);
    item->setCheckable(true);
    // The action joined the group when it was made with the group as parent, so the count already
    // includes it and gives its 1-based position.
    item->setData(m_items->actions().size()); // the tag: 1 for the first item
    m_toolBar->addAction(item);
    return item;
}

void PreferencesWindow::toolBarAction(QAction* item)
{
    setContentIdentifier(item->objectName());
}

void PreferencesWindow::setContentIdentifier(const QString& identifier)
{
    QWidget* pane = nullptr;
    // Unknown identifiers fall through to General.
    if (identifier == QLatin1String("Advanced"))
        pane = new AdvancedViewController(m_app, m_vaultBusy);
    else if (identifier == QLatin1String("Shortcuts"))
        pane = new ShortcutsViewController;
    else if (identifier == QLatin1String("Password"))
        pane = new PasswordViewController(m_app);
    else
        pane = new GeneralViewController(m_app);
    // The old pane is taken out of the layout and hidden at once, and deleteLater destroys it only
    // once control returns to the event loop.
    if (m_pane) {
        m_paneArea->removeWidget(m_pane);
        m_pane->hide();
        m_pane->deleteLater();
    }
    m_pane = pane;
    m_paneArea->addWidget(m_pane);
    m_pane->show();
    // Checks the matching action even when the call came from code rather than the toolbar; the
    // exclusive group unchecks the rest.
    for (QAction* item : m_items->actions()) {
        if (item->objectName() == identifier)
            item->setChecked(true);
    }
    fitToPane();
}

void PreferencesWindow::fitToPane()
{
    // Fixed width; taller only when a pane's texts need it.
    layout()->activate();
    // Wrapped labels make the height depend on the width, so the layout is asked at the fixed
    // width. For example, a pane that needs 230 still gets 270, and one that needs 320 gets 320.
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(kWidth, qMax(kMinimumHeight, needed));
}
