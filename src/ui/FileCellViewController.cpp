/*
 * Builds one row of the item list, and the round toggle in it, and keeps their look in step with
 * the FileModel record and a job's progress. refresh reads the record, and setProgress passes the
 * progress on to the toggle. Both end in updateLook, which shows the cancel button instead of the
 * reveal button while progress lies strictly between 0 and 1. Nothing is acted on here: the
 * toggle, the two buttons and mouse releases inside the row each emit a signal carrying the row.
 */
#include "FileCellViewController.h"

#include "Theme.h"

#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"
#include "vault/ItemJobs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

const QColor kToggleColor = Theme::C3;
const QColor kDescriptionColor = Theme::C5; // also the hidden state
const QColor kVisibleColor(255, 190, 50);      // the visible state
const QColor kSelectedBorder(126, 138, 154);
const QColor kSelectedBackground(Theme::C4.red(), Theme::C4.green(), Theme::C4.blue(), 102); // C4 at 40 %
const QColor kLineColor = Theme::C1;

// Uses the bundled image when it loads; when it doesn't, the named theme icon is used instead.
QPushButton* imageButton(const QString& image, const QString& themeName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    const QImage picture = Resources::imageWithfileName(image);
    button->setIcon(picture.isNull() ? QIcon::fromTheme(themeName) : QIcon(QPixmap::fromImage(picture)));
    button->setIconSize({18, 18});
    button->setFixedSize(24, 24);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

} // namespace

VisibilityToggle::VisibilityToggle(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(20, 20);
    setCursor(Qt::PointingHandCursor);
}

void VisibilityToggle::setProgress(double progress)
{
    m_progress = progress;
    update();
}

void VisibilityToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-point inset keeps the 2-point outline, which is centred on the path, inside the
    // 20-point widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath circle;
    circle.addRoundedRect(box, 10, 10);
    // Only progress strictly between 0 and 1 counts as working. For example, 0.25 on the 18-point
    // box fills 4.5 points from the left, clipped to the circle.
    const bool working = m_progress > 0 && m_progress < 1;
    if (working) {
        painter.save();
        painter.setClipPath(circle);
        painter.fillRect(QRectF(box.left(), box.top(), box.width() * m_progress, box.height()), kToggleColor);
        painter.restore();
    } else {
        const QImage image = Resources::imageWithfileName(
            isChecked() ? QStringLiteral("About/visableon.png") : QStringLiteral("About/visableoff.png"));
        // Without an image, only the checked state gets a fill; unchecked shows the outline alone.
        if (!image.isNull())
            painter.drawImage(box.adjusted(3, 3, -3, -3), image);
        else if (isChecked())
            painter.fillPath(circle, kVisibleColor);
    }
    // refresh disables the toggle while a job works, which darkens the outline.
    painter.setPen(QPen(isEnabled() ? kToggleColor : kToggleColor.darker(160), 2));
    painter.drawPath(circle);
}

FileCellViewController::FileCellViewController(const FileModelPtr& item, int idx, QWidget* parent)
    : QFrame(parent), m_item(item), m_idx(idx)
{
    setObjectName(QStringLiteral("contentView"));
    setFixedHeight(kRowHeight);
    setAttribute(Qt::WA_StyledBackground);

    m_fileIconView = new QLabel(this);
    m_fileIconView->setFixedSize(40, 40);
    m_fileIconView->setAlignment(Qt::AlignCenter);

    m_fileNameLabel = new QLabel(this);
    m_fileNameLabel->setObjectName(QStringLiteral("fileNameLabel"));
    m_fileNameLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_fileNameLabel->setTextFormat(Qt::PlainText);
    m_fileDescriptionLabel = new QLabel(this);
    m_fileDescriptionLabel->setObjectName(QStringLiteral("fileDescriptionLabel"));
    m_fileDescriptionLabel->setTextFormat(Qt::PlainText);
    m_fileDescriptionLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::cssColor(kDescriptionColor)));
    // The Ignored horizontal policy keeps a long name or path from widening the row and pushing
    // out the buttons; the text is cut at the label's width instead.
    for (QLabel* label : {m_fileNameLabel, m_fileDescriptionLabel})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_damageBadge = new QLabel(this);
    m_damageBadge->setObjectName(QStringLiteral("damageBadge"));
    m_damageBadge->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(18, 18));
    m_damageBadge->hide();
    m_stateLabel = new QLabel(this);
    m_stateLabel->setObjectName(QStringLiteral("stateLabel"));
    m_stateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_visableBtn = new VisibilityToggle(this);
    m_visableBtn->setObjectName(QStringLiteral("visableBtn"));
    m_openPathBtn = imageButton(QStringLiteral("About/openPath.png"), QStringLiteral("folder-open"), this);
    m_openPathBtn->setObjectName(QStringLiteral("openPathBtn"));
    m_cancelEncryptBtn =
        imageButton(QStringLiteral("About/ActivityCancel.png"), QStringLiteral("process-stop"), this);
    m_cancelEncryptBtn->setObjectName(QStringLiteral("cancelEncryptBtn"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    texts->addWidget(m_fileNameLabel);
    texts->addWidget(m_fileDescriptionLabel);
    texts->addStretch();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    row->addWidget(m_fileIconView);
    row->addLayout(texts, 1);
    row->addWidget(m_damageBadge);
    row->addWidget(m_stateLabel);
    row->addWidget(m_visableBtn);
    row->addWidget(m_openPathBtn);
    row->addWidget(m_cancelEncryptBtn);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::cssColor(kLineColor)));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 0, 4, 0);
    outer->setSpacing(0);
    outer->addLayout(row, 1);
    outer->addWidget(line);

    // A checkable button has already flipped itself by the time clicked is emitted. This puts it
    // back to the record's state before the request goes out.
    connect(m_visableBtn, &QAbstractButton::clicked, this, [this] {
        // The toggle shows the record, not the click: the job decides.
        m_visableBtn->setChecked(!m_item->isEncrtypt);
        emit visableChangeRequested(this);
    });
    connect(m_openPathBtn, &QPushButton::clicked, this, [this] { emit openfileofpathRequested(this); });
    connect(m_cancelEncryptBtn, &QPushButton::clicked, this, [this] { emit cancelEnRequested(this); });

    m_fileNameLabel->setText(item->name);
    // Sets the first look from the record with no job running. setSelected then applies the
    // unselected style sheet.
    refresh(false);
    setSelected(false);
}

