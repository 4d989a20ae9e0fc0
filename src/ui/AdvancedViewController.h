#pragma once

#include "PreferencesPane.h"

#include <functional>

class PathField;

// The Advanced pane: the erase and unhide choices and the vault's location,
// which moves the whole vault folder when changed.
class AdvancedViewController : public PreferencesPane
{
    Q_OBJECT
public:
    // vaultBusy: true while a job works in the vault, which must not move then.
    AdvancedViewController(AppDelegate& app, std::function<bool()> vaultBusy, QWidget* parent = nullptr);

    PathField* vaultPathLabel() const { return m_vaultPathLabel; }

public slots:
    // Asks for the new place and moves the vault there; an alert says why not.
    void changeVaultPathAction();

private:
    bool refusedWhileBusy();

    std::function<bool()> m_vaultBusy;
    PathField* m_vaultPathLabel = nullptr;
};
