#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Shows a desktop notification and tells when the user clicked it.
class Notifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Returns at once; failed() follows when no notification could be shown.
    virtual void notify(const QString& title, const QString& body) = 0;
    // The text of the button that shows the application, in the language
    // shown now; notifiers without such a button ignore it.
    virtual void setActionLabel(const QString& label) { Q_UNUSED(label); }

signals:
    // The user clicked the notification (or its "show" action).
    void activated();
    // No notification server took it: the caller may say it another way.
    void failed(const QString& title, const QString& body);
};

// The freedesktop notification server (org.freedesktop.Notifications).
class DBusNotifier : public Notifier
{
    Q_OBJECT
public:
    // actionLabel: the text of the button that shows the application.
    DBusNotifier(const QDBusConnection& bus, const QString& actionLabel, QObject* parent = nullptr);

    void notify(const QString& title, const QString& body) override;
    void setActionLabel(const QString& label) override { m_actionLabel = label; }

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QString m_actionLabel;
    QList<uint> m_shown;
};
