/*
 * Turns a date into named parts in local time and a byte count into a short size text. Month and
 * weekday names come from the current language's table through localizedStringForKey, so they
 * change as soon as the language is switched.
 */
#include "DisplayText.h"

#include "Localization.h"

namespace DisplayText {

QMap<QString, QString> dateParts(const std::optional<QDateTime>& date)
{
    // When no date is given, the current moment is used. A given date is moved into the user's
    // time zone before it is split, so a UTC time shows the local hour.
    const QDateTime local = (date ? *date : QDateTime::currentDateTime()).toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Pads to two digits: 7 becomes "07" and 23 stays "23".
    auto twoDigits = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QMap<QString, QString> parts;
    parts.insert(QStringLiteral("year"), QString::number(d.year()));
    parts.insert(QStringLiteral("month"), monthName(d.month()));
    parts.insert(QStringLiteral("day"), twoDigits(d.day()));
    parts.insert(QStringLiteral("hour"), twoDigits(t.hour()));
    parts.insert(QStringLiteral("minute"), twoDigits(t.minute()));
    parts.insert(QStringLiteral("second"), twoDigits(t.second()));
    // Qt counts Monday as 1 and Sunday as 7; the names count Sunday as 1.
    parts.insert(QStringLiteral("weekday"), weekdayName(d.dayOfWeek() % 7 + 1));
    return parts;
}

QString weekdayName(int day)
{
    if (day < 1 || day > 7)
        return localizedStringForKey(QString());
    return localizedStringForKey(QStringLiteral("weekItem%1.stringValue").arg(day));
}

QString monthName(int month)
{
    // Any number outside 1 to 11 becomes 12: both 0 and 13 name December.
    if (month < 1 || month > 11)
        month = 12;
    return localizedStringForKey(QStringLiteral("monthiItem%1.stringValue").arg(month));
}

QString sizeText(qint64 bytes)
{
    const double s = double(bytes);
    // Each unit is 1024 times the one before. For example, 1048576 bytes fails the MB test, which
    // starts at 1048577, and is not at most 1024, so it shows as "1024.00 KB". A count of 1024
    // shows as "1024.00 B".
    if (bytes > 1073741824)
        return QString::asprintf("%.02f GB", s / 1073741824.0);
    if (bytes >= 1048577)
        return QString::asprintf("%.02f MB", s / 1048576.0);
    if (bytes <= 1024)
        return QString::asprintf("%.02f B", s);
    return QString::asprintf("%.02f KB", s / 1024.0);
}

} // namespace DisplayText
