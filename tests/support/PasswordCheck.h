#pragma once

#include "ui/LoginViewController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QWidget>

// The login screen checks a password on a worker thread: after typing one
// into (or confirming) the screen that holds widget, wait for its answer.
// Any other widget returns at once.
inline void waitForPasswordCheck(QWidget* widget)
{
    QPointer<LoginViewController> login;
    for (QWidget* w = widget; w && !login; w = w->parentWidget())
        login = qobject_cast<LoginViewController*>(w);
    const QDeadlineTimer deadline(30000);
    while (login && login->isChecking() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
