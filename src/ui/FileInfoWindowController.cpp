/*
 * Builds the modal information dialog for one FileModel from the fields it holds at construction;
 * nothing updates the dialog afterwards. exec centres it over the parent's top-level window. It
 * then either runs the normal modal loop or, while a presenter is set through
 * setPresenterForTesting, shows the dialog and hands it to that function. The presenter is one
 * file-level std::function shared by every instance.
 */
#include "FileInfoWindowController.h"

#include "Theme.h"
#include "app/Localization.h"
#include "model/FileModel.h"
#include "vault/ItemJobs.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Empty means exec runs the real modal loop.
std::function<void(FileInfoWindowController&)> g_presenter;

} // namespace

FileInfoWindowController::FileInfoWindowController(const FileModel& item, const QPixmap& fileIcon,
                                                   QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FileInfoWindowController"));
    // Named after the item, in no language of its own.
    setWindowTitle(item.name);
    setModal(true);
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QDialog#FileInfoWindowController { background: rgba(44,44,47,230); }"
                       "QLabel { color: rgb(186,186,189); }"
                       "QPushButton { color: rgb(186,186,189); background: rgb(80,80,86); "
                       "border: 0.5px solid rgb(186,186,189); border-radius: 4px; padding: 3px 16px; }"
                       "QPushButton:default { border-color: rgb(80,162,246); }"));

    m_fileIconView = new QLabel(this);
    m_fileIconView->setFixedSize(96, 96);
    m_fileIconView->setAlignment(Qt::AlignCenter);
    m_fileIconView->setPixmap(fileIcon.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    auto label = [this](const QString& text, int points) {
        auto* made = new QLabel(text, this);
        made->setFont(Theme::font(points));
        made->setTextFormat(Qt::PlainText);
        return made;
    };
    m_fileNameLabel = label(item.name, 20);
    m_fileNameLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_fileNameLabel->setWordWrap(true);
    m_filesizeLabel = label(localizedStringForKey(QStringLiteral("fileInfoSize.text")), 15);
    m_filesizeValueLabel = label(ItemJobs::contentSizeForPath(item), 15);
    m_filePathLabel = label(item.path, 15);
    m_filePathLabel->setWordWrap(true);
    m_filePathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The hidden state is shown in grey and the shown state in amber.
    m_stateLabel = label(item.isHidden ? localizedStringForKey(QStringLiteral("hideState.text"))
                                         : localizedStringForKey(QStringLiteral("unhideState.text")),
                         13);
    m_stateLabel->setObjectName(QStringLiteral("stateLabel"));
    m_stateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_stateLabel->setStyleSheet(item.isHidden ? QStringLiteral("color: rgb(122,124,135);")
                                                : QStringLiteral("color: rgb(255,190,50);"));

    // A damaged item says so, with what is wrong (all of it in the tooltip).
    m_damageLabel = label(QString(), 13);
    m_damageLabel->setObjectName(QStringLiteral("damageLabel"));
    m_damageLabel->setStyleSheet(QStringLiteral("color: rgb(255,120,90);"));
    m_damageLabel->setVisible(!item.damage.isEmpty());
    if (!item.damage.isEmpty()) {
        const QString heading = localizedStringForKey(QStringLiteral("itemDamaged.text")) + QStringLiteral(": ");
        // Only the first line of damage is shown. room is 484 - 32 - 96 - 24 = 332 points, and
        // longer text is elided in the middle to fit it.
        const QString first = item.damage.section(QLatin1Char('\n'), 0, 0);
        const int room = kWidth - 2 * 16 - 96 - 2 * 12;
        m_damageLabel->setText(m_damageLabel->fontMetrics().elidedText(heading + first, Qt::ElideMiddle, room));
        m_damageLabel->setToolTip(item.damage);
    }

    auto* close = new QPushButton(localizedStringForKey(QStringLiteral("Ok")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* details = new QGridLayout;
    details->addWidget(m_fileNameLabel, 0, 0, 1, 2);
    details->addWidget(m_filesizeLabel, 1, 0);
    details->addWidget(m_filesizeValueLabel, 1, 1);
    details->addWidget(m_filePathLabel, 2, 0, 1, 2);
    details->addWidget(m_damageLabel, 3, 0, 1, 2);
    details->setColumnStretch(1, 1);
    // The stretch on the empty fifth row keeps the rows above packed at the top.
    details->setRowStretch(4, 1);

    auto* body = new QHBoxLayout;
    body->addWidget(m_fileIconView, 0, Qt::AlignTop);
    body->addLayout(details, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_stateLabel, 1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);
    // A long name takes the lines it needs: the window grows downwards.
    setFixedSize(kWidth, std::max(kHeight, layout->totalHeightForWidth(kWidth)));
}

QRect FileInfoWindowController::frameFor(const QRect& mainFrame, int height)
{
    // For example, a main frame at (100, 50) of 1000 × 700 with height 225 gives x = 100 + 258 =
    // 358 and y = 50 + 237 = 287, using integer halves.
    return QRect(mainFrame.x() + (mainFrame.width() - kWidth) / 2,
                 mainFrame.y() + (mainFrame.height() - height) / 2, kWidth, height);
}

int FileInfoWindowController::exec()
{
    // The current height is passed, so a window grown for a long name is centred by its real size.
    // Without a parent, the position is left alone.
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        setGeometry(frameFor(main->geometry(), height()));
    if (g_presenter) {
        show();
        g_presenter(*this);
        hide();
        // Returns whatever result the presenter left, as set by accept or reject while it ran.
        return result();
    }
    return QDialog::exec();
}

void FileInfoWindowController::setPresenterForTesting(
    std::function<void(FileInfoWindowController&)> presenter)
{
    // Setting an empty function brings back the modal loop.
    g_presenter = std::move(presenter);
}
