#pragma once

#include <QJsonValue>
#include <QLatin1StringView>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppDelegate;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;

// What every preferences pane shares: controls bound to one settings key
// each, showing the stored value and writing the settings file at once.
class PreferencesPane : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesPane(AppDelegate& app, QWidget* parent = nullptr);

protected:
    // Stores one key and writes the settings file; an alert says so when the
    // file cannot be written (the choice then holds for this run only).
    bool store(QLatin1StringView key, const QJsonValue& value);

    // A check box showing the key as 0/1 and storing each change, in a row
    // whose title wraps (a click on the title toggles the box too).
    struct CheckRow
    {
        QCheckBox* box;
        QWidget* row;
    };
    // onWhenAbsent: the choice is on until the user turns it off. apply, when
    // given, carries a change out before it is stored; when it returns false
    // the box goes back and nothing is stored.
    CheckRow boundCheckBox(const char* objectName, const QString& title, QLatin1StringView key,
                           bool onWhenAbsent = false, std::function<bool(bool on)> apply = {});
    // A pop-up showing the stored index (the first item when missing or out of
    // range) and storing the chosen one.
    QComboBox* boundPopUp(const char* objectName, const QStringList& items, QLatin1StringView key);
    // A wrapped explanatory text in the smaller, quieter style.
    static QLabel* descriptionLabel(const char* objectName, const QString& text);
    // A bold caption at the left of a form row.
    static QLabel* captionLabel(const char* objectName, const QString& text);
    // The pane's layout: captions right-aligned beside their controls.
    QFormLayout* paneForm();

    AppDelegate& m_app;
};
