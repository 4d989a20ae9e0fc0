/*
 * Shows the application's modal boxes, or answers them from test queues. Each call first records
 * its message and informative text, so tests can read back what would have been shown, then takes
 * the next queued answer when one waits; only with an empty queue does a dialog open. inform and
 * ask draw from one shared queue, so inform also uses up a queued answer; choose and askText have
 * queues of their own.
 */
#include "Alerts.h"

#include <QInputDialog>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Alerts {

namespace {

QList<Answer> g_queued;
QList<int> g_queuedChoices;
QList<std::optional<QString>> g_queuedTexts;
QStringList g_shown;
QStringList g_shownInformative;

} // namespace

void makeReadable(QMessageBox& box)
{
    // The styles of the dark window the box is opened over (light grey
    // labels) would cascade into it: the box keeps the desktop's own colours,
    // whose text reads well on its background.
    box.setPalette(QApplication::palette());
    // The palette() roles in the sheet resolve against the palette set on the line above.
    box.setStyleSheet(QStringLiteral("QLabel { color: palette(window-text); background: transparent; }"
                                     "QPushButton { color: palette(button-text); }"));
}

void inform(QWidget* parent, const QString& message, const QString& informative, const QString& button)
{
    g_shown.append(message);
    g_shownInformative.append(informative);
    // A queued answer stands for the click; its value is dropped here.
    if (!g_queued.isEmpty()) {
        g_queued.takeFirst();
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ombrel"), message, QMessageBox::NoButton, parent);
    makeReadable(box);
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
    makeReadable(box);
    box.setInformativeText(informative);
    QPushButton* firstButton = box.addButton(first, QMessageBox::AcceptRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.setDefaultButton(firstButton);
    box.exec();
    // Any outcome other than a click on the first button, closing included, counts as Second.
    return box.clickedButton() == firstButton ? Answer::First : Answer::Second;
}

int choose(QWidget* parent, const QString& message, const QString& informative, const QStringList& buttons)
{
    g_shown.append(message);
    g_shownInformative.append(informative);
    if (!g_queuedChoices.isEmpty())
        return g_queuedChoices.takeFirst();
    QMessageBox box(QMessageBox::Question, QStringLiteral("Ombrel"), message, QMessageBox::NoButton, parent);
    makeReadable(box);
    box.setInformativeText(informative);
    QList<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The last of two or more buttons gets the reject role and the others accept: with three
        // buttons the roles are accept, accept, reject. A single button is accepted.
        const bool last = i == buttons.size() - 1 && buttons.size() > 1;
        added.append(box.addButton(buttons.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    // The first button is the default, so Return picks index 0.
    if (!added.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
    box.exec();
    // indexOf gives -1 when the clicked button is none of those added.
    return int(added.indexOf(box.clickedButton()));
}

std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label, const QString& proposed,
                               bool secret)
{
    // Only the label is recorded, with an empty informative text, so the two lists stay the same
    // length.
    g_shown.append(label);
    g_shownInformative.append(QString());
    if (!g_queuedTexts.isEmpty())
        return g_queuedTexts.takeFirst();
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, secret ? QLineEdit::Password : QLineEdit::Normal,
                                               proposed, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void queueAnswers(const QList<Answer>& answers)
{
    // Replaces whatever was still queued rather than adding to it.
    g_queued = answers;
}

void queueChoices(const QList<int>& choices)
{
    g_queuedChoices = choices;
}

void queueTexts(const QList<std::optional<QString>>& texts)
{
    g_queuedTexts = texts;
}

QStringList takeShownMessages()
{
    // Returns and clears the record, so the next call starts empty.
    return std::exchange(g_shown, {});
}

QStringList takeShownInformativeTexts()
{
    return std::exchange(g_shownInformative, {});
}

} // namespace Alerts
