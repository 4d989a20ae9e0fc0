/*
 * Provides the helpers that preferences panes are built from: check boxes and pop-ups that read
 * their settings key when made and call store on each change, plus two label styles and the form
 * layout. store sets one value in the AppDelegate's settings, saves the file and shows an alert
 * when saving fails. A check box row pairs the box with a wrapping TitleLabel that passes clicks
 * on to it.
 */
#include "PreferencesPane.h"

#include "Alerts.h"
#include "ErrorText.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>

namespace {

// The wrapping title of a check box; clicking it clicks the box.
class TitleLabel : public QLabel
{
public:
    TitleLabel(const QString& text, QCheckBox* box) : QLabel(text), m_box(box)
    {
        setWordWrap(true);
        // Making the box the buddy sends the label's mnemonic to the box.
        setBuddy(box);
    }

    // Wide enough for one line where there is room: a wrapped label's own
    // hint assumes two lines, which leaves gaps between the rows.
    QSize sizeHint() const override
    {
        // Text width plus both margins and four pixels, capped at 360. For example, a 200-pixel
        // text with no margin asks for 204, and heightForWidth at that width gives one line.
        const int width = qMin(fontMetrics().horizontalAdvance(text()) + 2 * margin() + 4, 360);
        return {width, heightForWidth(width)};
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left-button release inside the label counts, so a press dragged off the label
        // does not toggle the box; a disabled box is left alone.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_box->isEnabled())
            m_box->click();
        QLabel::mouseReleaseEvent(event);
    }

private:
    QCheckBox* m_box;
};

} // namespace

PreferencesPane::PreferencesPane(AppDelegate& app, QWidget* parent) : QWidget(parent), m_app(app) {}

bool PreferencesPane::store(QLatin1StringView key, const QJsonValue& value)
{
    m_app.settings().setValue(key, value);
    // A failed save becomes a localized alert over the pane's window, and store returns false.
    auto saved = m_app.updateSettings();
    if (saved.ok())
        return true;
    Alerts::inform(window(), localizedStringForKey(QStringLiteral("preferences.saveFailed")),
                   ErrorText::localized(saved.failure()),
                   localizedStringForKey(QStringLiteral("Ok")));
    return false;
}

PreferencesPane::CheckRow PreferencesPane::boundCheckBox(const char* objectName, const QString& title,
                                                         QLatin1StringView key, bool onWhenAbsent,
                                                         std::function<bool(bool on)> apply)
{
    auto* row = new QWidget(this);
    auto* box = new QCheckBox(row);
    box->setObjectName(QLatin1String(objectName));
    box->setAccessibleName(title);
    // The key is read as a boolean, with onWhenAbsent used when the key is missing.
    box->setChecked(m_app.settings().boolValueOr(key, onWhenAbsent));
    connect(box, &QCheckBox::toggled, this, [this, box, key, apply](bool on) {
        // Without an apply callback the change is stored at once.
        if (apply && !apply(on)) {
            // The blocker keeps the reverting setChecked from emitting toggled again, which would
            // re-run apply with the opposite value.
            const QSignalBlocker quiet(box);
            box->setChecked(!on);
            return;
        }
        // Stored as 1 or 0, not as a JSON boolean. The result of store is not used, so after a
        // failed save the box stays as the user set it.
        store(key, on ? 1 : 0);
    });
    auto* text = new TitleLabel(title, box);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Both are top-aligned so a wrapped title starts level with the box.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    return {box, row};
}

QComboBox* PreferencesPane::boundPopUp(const char* objectName, const QStringList& items,
                                       QLatin1StringView key)
{
    auto* popUp = new QComboBox(this);
    popUp->setObjectName(QLatin1String(objectName));
    popUp->addItems(items);
    const qint64 stored = m_app.settings().intValue(key);
    // The range check also keeps the cast of the 64-bit value to int within the item count.
    popUp->setCurrentIndex(stored >= 0 && stored < items.size() ? int(stored) : 0);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on user choices, not on the setCurrentIndex above, so the initial value
    // is not stored again.
    connect(popUp, &QComboBox::activated, this, [this, key](int index) { store(key, index); });
    return popUp;
}

QLabel* PreferencesPane::descriptionLabel(const char* objectName, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setWordWrap(true);
    // Quieter than the captions, still dark enough to read (WCAG AA): the
    // text colour a third of the way towards the background.
    QPalette palette = label->palette();
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    // Each channel moves a third of the way from text to background; for example, black text (0)
    // on a white window (1) becomes grey at 0.333.
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(ink.redF() + (back.redF() - ink.redF()) / 3,
                                                            ink.greenF() + (back.greenF() - ink.greenF()) / 3,
                                                            ink.blueF() + (back.blueF() - ink.blueF()) / 3));
    label->setPalette(palette);
    // A dynamic property that style sheets can match.
    label->setProperty("paneDescription", true);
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

QFormLayout* PreferencesPane::paneForm()
{
    // Made with this pane as parent, so it becomes the pane's layout; each pane can call it only
    // once.
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setVerticalSpacing(8);
    return form;
}
