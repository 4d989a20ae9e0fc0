#pragma once

#include "PreferencesPane.h"

#include "ConvertVault.h"

#include <functional>

class PathField;
class QLabel;
class QPushButton;

// The Advanced pane: the erase and unhide choices, the vault's location,
// which moves the whole vault folder when changed, and its stored format,
// which can be converted to the other one.
class AdvancedViewController : public PreferencesPane
{
    Q_OBJECT
public:
    AdvancedViewController(AppDelegate& app, VaultActions actions, QWidget* parent = nullptr);

    PathField* vaultPathLabel() const { return m_vaultPathLabel; }

public slots:
    // Asks for the new place and moves the vault there; an alert says why not.
    void changeVaultPathAction();
    // Says what the conversion does, asks the master password, then converts
    // the vault to the other format; an alert tells the outcome.
    void convertVaultAction();

private:
    bool refusedWhileBusy(const char* messageKey);
    void showMoved(const Result<VaultRelocation::Moved>& moved);
    void showFormat();

    VaultActions m_actions;
    PathField* m_vaultPathLabel = nullptr;
    QPushButton* m_changeButton = nullptr;
    QLabel* m_formatLabel = nullptr;
    QPushButton* m_convertButton = nullptr;
};
