/*
 * Shows file open and save dialogs unless test answers are queued. Every call first records its
 * panel's title in a shared list. While the queue holds answers, the call takes the front answer
 * instead of running a dialog. queueAnswers replaces the whole queue and takeShownPanels empties
 * the title list, so a test queues its answers, acts, and then reads the titles.
 */
#include "Panels.h"

#include <QFileDialog>

namespace Panels {

namespace {

QList<QStringList> g_queued;
QStringList g_shown;

std::optional<QStringList> queuedAnswer(const QString& title)
{
    // The title is recorded before the queue is checked, so panels that really open are listed
    // too.
    g_shown.append(title);
    if (g_queued.isEmpty())
        return std::nullopt;
    return g_queued.takeFirst();
}

} // namespace

std::optional<QString> savePanel(QWidget* parent, const SavePanel& panel)
{
    if (auto answer = queuedAnswer(panel.title)) {
        // An answer with no entries, or with an empty first path, counts as Cancel; of a longer
        // answer only the first path is used.
        if (answer->isEmpty() || answer->first().isEmpty())
            return std::nullopt;
        return answer->first();
    }
    QFileDialog dialog(parent, panel.title, panel.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::FileName, panel.message);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.selectFile(panel.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

QStringList openPanel(QWidget* parent, const OpenPanel& panel)
{
    if (auto answer = queuedAnswer(panel.title))
        return *answer;
    QFileDialog dialog(parent, panel.title, panel.startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A panel for folders alone picks one directory. Any other panel picks files, one or several
    // depending on multiple, so a panel for both files and folders is set to pick files here.
    if (panel.folders && !panel.files)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (panel.folders && panel.files) {
        // The platform dialog picks either files or folders; ours lets both be chosen.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void queueAnswers(const QList<QStringList>& answers)
{
    g_queued = answers;
}

QStringList takeShownPanels()
{
    // std::exchange returns the titles and leaves the list empty in one step.
    return std::exchange(g_shown, {});
}

} // namespace Panels
