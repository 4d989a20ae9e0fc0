/*
 * Shows the progress of ItemJobs in a strip that slides in and out by animating its maximum height
 * between 0 and kPanelHeight. Signals from the jobs feed the name label, the state line and the
 * custom-painted track. A started job, or progress on a task, slides the strip in. Each progress
 * report updates the fraction and the remaining time, and a finished item moves on to the next
 * current item. A finished job slides the strip out once no job is busy. m_showing holds the
 * intended state, so the widget is hidden only after it has slid out.
 */
#include "ProgressPanel.h"

#include "app/Localization.h"
#include "app/Resources.h"
#include "vault/ItemJobs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>
#include <QVBoxLayout>

// The bar's track with its filled part: (track width - 4) x fraction.
class ProgressTrack : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by ProgressPanel before calling update(); values above 1 are not clamped here.
    double fraction = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor grey(100, 100, 104);
        painter.setPen(QPen(grey, 1));
        // The half-pixel inset keeps the 1-pixel outline sharp under antialiasing.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // Negative fractions give no fill. For example, a 204-pixel track at 0.5 fills 100 pixels,
        // starting 2 pixels in from the edge.
        const double filled = std::max(0.0, (width() - 4) * fraction);
        if (filled > 0) {
            painter.setBrush(grey);
            painter.drawRoundedRect(QRectF(2, 2, filled, height() - 4), 4, 4);
        }
    }
};

ProgressPanel::ProgressPanel(ItemJobs& jobs, QWidget* parent) : QWidget(parent), m_jobs(jobs)
{
    setObjectName(QStringLiteral("progressView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#progressView { background: rgb(44,44,47); }"
                                 "QLabel { color: rgb(186,186,189); }"));

    auto* progressLine = new QFrame(this);
    progressLine->setObjectName(QStringLiteral("progressLine"));
    progressLine->setFixedHeight(1);
    progressLine->setStyleSheet(QStringLiteral("background: rgb(69,69,71);"));

    m_nameLabel = new QLabel(this);
    m_nameLabel->setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets the label shrink below its text width, so showName's
    // eliding decides what fits.
    m_nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_progressStateLabel = new QLabel(localizedStringForKey(QStringLiteral("Completed")), this);
    m_progressStateLabel->setObjectName(QStringLiteral("progressStateLabel"));
    m_progressStateLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_progressbarBack = new ProgressTrack(this);
    m_progressbarBack->setObjectName(QStringLiteral("progressbarBack"));
    m_progressbarBack->setFixedHeight(12);

    m_encryptCancelBtn = new QPushButton(this);
    m_encryptCancelBtn->setObjectName(QStringLiteral("encryptCancelBtn"));
    const QImage cancelImage = Resources::imageWithfileName(QStringLiteral("About/ActivityCancel.png"));
    m_encryptCancelBtn->setIcon(cancelImage.isNull() ? QIcon::fromTheme(QStringLiteral("process-stop"))
                                                     : QIcon(QPixmap::fromImage(cancelImage)));
    m_encryptCancelBtn->setFlat(true);
    m_encryptCancelBtn->setFixedSize(22, 22);
    m_encryptCancelBtn->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_encryptCancelBtn->setToolTip(localizedStringForKey(QStringLiteral("Cancel.StringValue")));

    auto* barRow = new QHBoxLayout;
    barRow->addWidget(m_progressbarBack, 1);
    barRow->addWidget(m_encryptCancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 6);
    layout->setSpacing(4);
    layout->addWidget(progressLine);
    layout->addWidget(m_nameLabel);
    layout->addLayout(barRow);
    layout->addWidget(m_progressStateLabel);

    // Animating maximumHeight lets the layout squeeze the panel while it slides; the panel starts
    // at 0 height and hidden.
    m_slide = new QPropertyAnimation(this, "maximumHeight", this);
    m_slide->setDuration(500);
    m_slide->setEasingCurve(QEasingCurve::InOutQuad);
    // Hides the widget only when the slide ended while not showing, so a completed slide-in stays
    // visible.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_showing)
            hide();
    });

    setMaximumHeight(0);
    hide();

    connect(m_encryptCancelBtn, &QPushButton::clicked, &m_jobs, &ItemJobs::encryptCancelBtnAction);
    connect(&m_jobs, &ItemJobs::jobStarted, this, [this] {
        showCurrent();
        addAnimation();
    });
    connect(&m_jobs, &ItemJobs::progress, this, &ProgressPanel::onProgress);
    connect(&m_jobs, &ItemJobs::taskProgress, this, [this](const QString& title, double fraction) {
        showName(title);
        m_progressStateLabel->setText(localizedStringForKey(QStringLiteral("process.text")));
        // A fraction outside 0..1 leaves the bar as it is, while the name and state still update.
        if (fraction >= 0 && fraction <= 1)
            setFraction(fraction);
        if (!m_showing)
            addAnimation();
    });
    connect(&m_jobs, &ItemJobs::itemFinished, this, [this] {
        // The next item is shown from 0, with no index after its name.
        if (FileModelPtr next = m_jobs.currentItem())
            showItem(next, 0);
    });
    // A job that began before the panel was made (a recovery at login).
    if (m_jobs.currentItem() || !m_jobs.currentTask().isEmpty()) {
        showCurrent();
        addAnimation();
    }
    connect(&m_jobs, &ItemJobs::jobFinished, this, [this] {
        // While another job is still busy, the strip stays in.
        if (m_jobs.isBusy())
            return;
        m_progressStateLabel->setText(localizedStringForKey(QStringLiteral("Completed")));
        removeAnimation();
    });
}

