#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// Dates and sizes as the windows show them, in the language chosen now.
namespace DisplayText {

// The parts of a local date and time ("year", "month" (its name), "day",
// "hour", "minute", "second", "weekday" (its name)); now when no date is given.
QMap<QString, QString> dateParts(const std::optional<QDateTime>& date = std::nullopt);
// The name of a day of the week, Sunday being 1; empty outside 1..7.
QString weekdayName(int day);
// The name of a month, 1 to 12; any other number names December.
QString monthName(int month);
// "12.00 KB" and the like, for a byte count.
QString sizeText(qint64 bytes);

} // namespace DisplayText
