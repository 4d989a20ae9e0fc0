#pragma once

#include "PreferencesPane.h"

#include "core/Result.h"
#include "vault/VaultConversion.h"
#include "vault/VaultRelocation.h"

#include <functional>

class PathField;
class QLabel;
class QPushButton;

// What the Advanced pane asks of the open vault. The window runs the long
// work off the interface thread and calls back on it; a pane without these
// (shown on its own) moves the vault itself and cannot convert it.
struct VaultActions
{
    // True while a job works in the vault, which must not move then.
    std::function<bool()> busy;
    std::function<void(const QString& destination,
                       std::function<void(const Result<VaultRelocation::Moved>&)> done)>
        move;
    std::function<void(VaultConversion::Format to,
                       std::function<void(const Result<VaultConversion::Report>&)> done)>
        convert;
};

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
