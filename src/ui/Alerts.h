#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QMessageBox;
class QWidget;

// Modal alerts with one or two buttons. Tests queue the answers instead of
// clicking: while answers are queued, no dialog is shown.
namespace Alerts {

enum class Answer { First, Second };

// A warning with one button.
void inform(QWidget* parent, const QString& message, const QString& informative, const QString& button);
// A warning with two buttons; which one was chosen (Second also when closed).
Answer ask(QWidget* parent, const QString& message, const QString& informative, const QString& first,
           const QString& second);

// A question with several buttons: the index of the one chosen, -1 when
// the alert was closed without a choice.
int choose(QWidget* parent, const QString& message, const QString& informative, const QStringList& buttons);
// A line of text, shown as typed or hidden (a password); nothing when cancelled.
std::optional<QString> askText(QWidget* parent, const QString& title, const QString& label, const QString& proposed,
                               bool secret);

// Gives an alert box the desktop's own colours, whatever window it opens over.
void makeReadable(QMessageBox& box);

// Test seam.
void queueAnswers(const QList<Answer>& answers);
void queueChoices(const QList<int>& choices);
void queueTexts(const QList<std::optional<QString>>& texts);
// The messages shown (or answered from the queue) since the last call.
QStringList takeShownMessages();
// Their informative texts, in the same order.
QStringList takeShownInformativeTexts();

} // namespace Alerts