void ProgressPanel::retitle()
{
    m_encryptCancelBtn->setToolTip(localizedStringForKey(QStringLiteral("Cancel.StringValue")));
    if (!m_jobs.isBusy())
        m_progressStateLabel->setText(localizedStringForKey(QStringLiteral("Completed")));
}

QString ProgressPanel::remainingText(double remainingSeconds)
{
    // The table's text is a printf format with one floating-point argument;
    // it is filled here without handing a translated text to printf.
    static const QRegularExpression number(QStringLiteral("%(\\.(\\d+))?[fg]"));
    // "1 second", "2 seconds": the form the language uses for the number shown.
    const qint64 shown = qint64(std::llround(remainingSeconds));
    // The rounded seconds are passed so the plural form matches the number shown; for example, 1.4
    // rounds to 1 and takes the singular.
    QString text = Localization::instance().localizedStringForKey(QStringLiteral("ProgressState"), shown);
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return text;
    // With no precision in the format, 6 is used, as printf does for %f; any precision is capped
    // at 6. For example, %.0f with 12.6 becomes 13.
    const int precision = match.captured(2).isEmpty() ? 6 : match.captured(2).toInt();
    return text.replace(match.capturedStart(), match.capturedLength(),
                        QString::number(remainingSeconds, 'f', std::min(precision, 6)));
}

void ProgressPanel::showItem(const FileModelPtr& item, qint64 index)
{
    if (!item)
        return;
    // A positive index is shown after the name, as in "photo · 2"; an index of 0 shows the name
    // alone.
    showName(index > 0 ? QStringLiteral("%1 · %2").arg(item->name).arg(index) : item->name);
    m_progressStateLabel->setText(localizedStringForKey(QStringLiteral("process.text")));
    setFraction(0);
}

void ProgressPanel::showCurrent()
{
    if (FileModelPtr item = m_jobs.currentItem()) {
        showItem(item, 0);
    } else if (const QString task = m_jobs.currentTask(); !task.isEmpty()) {
        showName(task);
        m_progressStateLabel->setText(localizedStringForKey(QStringLiteral("process.text")));
        setFraction(0);
    }
}

void ProgressPanel::onProgress(const FileModelPtr& item, qint64 index, double fraction,
                               double remainingSeconds)
{
    // Out-of-range fractions are dropped entirely, so the name is not updated either.
    if (fraction < 0 || fraction > 1)
        return;
    showName(index > 0 ? QStringLiteral("%1 · %2").arg(item->name).arg(index) : item->name);
    // Every byte is copied: what is left is writing it safely to the disk.
    if (fraction >= 1)
        m_progressStateLabel->setText(localizedStringForKey(QStringLiteral("progressFinishing")));
    else if (remainingSeconds > 0)
        m_progressStateLabel->setText(remainingText(remainingSeconds + 1));
    setFraction(fraction);
    if (!m_showing)
        addAnimation();
}

void ProgressPanel::showName(const QString& name)
{
    // An item's name may be longer than the panel: its middle gives way, and
    // the whole name is in the tooltip.
    m_name = name;
    // Elides to the label's current width; resizeEvent calls this again so the cut follows the
    // panel's width.
    const QString shown = m_nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, m_nameLabel->width());
    m_nameLabel->setText(shown);
    // The tooltip is set only when something was cut.
    m_nameLabel->setToolTip(shown == name ? QString() : name);
}

void ProgressPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Re-elides the stored full name at the new width.
    if (!m_name.isEmpty())
        showName(m_name);
}

void ProgressPanel::setFraction(double fraction)
{
    // m_fraction backs fraction(), and the track gets its own copy for painting.
    m_fraction = fraction;
    m_progressbarBack->fraction = fraction;
    m_progressbarBack->update();
}

void ProgressPanel::addAnimation()
{
    m_showing = true;
    show();
    // Stopping first and starting from the current maximum height lets a slide reverse midway
    // without a jump.
    m_slide->stop();
    m_slide->setStartValue(maximumHeight());
    m_slide->setEndValue(kPanelHeight);
    m_slide->start();
}

void ProgressPanel::removeAnimation()
{
    m_showing = false;
    // Not hidden here; the finished handler hides the widget once the height reaches 0.
    m_slide->stop();
    m_slide->setStartValue(maximumHeight());
    m_slide->setEndValue(0);
    m_slide->start();
}
