/*
 * Defines the category; info and above show by default, debug stays off.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcOmbrel, "ombrel", QtInfoMsg)
