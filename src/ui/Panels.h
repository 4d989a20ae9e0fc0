#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// Open and save panels. Tests queue the answers instead of choosing: while
// answers are queued, no panel is shown; an empty answer stands for Cancel.
namespace Panels {

struct SavePanel
{
    QString title;
    QString message;
    QString startFolder;
    QString proposedName;
};

// The chosen path; nothing when cancelled.
std::optional<QString> savePanel(QWidget* parent, const SavePanel& panel);

struct OpenPanel
{
    QString title;
    QString startFolder;
    bool files = true;
    bool folders = true;
    bool multiple = true;
};

// The chosen paths; empty when cancelled.
QStringList openPanel(QWidget* parent, const OpenPanel& panel);

// Test seam: each queued answer serves one panel, in order.
void queueAnswers(const QList<QStringList>& answers);
// The titles of the panels shown (or answered from the queue) since the last call.
QStringList takeShownPanels();

} // namespace Panels
