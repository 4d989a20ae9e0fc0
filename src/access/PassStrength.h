#pragma once

#include <QString>
#include <QStringList>

// How strong a candidate password is: a score from points for variety and
// length less points for well-known weak patterns, folded into a level from
// 0 to 4. Pure functions; the rating never refuses a password.
namespace PassStrength {

bool isNull(const QString& text);
bool isCharEqual(const QString& text);
bool isNumeric(const QString& text);
// Thirteen widely used weak passwords, in a fixed order.
const QStringList& commonUsers();

int checkPasswordStrength(const QString& password);
int passwordLevel(const QString& password);

// The word shown for a level and its colour as 0xRRGGBB.
QString levelWord(int level);
unsigned levelColor(int level);

} // namespace PassStrength