void FileCellViewController::refresh(bool working)
{
    const bool visible = !m_item->isEncrtypt;
    m_visableBtn->setChecked(visible);
    m_visableBtn->setEnabled(!working);
    m_fileNameLabel->setText(m_item->name);
    // A visible item shows its path, and a hidden one the size from ItemJobs. The tooltip always
    // holds the path.
    m_fileDescriptionLabel->setText(visible ? m_item->path : ItemJobs::contentSizeForPath(*m_item));
    m_fileDescriptionLabel->setToolTip(m_item->path);
    QString state = localizedStringForKey(QStringLiteral("visableLabel.stringValue"));
    if (working) {
        // The record already shows where the job is going.
        state = visible ? localizedStringForKey(QStringLiteral("hideState"))
                        : localizedStringForKey(QStringLiteral("showState"));
    }
    m_stateLabel->setText(state);
    // The tooltip is set even when the badge is hidden; it is only seen once damage is non-empty.
    m_damageBadge->setVisible(!m_item->damage.isEmpty());
    m_damageBadge->setToolTip(localizedStringForKey(QStringLiteral("itemDamaged.text")) + QStringLiteral(": ")
                              + m_item->damage);
    m_stateLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(Theme::cssColor(visible ? kVisibleColor : kDescriptionColor)));
    // Only an idle refresh clears the progress. A working refresh keeps the progress already
    // shown.
    if (!working)
        setProgress(0);
    updateLook();
}

void FileCellViewController::setSelected(bool selected)
{
    m_selected = selected;
    // The #contentView selector limits the style to the row itself. QLabel derives from QFrame, so
    // a plain QFrame rule would also reach the labels and the separator line.
    setStyleSheet(selected ? QStringLiteral("QFrame#contentView { border: 1px solid %1; border-radius: 5px; "
                                            "background: %2; }")
                                 .arg(Theme::cssColor(kSelectedBorder), Theme::cssColor(kSelectedBackground))
                           : QStringLiteral("QFrame#contentView { border: none; border-radius: 5px; "
                                            "background: transparent; }"));
}

void FileCellViewController::setProgress(double progress)
{
    // A value of 1 or more is stored as 0, so a finished job looks idle: 1.0 becomes 0, while 0.4
    // stays.
    m_progress = progress >= 1 ? 0 : progress;
    m_visableBtn->setProgress(m_progress);
    updateLook();
}

void FileCellViewController::updateLook()
{
    // This is the same test the toggle uses, so exactly one of the cancel and reveal buttons is
    // shown.
    const bool working = m_progress > 0 && m_progress < 1;
    m_cancelEncryptBtn->setVisible(working);
    m_openPathBtn->setVisible(!working);
}

void FileCellViewController::setIcon(const QPixmap& icon)
{
    m_fileIconView->setPixmap(
        icon.scaled(m_fileIconView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FileCellViewController::mousePressEvent(QMouseEvent* event)
{
    // Taken, so that the release comes here too.
    event->accept();
}

void FileCellViewController::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row, after dragging out of it, goes to the base class and emits
    // nothing.
    if (!rect().contains(event->position().toPoint())) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        OMB_LOG("func:%s p.x:%f --p.y:%f", Q_FUNC_INFO, event->position().x(), event->position().y());
        emit leftMouseUp(this);
    } else if (event->button() == Qt::RightButton) {
        // The position is in screen coordinates. Other buttons emit nothing but are still
        // accepted.
        emit rightMouseUp(this, event->globalPosition().toPoint());
    }
    event->accept();
}
