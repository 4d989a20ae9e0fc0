#include "Alerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace Alerts {

namespace {

QList<Answer> g_queued;
QStringList g_shown;
QStringList g_shownInformative;

} // namespace

void inform(QWidget* parent, const QString& message, const QString& informative, const QString& button)
{
    g_shown.append(message);
    g_shownInformative.append(informative);
    if (!g_queued.isEmpty()) {
        g_queued.takeFirst();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"), message, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

Answer ask(QWidget* parent, const QString& message, const QString& informative, const QString& first,
           const QString& second)
{
    g_shown.append(message);
    g_shownInformative.append(informative);
    if (!g_queued.isEmpty())
        return g_queued.takeFirst();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"), message, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    QPushButton* firstButton = box.addButton(first, QMessageBox::AcceptRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(firstButton);
    box.exec();
    return box.clickedButton() == firstButton ? Answer::First : Answer::Second;
}

void queueAnswers(const QList<Answer>& answers)
{
    g_queued = answers;
}

QStringList takeShownMessages()
{
    return std::exchange(g_shown, {});
}

QStringList takeShownInformativeTexts()
{
    return std::exchange(g_shownInformative, {});
}

} // namespace Alerts
