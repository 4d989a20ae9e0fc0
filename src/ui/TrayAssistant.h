#pragma once

#include "model/FileModel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AppDelegate;
class CustomWindowController;
class QMenu;
class QSystemTrayIcon;

// The assistant in the desktop's tray (StatusNotifierItem on KDE, and on
// GNOME with the AppIndicator extension): its menu opens the window, locks,
// hides or unhides the most recent items, hides everything and quits. While
// it is shown, closing the window keeps Ombrel running in the tray.
class TrayAssistant : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRecentItems = 5;

    TrayAssistant(AppDelegate& app, CustomWindowController& controller, QObject* parent = nullptr);
    ~TrayAssistant() override;

    // Whether the desktop shows tray icons; tests answer for it.
    static bool systemTrayAvailable();
    static void setAvailableForTesting(std::function<bool()> answer);

    // Shows or hides the icon as the General preference says (or as forced by
    // `ombrel --tray` for this run).
    void sync();
    void setForced(bool forced);
    bool isActive() const { return m_active; }

    QMenu* menu() const { return m_menu; }
    // A message from the tray icon (where notifications cannot be shown).
    void showMessage(const QString& title, const QString& body);
    // Rebuilds the menu from the vault as it is now (done before each showing).
    void rebuildMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleItem(const FileModelPtr& item);
    void hideAll();
    // A locked vault asks for the password in the window first.
    bool needsLogin();

    AppDelegate& m_app;
    CustomWindowController& m_controller;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    bool m_forced = false;
    bool m_active = false;
};
