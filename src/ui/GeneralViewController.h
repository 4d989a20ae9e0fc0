#pragma once

#include "PreferencesPane.h"


// The General pane: the tray assistant choices, locking (with the session and
// when idle) and what happens on quitting.
class GeneralViewController : public PreferencesPane
{
    Q_OBJECT
public:
    explicit GeneralViewController(AppDelegate& app, QWidget* parent = nullptr);
};
