#pragma once

#include <QDialog>

#include <functional>

class AppDelegate;
class QAction;
class QActionGroup;
class QToolBar;
class QVBoxLayout;

// The preferences: a toolbar of four panes (General, Password, Shortcuts,
// Advanced), each control bound to one settings key and saved at once.
// A new pane is made each time one is shown, so it shows the stored values.
class PreferencesWindow : public QDialog
{
    Q_OBJECT
public:
    // vaultBusy: true while a job works in the vault; the vault is not moved then.
    explicit PreferencesWindow(AppDelegate& app, std::function<bool()> vaultBusy = {},
                                         QWidget* parent = nullptr);

    static constexpr int kWidth = 480;
    static constexpr int kMinimumHeight = 270;

    QToolBar* toolBar() const { return m_toolBar; }
    QWidget* currentPane() const { return m_pane; }

    // Shows the pane of a toolbar identifier ("General", "Password",
    // "Shortcuts", "Advanced"; anything else shows General).
    void setContentIdentifier(const QString& identifier);

private slots:
    void toolBarAction(QAction* item);

private:
    QAction* addToolBarItem(const QString& identifier, const QString& icon, const QString& label);
    void fitToPane();

    AppDelegate& m_app;
    std::function<bool()> m_vaultBusy;
    QToolBar* m_toolBar = nullptr;
    QActionGroup* m_items = nullptr;
    QVBoxLayout* m_paneArea = nullptr;
    QWidget* m_pane = nullptr;
};
