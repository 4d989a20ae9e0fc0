/*
 * Builds the shown sentence of an Error from the string table. keyFor picks the key from the code
 * and from whether a path is named, filled puts values into the "%@" marks in order, and a
 * non-empty detail wraps the sentence in the error.withDetail template.
 */
#include "ErrorText.h"

#include "app/Localization.h"

namespace ErrorText {

namespace {

// Fills each "%@" of text with the next of values, in order.
QString filled(QString text, const QStringList& values)
{
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%@"), from);
        // Values beyond the number of marks are dropped, and marks beyond the number of values
        // stay in the text.
        if (at < 0)
            break;
        text.replace(at, 2, value);
        // Searching resumes after the inserted value, so a "%@" inside a value is never filled.
        // For example, "%@ in %@" with {"a%@", "b"} gives "a%@ in b".
        from = at + value.size();
    }
    return text;
}

} // namespace

QString keyFor(Error::Code code, bool withPath)
{
    QString key = QStringLiteral("error.") + Error::codeName(code);
    if (!withPath)
        key += QStringLiteral(".noPath");
    return key;
}

QString localized(const Error& error)
{
    const bool withPath = !error.path.isEmpty();
    QString sentence = localizedStringForKey(keyFor(error.code, withPath));
    if (withPath)
        sentence = filled(sentence, {error.path});
    if (error.detail.isEmpty())
        return sentence;
    return filled(localizedStringForKey(QStringLiteral("error.withDetail")), {sentence, error.detail});
}

QStringList localized(const QList<Error>& errors)
{
    QStringList sentences;
    for (const Error& error : errors)
        sentences.append(localized(error));
    return sentences;
}

} // namespace ErrorText
