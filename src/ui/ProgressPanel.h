#pragma once

#include "model/FileModel.h"

#include <QWidget>

class ItemJobs;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class ProgressTrack;

// The strip that slides in at the bottom of the sidebar while a job runs:
// the item in progress, how far it has come, about how long it will still
// take, and a button that cancels it. It slides out when the jobs end.
class ProgressPanel : public QWidget
{
    Q_OBJECT
public:
    // Room for the name, the bar and the state line, each at its font's height.
    static constexpr int kPanelHeight = 80;

    explicit ProgressPanel(ItemJobs& jobs, QWidget* parent = nullptr);

    // Texts of the chosen language, after a switch.
    void retitle();

    // "About %.0f seconds left" and the like, with the seconds filled in.
    static QString remainingText(double remainingSeconds);

    QLabel* progressStateLabel() const { return m_progressStateLabel; }
    QLabel* nameLabel() const { return m_nameLabel; }
    QPushButton* encryptCancelBtn() const { return m_encryptCancelBtn; }
    // The filled part of the bar, 0..1.
    double fraction() const { return m_fraction; }
    // True while shown or sliding in.
    bool isShowing() const { return m_showing; }

public slots:
    void addAnimation();
    void removeAnimation();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onProgress(const FileModelPtr& item, qint64 index, double fraction, double remainingSeconds);
    void setFraction(double fraction);
    void showName(const QString& name);
    void showItem(const FileModelPtr& item, qint64 index);
    // The item or task the jobs work on now.
    void showCurrent();

    ItemJobs& m_jobs;
    QLabel* m_nameLabel;
    QLabel* m_progressStateLabel;
    ProgressTrack* m_progressbarBack;
    QPushButton* m_encryptCancelBtn;
    QPropertyAnimation* m_slide;
    double m_fraction = 0;
    bool m_showing = false;
    // The whole name of the item shown (the label may show it cut).
    QString m_name;
};
