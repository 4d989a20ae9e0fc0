/*
 * Builds the General preferences pane from three check boxes and two pop-ups. Each control is
 * bound to a settings key through the PreferencesPane helpers and placed in the pane's form. The
 * launch-on-login box also runs a callback that asks Autostart to change the login entry, shows an
 * alert if that fails, and returns whether it succeeded. When no system tray is available, both
 * assistant boxes are disabled and a note is placed between them. Check-box toggles and pop-up
 * choices are also written to the log.
 */
#include "GeneralViewController.h"

#include "Alerts.h"
#include "ErrorText.h"
#include "TrayAssistant.h"
#include "app/Localization.h"
#include "platform/Autostart.h"
#include "app/SettingsKeys.h"
#include "core/Log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A pop-up with the description under it, as one form field.
QVBoxLayout* withDescription(QWidget* popUp, QLabel* description)
{
    // The tight spacing keeps the description visually tied to its pop-up. Left alignment keeps
    // the pop-up at its own width instead of stretching it across the form column.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(popUp, 0, Qt::AlignLeft);
    column->addWidget(description);
    return column;
}

} // namespace

GeneralViewController::GeneralViewController(AppDelegate& app, QWidget* parent) : PreferencesPane(app, parent)
{
    const CheckRow checkBox1 =
        boundCheckBox("checkBox1", localizedStringForKey(QStringLiteral("general_checkBox1")),
                      SettingsKeys::UseMenuBarAssistant);
    // The autostart entry is written or removed before the choice is stored.
    const CheckRow checkBox2 =
        boundCheckBox("checkBox2", localizedStringForKey(QStringLiteral("general_checkBox2")),
                      SettingsKeys::LaunchAssistantOnLogin, false, [this](bool on) {
                          // The alert is parented to the pane's window. Returning done.ok() tells
                          // the binding whether Autostart accepted the change.
                          auto done = Autostart::setEnabled(on);
                          if (!done.ok())
                              Alerts::inform(window(), localizedStringForKey(QStringLiteral("autostart.failed")),
                                             ErrorText::localized(done.failure()),
                                             localizedStringForKey(QStringLiteral("Ok")));
                          return done.ok();
                      });
    // Ombrel sends nothing: the usage-data choice has no box (its key stays as it is).
    const CheckRow lockWithSession =
        boundCheckBox("lockWithSession", localizedStringForKey(QStringLiteral("general_lockWithSession")),
                      SettingsKeys::LockWithSession, true);
    // These connections only log the new state; storing the value is left to the binding.
    connect(checkBox1.box, &QCheckBox::toggled, this,
            [](bool on) { OMB_LOG("_checkBox1.state:%d", on ? 1 : 0); });
    connect(checkBox2.box, &QCheckBox::toggled, this,
            [](bool on) { OMB_LOG("_checkBox2.state:%d", on ? 1 : 0); });
    // Without a tray there is nowhere for the assistant to live.
    QLabel* noTray = nullptr;
    // noTray stays null unless this branch runs, and the layout below adds the note only when it
    // is set.
    if (!TrayAssistant::systemTrayAvailable()) {
        checkBox1.box->setEnabled(false);
        checkBox2.box->setEnabled(false);
        noTray = descriptionLabel("noTrayLabel", localizedStringForKey(QStringLiteral("general_noTray")));
    }

    // The item labels come from numbered localization keys, and the order of this list is the
    // order shown in the pop-up.
    QComboBox* popBtn1 = boundPopUp("popBtn1",
                                    {localizedStringForKey(QStringLiteral("general_p1_item0")),
                                     localizedStringForKey(QStringLiteral("general_p1_item1")),
                                     localizedStringForKey(QStringLiteral("general_p1_item2")),
                                     localizedStringForKey(QStringLiteral("general_p1_item3")),
                                     localizedStringForKey(QStringLiteral("general_p1_item4"))},
                                    SettingsKeys::IdleLockChoice);
    QComboBox* popBtn2 = boundPopUp("popBtn2",
                                    {localizedStringForKey(QStringLiteral("general_p2_item0")),
                                     localizedStringForKey(QStringLiteral("general_p2_item1")),
                                     localizedStringForKey(QStringLiteral("general_p2_item2"))},
                                    SettingsKeys::QuitChoice);
    // activated fires only when the user picks an item, not when the index is set in code, so only
    // user choices are logged. Each lambda captures its own pop-up, so it logs that pop-up's item
    // text.
    for (QComboBox* popUp : {popBtn1, popBtn2}) {
        connect(popUp, &QComboBox::activated, this,
                [popUp](int index) { OMB_LOG("%s", qUtf8Printable(popUp->itemText(index))); });
    }

    // Rows from top to bottom: the two assistant boxes (with the no-tray note between them), the
    // idle-lock pop-up, the lock-with-session box, then the quit pop-up. Rows without a caption
    // get an empty label.
    QFormLayout* form = paneForm();
    auto* boxes = new QVBoxLayout;
    boxes->setSpacing(4);
    boxes->addWidget(checkBox1.row);
    if (noTray)
        boxes->addWidget(noTray);
    boxes->addWidget(checkBox2.row);
    form->addRow(QString(), boxes);
    form->addRow(
        captionLabel("descTitleLabel1", localizedStringForKey(QStringLiteral("general_descTitleLabel1"))),
        withDescription(popBtn1, descriptionLabel("descLabel1", localizedStringForKey(
                                                                    QStringLiteral("general_descLabel1")))));
    form->addRow(QString(), lockWithSession.row);
    form->addRow(
        captionLabel("descTitleLabel2", localizedStringForKey(QStringLiteral("general_descTitleLabel2"))),
        withDescription(popBtn2, descriptionLabel("descLabel2", localizedStringForKey(
                                                                    QStringLiteral("general_descLabel2")))));
}
