#pragma once

#include <QList>
#include <QString>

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

// Test seam.
void queueAnswers(const QList<Answer>& answers);
// The messages shown (or answered from the queue) since the last call.
QStringList takeShownMessages();
// Their informative texts, in the same order.
QStringList takeShownInformativeTexts();

} // namespace Alerts
