#pragma once

#include <QLoggingCategory>

// Every log line of the application goes through this category ("ombrel"),
// which Qt writes to standard error. QT_LOGGING_RULES can silence or enable it.
Q_DECLARE_LOGGING_CATEGORY(lcOmbrel)

#define OMB_LOG(...) qCInfo(lcOmbrel, __VA_ARGS__)
#define OMB_WARN(...) qCWarning(lcOmbrel, __VA_ARGS__)
