#pragma once

#include <QDialog>

class AppDelegate;
class QLabel;

// Shows a vault's new recovery key once, to be written down.
class RecoveryKeyDialog : public QDialog
{
    Q_OBJECT
public:
    RecoveryKeyDialog(const QString& recoveryKey, QWidget* parent = nullptr);

    QLabel* keyLabel() const { return m_key; }

    // Makes a new recovery key for this computer's sealed vault, after asking
    // whether the one there is may stop working (unless it is the first),
    // and shows it; a failure is told. Returns whether one was made.
    static bool makeAndShow(AppDelegate& app, QWidget* parent, bool askFirst);

private:
    QLabel* m_key = nullptr;
};
