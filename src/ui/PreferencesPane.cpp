#include "PreferencesPane.h"

#include "Alerts.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

PreferencesPane::PreferencesPane(AppDelegate& app, QWidget* parent) : QWidget(parent), m_app(app) {}

bool PreferencesPane::store(QLatin1StringView key, const QJsonValue& value)
{
    m_app.settings().setValue(key, value);
    auto saved = m_app.updateSettings();
    if (saved.ok())
        return true;
    Alerts::inform(window(), localizedStringForKey(QStringLiteral("preferences.saveFailed")), saved.error(),
                   localizedStringForKey(QStringLiteral("Ok")));
    return false;
}

QCheckBox* PreferencesPane::boundCheckBox(const char* objectName, const QString& title, QLatin1StringView key)
{
    auto* box = new QCheckBox(title, this);
    box->setObjectName(QLatin1String(objectName));
    box->setChecked(m_app.settings().boolValue(key));
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { store(key, on ? 1 : 0); });
    return box;
}

QComboBox* PreferencesPane::boundPopUp(const char* objectName, const QStringList& items,
                                       QLatin1StringView key)
{
    auto* popUp = new QComboBox(this);
    popUp->setObjectName(QLatin1String(objectName));
    popUp->addItems(items);
    const qint64 stored = m_app.settings().intValue(key);
    popUp->setCurrentIndex(stored >= 0 && stored < items.size() ? int(stored) : 0);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(popUp, &QComboBox::activated, this, [this, key](int index) { store(key, index); });
    return popUp;
}

QLabel* PreferencesPane::descriptionLabel(const char* objectName, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

QLabel* PreferencesPane::captionLabel(const char* objectName, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}
