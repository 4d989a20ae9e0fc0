#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The font and colour panels of the notes editor. Tests queue the answers
// instead of choosing: while answers are queued, no panel is shown; an empty
// answer stands for Cancel.
namespace FormatPanels {

// The chosen font; nothing when cancelled.
std::optional<QFont> fontPanel(QWidget* parent, const QFont& initial, const QString& title);
// The chosen colour; nothing when cancelled.
std::optional<QColor> colorPanel(QWidget* parent, const QColor& initial, const QString& title);

// Test seam: each queued answer serves one panel of its kind, in order.
void queueFontAnswers(const QList<std::optional<QFont>>& answers);
void queueColorAnswers(const QList<std::optional<QColor>>& answers);
// The titles of the panels shown (or answered from the queue) since the last call.
QStringList takeShownPanels();

} // namespace FormatPanels
