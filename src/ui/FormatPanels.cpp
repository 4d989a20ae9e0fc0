/*
 * Shows the font and colour dialogs, with queues that tests fill to answer them instead. Each call
 * first records its title. While the matching queue holds answers, the first one is taken and no
 * dialog opens, and a nullopt answer acts as a cancelled panel. takeShownPanels returns the
 * recorded titles and empties the list.
 */
#include "FormatPanels.h"

#include <QColorDialog>
#include <QFontDialog>

namespace FormatPanels {

namespace {

QList<std::optional<QFont>> g_fonts;
QList<std::optional<QColor>> g_colors;
QStringList g_shown;

} // namespace

std::optional<QFont> fontPanel(QWidget* parent, const QFont& initial, const QString& title)
{
    g_shown.append(title);
    if (!g_fonts.isEmpty())
        return g_fonts.takeFirst();
    bool chosen = false;
    const QFont font = QFontDialog::getFont(&chosen, initial, parent, title);
    if (!chosen)
        return std::nullopt;
    return font;
}

std::optional<QColor> colorPanel(QWidget* parent, const QColor& initial, const QString& title)
{
    g_shown.append(title);
    if (!g_colors.isEmpty())
        return g_colors.takeFirst();
    const QColor color = QColorDialog::getColor(initial, parent, title);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

void queueFontAnswers(const QList<std::optional<QFont>>& answers)
{
    // Replaces any answers still queued rather than adding to them.
    g_fonts = answers;
}

void queueColorAnswers(const QList<std::optional<QColor>>& answers)
{
    g_colors = answers;
}

QStringList takeShownPanels()
{
    return std::exchange(g_shown, {});
}

} // namespace FormatPanels
