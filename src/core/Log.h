#pragma once

#include <QLoggingCategory>

// Every log line of the application goes through this category ("ombrel"),
// which Qt writes to standard error. The routine lines are debug lines, off
// unless QT_LOGGING_RULES="ombrel.debug=true" turns them on; warnings show.
Q_DECLARE_LOGGING_CATEGORY(lcOmbrel)

#define OMB_LOG(...) qCDebug(lcOmbrel, __VA_ARGS__)
#define OMB_WARN(...) qCWarning(lcOmbrel, __VA_ARGS__)
