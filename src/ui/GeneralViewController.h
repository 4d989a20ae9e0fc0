#pragma once

#include "PreferencesPane.h"

// The General pane: the menu-bar assistant choices, the idle lock and what
// happens on quitting.
class GeneralViewController : public PreferencesPane
{
    Q_OBJECT
public:
    explicit GeneralViewController(AppDelegate& app, QWidget* parent = nullptr);
};
