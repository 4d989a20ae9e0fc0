#include "ItemListView.h"

#include "Alerts.h"
#include "DialogQuestions.h"
#include "FileCellViewController.h"
#include "FileInfoWindowController.h"
#include "ItemIcons.h"
#include "Panels.h"
#include "app/AppDelegate.h"
#include "app/Localization.h"
#include "app/Resources.h"
#include "core/Log.h"
#include "model/GroupLists.h"
#include "model/ItemQuery.h"
#include "platform/FileManager.h"
#include "vault/ItemJobs.h"
#include "vault/PortableVaults.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kDebounceMs = 250;
constexpr int kIconSize = 40;
constexpr int kReloadPauseMs = 100;

// The named image, or the desktop theme's icon until the image is there.
QIcon imageOrTheme(const QString& image, const QString& themeName)
{
    const QImage picture = Resources::imageWithfileName(image);
    return picture.isNull() ? QIcon::fromTheme(themeName) : QIcon(QPixmap::fromImage(picture));
}

QPushButton* bottomButton(const QString& image, const QString& themeName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(imageOrTheme(image, themeName));
    button->setFixedSize(34, 30);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 0.5px solid rgb(186,186,189); border-radius: 4px; "
                       "background: transparent; }"
                       "QPushButton:pressed { background: rgba(100,100,104,102); }"));
    return button;
}

} // namespace

