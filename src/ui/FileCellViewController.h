#pragma once

#include "model/FileModel.h"

#include <QAbstractButton>
#include <QFrame>

class QLabel;
class QPushButton;

// The round visibility toggle of an item row: checked means visible. While a
// job runs on the item it shows no image, only the fill of its progress.
class VisibilityToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit VisibilityToggle(QWidget* parent = nullptr);
    void setProgress(double progress);
    double progress() const { return m_progress; }
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
};

// One 60-point row of the item list: thumbnail, name, size or location, the
// state caption, the visibility toggle, and the reveal and cancel buttons.
class FileCellViewController : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;

    FileCellViewController(const FileModelPtr& item, int idx, QWidget* parent = nullptr);

    const FileModelPtr& item() const { return m_item; }
    // Position in the shown list.
    int idx() const { return m_idx; }

    // Shows the record's state; working: a job will still change the item.
    void refresh(bool working);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // 0..1 while a job runs on the item; 1 or more ends the job's look.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setIcon(const QPixmap& icon);

    VisibilityToggle* visableBtn() const { return m_visableBtn; }
    QPushButton* openPathBtn() const { return m_openPathBtn; }
    QPushButton* cancelEncryptBtn() const { return m_cancelEncryptBtn; }
    QLabel* fileIconView() const { return m_fileIconView; }
    QLabel* fileNameLabel() const { return m_fileNameLabel; }
    QLabel* fileDescriptionLabel() const { return m_fileDescriptionLabel; }
    QLabel* stateLabel() const { return m_stateLabel; }
    // Shown while the item's hidden copy is known to be damaged.
    QLabel* damageBadge() const { return m_damageBadge; }

signals:
    void leftMouseUp(FileCellViewController* row);
    void rightMouseUp(FileCellViewController* row, const QPoint& globalPos);
    void visableChangeRequested(FileCellViewController* row);
    void openfileofpathRequested(FileCellViewController* row);
    void cancelEnRequested(FileCellViewController* row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateLook();

    FileModelPtr m_item;
    int m_idx;
    bool m_selected = false;
    double m_progress = 0;
    QLabel* m_fileIconView;
    QLabel* m_fileNameLabel;
    QLabel* m_fileDescriptionLabel;
    QLabel* m_damageBadge = nullptr;
    QLabel* m_stateLabel;
    VisibilityToggle* m_visableBtn;
    QPushButton* m_openPathBtn;
    QPushButton* m_cancelEncryptBtn;
};