ItemListView::ItemListView(AppDelegate& app, GroupLists& lists, ItemJobs& jobs, QWidget* parent)
    : QWidget(parent), m_app(app), m_lists(lists), m_jobs(jobs),
      m_questions(std::make_unique<DialogQuestions>(this))
{
    setObjectName(QStringLiteral("rightContentView"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QWidget#rightContentView, QWidget#itemScrollDocumentView { background: rgb(80,80,86); }"
        "QLabel { color: rgb(186,186,189); }"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    m_thumbnailPool.setMaxThreadCount(2);
    if (!m_jobs.questions())
        m_jobs.setQuestions(m_questions.get());

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("itemScrollView"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_document = new QWidget;
    m_document->setObjectName(QStringLiteral("itemScrollDocumentView"));
    m_document->setAttribute(Qt::WA_StyledBackground);
    m_documentLayout = new QVBoxLayout(m_document);
    m_documentLayout->setContentsMargins(0, 0, 0, 0);
    m_documentLayout->setSpacing(0);
    m_documentLayout->addStretch();
    m_scroll->setWidget(m_document);

    // The empty list says what to do: the arrow and a line of text.
    m_dropHint = new QWidget(this);
    m_dropHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dropArrowView = new QLabel(m_dropHint);
    m_dropArrowView->setObjectName(QStringLiteral("dropArrowView"));
    m_dropArrowView->setAlignment(Qt::AlignCenter);
    m_dropArrowView->setPixmap(
        QPixmap::fromImage(Resources::imageWithfileName(QStringLiteral("About/DropArrow@2x.png"))));
    m_dropHintLabel = new QLabel(m_dropHint);
    m_dropHintLabel->setObjectName(QStringLiteral("dropHintLabel"));
    m_dropHintLabel->setAlignment(Qt::AlignCenter);
    m_dropHintLabel->setWordWrap(true);
    m_dropHintLabel->setStyleSheet(QStringLiteral("color: rgb(170, 170, 176);"));
    m_dropHintLabel->setText(localizedStringForKey(QStringLiteral("dropHint.text")));
    auto* hintLayout = new QVBoxLayout(m_dropHint);
    hintLayout->addStretch(1);
    hintLayout->addWidget(m_dropArrowView);
    hintLayout->addWidget(m_dropHintLabel);
    hintLayout->addStretch(1);

    auto* stack = new QGridLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_scroll, 0, 0);
    stack->addWidget(m_dropHint, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(stack, 1);
    buildBottomBar(layout);

    m_addFilesTimer = new QTimer(this);
    m_addFilesTimer->setSingleShot(true);
    m_addFilesTimer->setInterval(kDebounceMs);
    connect(m_addFilesTimer, &QTimer::timeout, this, [this] {
        Panels::OpenPanel panel;
        panel.files = true;
        panel.folders = true;
        panel.multiple = true;
        const QStringList chosen = Panels::openPanel(this, panel);
        if (!chosen.isEmpty())
            addPaths(chosen);
    });
    m_addGroupTimer = new QTimer(this);
    m_addGroupTimer->setSingleShot(true);
    m_addGroupTimer->setInterval(kDebounceMs);
    connect(m_addGroupTimer, &QTimer::timeout, this, &ItemListView::addGroupRequested);

    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(kReloadPauseMs);
    connect(m_reloadTimer, &QTimer::timeout, this, &ItemListView::reloadData);

    connect(&m_jobs, &ItemJobs::jobStarted, this, [this] { m_reloadTimer->start(); });
    connect(&m_jobs, &ItemJobs::progress, this,
            [this](const FileModelPtr& item, qint64, double fraction, double) {
                if (fraction < 0 || fraction > 1)
                    return;
                if (FileCellViewController* row = rowFor(item))
                    row->setProgress(fraction);
            });
    connect(&m_jobs, &ItemJobs::itemCancelled, this,
            [this](const FileModelPtr& item) { m_cancelled.insert(item.get()); });
    connect(&m_jobs, &ItemJobs::itemFinished, this, &ItemListView::onItemFinished);
    connect(&m_jobs, &ItemJobs::jobFinished, this, &ItemListView::onJobFinished);

    reloadData();
}

ItemListView::~ItemListView()
{
    m_thumbnailPool.clear();
    m_thumbnailPool.waitForDone();
    if (m_jobs.questions() == m_questions.get())
        m_jobs.setQuestions(nullptr);
}

void ItemListView::buildBottomBar(QVBoxLayout* layout)
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setFixedHeight(50);
    m_addGroupButton =
        bottomButton(QStringLiteral("About/AddGroupForUP.png"), QStringLiteral("drive-removable-media"), bar);
    m_addGroupButton->setObjectName(QStringLiteral("addGroupBtn"));
    m_addFileButton = bottomButton(QStringLiteral("About/addFileBtn.png"), QStringLiteral("list-add"), bar);
    m_addFileButton->setObjectName(QStringLiteral("addFileBtn"));

    auto* pair = new QWidget(bar);
    pair->setObjectName(QStringLiteral("rightBottomView"));
    pair->setAttribute(Qt::WA_StyledBackground);
    pair->setStyleSheet(QStringLiteral("QWidget#rightBottomView { border: 0.5px solid rgb(186,186,189); "
                                       "border-radius: 4px; }"
                                       "QPushButton { border: none; background: transparent; "
                                       "color: rgb(206,206,208); padding: 0 10px; }"
                                       "QPushButton:disabled { color: rgb(122,124,135); }"));
    m_actionButton = new QPushButton(pair);
    m_actionButton->setObjectName(QStringLiteral("rightBottom_leftBtn"));
    m_dropDownButton = new QPushButton(pair);
    m_dropDownButton->setObjectName(QStringLiteral("rightBottom_rightBtn"));
    m_dropDownButton->setIcon(
        imageOrTheme(QStringLiteral("About/DropDownMenuIcon.png"), QStringLiteral("go-down")));
    if (m_dropDownButton->icon().isNull())
        m_dropDownButton->setText(QStringLiteral("▾"));
    m_dropDownButton->setFixedWidth(28);
    auto* pairLayout = new QHBoxLayout(pair);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    pairLayout->setSpacing(0);
    pairLayout->addWidget(m_actionButton);
    pairLayout->addWidget(m_dropDownButton);
    pair->setFixedHeight(30);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(m_addGroupButton);
    row->addWidget(m_addFileButton);
    row->addStretch();
    row->addWidget(pair);
    layout->addWidget(bar);

    connect(m_addGroupButton, &QPushButton::clicked, this, [this] {
        OMB_LOG("add omb to app");
        m_addGroupTimer->start();
        emit userActed();
    });
    connect(m_addFileButton, &QPushButton::clicked, this, [this] {
        OMB_LOG("add file to app");
        addFileAction();
    });
    connect(m_actionButton, &QPushButton::clicked, this, &ItemListView::actionButtonClicked);
    connect(m_dropDownButton, &QPushButton::clicked, this, [this] {
        if (m_jobs.isBusy())
            return;
        if (QMenu* menu = fileItemMenu())
            menu->popup(m_dropDownButton->mapToGlobal(QPoint(0, m_dropDownButton->height())));
    });
}

QList<FileCellViewController*> ItemListView::rows() const
{
    QList<FileCellViewController*> live;
    for (const auto& row : m_rows) {
        if (row)
            live.append(row);
    }
    return live;
}

FileCellViewController* ItemListView::rowFor(const FileModelPtr& item) const
{
    for (const auto& row : m_rows) {
        if (row && row->item() == item)
            return row;
    }
    return nullptr;
}

FileModelPtr ItemListView::selectedItem() const
{
    const qint64 index = m_lists.selectGroup_ItemIndex;
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

void ItemListView::reloadData()
{
    m_reloadTimer->stop();
    for (const auto& row : std::as_const(m_rows)) {
        if (!row)
            continue;
        // A row may be the sender of the signal being handled: it goes later.
        m_documentLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();

    m_items = ItemQuery::shownItems(m_lists, m_searchText);
    if (m_lists.selectGroup_ItemIndex < 0 || m_lists.selectGroup_ItemIndex >= m_items.size())
        m_lists.selectGroup_ItemIndex = 0;
    const QList<FileModelPtr>& inFlight = m_jobs.itemsInFlight();
    const FileModelPtr current = m_jobs.currentItem();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const FileModelPtr& item = m_items.at(i);
        auto* row = new FileCellViewController(item, int(i), m_document);
        item->cell = row;
        row->refresh(inFlight.contains(item));
        if (item == current && item->fileSize > 0)
            row->setProgress(double(item->currentEncryptSize.load()) / double(item->fileSize));
        row->setSelected(i == m_lists.selectGroup_ItemIndex);
        m_documentLayout->insertWidget(int(i), row);
        m_rows.append(row);
        loadIcon(row);

        connect(row, &FileCellViewController::leftMouseUp, this, &ItemListView::selectRow);
        connect(row, &FileCellViewController::visableChangeRequested, this,
                [this](FileCellViewController* r) {
                    if (m_jobs.isBusy())
                        return;
                    scheduleToggle(r->item());
                });
        connect(row, &FileCellViewController::openfileofpathRequested, this,
                [this](FileCellViewController* r) {
                    if (m_jobs.isBusy())
                        return;
                    reveal(r->item());
                });
        connect(row, &FileCellViewController::rightMouseUp, this,
                [this](FileCellViewController* r, const QPoint& at) {
                    if (m_jobs.isBusy())
                        return;
                    groupChildFileMenu(r)->popup(at);
                });
        connect(row, &FileCellViewController::cancelEnRequested, &m_jobs, &ItemJobs::encryptCancelBtnAction);
    }

    if (const FileModelPtr selected = selectedItem())
        m_doFileType = selected->isEncrtypt ? UnhideSelected : HideSelected;
    setDoFileType(m_doFileType);
    m_actionButton->setEnabled(!m_items.isEmpty());
    m_dropDownButton->setEnabled(!m_items.isEmpty());
    m_dropHint->setVisible(m_items.isEmpty());
    m_dropHintLabel->setText(localizedStringForKey(QStringLiteral("dropHint.text")));
    announceHideUnhide();
    emit userActed();
}

void ItemListView::loadIcon(FileCellViewController* row)
{
    const FileModelPtr& item = row->item();
    const QString thumb = ItemQuery::thumbnailPath(*item);
    // The desktop's icon stands in for a missing thumbnail: both are kept.
    const QString key = item->path + QLatin1Char('\n') + thumb;
    if (auto cached = m_thumbnails.constFind(key); cached != m_thumbnails.constEnd()) {
        row->setIcon(*cached);
        return;
    }
    QPointer<FileCellViewController> target(row);
    m_thumbnailPool.start([this, target, thumb, key] {
        QImage image = thumb.isEmpty() || !QFileInfo(thumb).isFile() ? QImage() : QImage(thumb);
        if (!image.isNull())
            image = image.scaled(2 * kIconSize, 2 * kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(
            this,
            [this, target, key, image] {
                // The row may have been rebuilt meanwhile: then it is gone.
                if (!target)
                    return;
                const QPixmap icon = image.isNull()
                                         ? ItemIcons::fileIcon(*target->item(), m_jobs.engine(), kIconSize)
                                         : QPixmap::fromImage(image);
                m_thumbnails.insert(key, icon);
                target->setIcon(icon);
            },
            Qt::QueuedConnection);
    });
}

void ItemListView::announceHideUnhide()
{
    const FileModelPtr selected = selectedItem();
    const bool working = selected && m_jobs.itemsInFlight().contains(selected);
    emit hideUnhideEnabled(selected && !working && !selected->isEncrtypt,
                           selected && !working && selected->isEncrtypt);
}

void ItemListView::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    reloadData();
}

void ItemListView::selectRow(FileCellViewController* row)
{
    if (!row)
        return;
    if (row->idx() != m_lists.selectGroup_ItemIndex) {
        for (FileCellViewController* other : rows())
            other->setSelected(other == row);
        m_lists.selectGroup_ItemIndex = row->idx();
    }
    setDoFileType(row->item()->isEncrtypt ? UnhideSelected : HideSelected);
    setFocus(Qt::MouseFocusReason);
    m_scroll->ensureWidgetVisible(row, 0, 0);
    announceHideUnhide();
    emit userActed();
}

void ItemListView::keyPressEvent(QKeyEvent* event)
{
    const QList<FileCellViewController*> shown = rows();
    const qint64 at = m_lists.selectGroup_ItemIndex;
    if (shown.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        selectRow(shown.value(std::max<qint64>(0, at - 1)));
        break;
    case Qt::Key_Down:
        selectRow(shown.value(std::min<qint64>(shown.size() - 1, at + 1)));
        break;
    case Qt::Key_Home:
        selectRow(shown.first());
        break;
    case Qt::Key_End:
        selectRow(shown.last());
        break;
    case Qt::Key_Menu:
        if (FileCellViewController* row = shown.value(at); row && !m_jobs.isBusy())
            groupChildFileMenu(row)->popup(row->mapToGlobal(QPoint(20, row->height() / 2)));
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ItemListView::addFileAction()
{
    // Repeated clicks within the pause open one panel.
    m_addFilesTimer->start();
    emit userActed();
}

void ItemListView::addPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    emit userActed();
    if (QFileInfo(paths.first()).suffix().toLower() == QLatin1String("omb")) {
        // A vault folder is opened, not hidden.
        const auto opened = PortableVaults::open(m_lists, m_app, *m_questions, paths.first());
        if (opened.outcome == PortableVaults::Opened::Yes) {
            m_lists.selectGroupName = opened.vaultKey;
            m_lists.selectGroupIndex = 1;
            reloadData();
            emit listsChanged();
        } else if (opened.outcome != PortableVaults::Opened::Cancelled && !opened.message.isEmpty()) {
            reportError(opened.message);
        }
        return;
    }
    QStringList refused;
    auto added = m_jobs.AddFileActionForPaths(paths, &refused);
    if (!added.ok()) {
        reportError(added.error());
        return;
    }
    if (!added.value().isEmpty()) {
        m_searchText.clear();
        reloadData();
        emit listsChanged();
    }
    if (!refused.isEmpty())
        reportError(refused.join(QLatin1Char('\n')));
}

bool ItemListView::acceptableDrop(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            return false;
    }
    return true;
}

void ItemListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptableDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ItemListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptableDrop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ItemListView::dropEvent(QDropEvent* event)
{
    if (!acceptableDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths.append(url.toLocalFile());
    OMB_LOG("拖拽文件完成");
    // The drop's source waits for this handler: the add runs right after.
    QMetaObject::invokeMethod(
        this, [this, paths] { addPaths(paths); }, Qt::QueuedConnection);
}

void ItemListView::reportError(const QString& message)
{
    Alerts::inform(this, localizedStringForKey(QStringLiteral("itemJobFailed.title")), message,
                   localizedStringForKey(QStringLiteral("Ok")));
    emit userActed();
}

void ItemListView::onItemFinished(const FileModelPtr& item, bool reached, const QString& message)
{
    const bool cancelled = m_cancelled.remove(item.get());
    const bool revealNow = m_revealAfterUnhide.remove(item.get()) && reached && !item->isEncrtypt;
    if (!message.isEmpty() && !cancelled)
        m_failures.append(QStringLiteral("%1: %2").arg(item->name, message));
    if (revealNow)
        FileManager::reveal(item->path);
    // The row shows the new state at once; the whole list (whose order may
    // depend on the state) is rebuilt once a burst of items has gone by.
    if (FileCellViewController* row = rowFor(item))
        row->refresh(m_jobs.itemsInFlight().contains(item));
    m_reloadTimer->start();
    emit listsChanged();
}

void ItemListView::onJobFinished()
{
    reloadData();
    if (m_failures.isEmpty())
        return;
    const QString message = m_failures.join(QLatin1Char('\n'));
    m_failures.clear();
    reportError(message);
}
