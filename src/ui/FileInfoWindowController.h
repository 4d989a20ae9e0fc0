#pragma once

#include <QDialog>
#include <QPixmap>

#include <functional>

class FileModel;
class QLabel;

// The file information window: one item's picture, name, size, location and
// state, shown modally over the main window.
class FileInfoWindowController : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 484;
    static constexpr int kHeight = 225;

    FileInfoWindowController(const FileModel& item, const QPixmap& fileIcon, QWidget* parent = nullptr);

    // Centred on the main window's frame.
    static QRect frameFor(const QRect& mainFrame, int height = kHeight);

    // Centres over the parent's window, runs modally, and returns when closed.
    int exec() override;

    // Test seam: while set, exec() centres the window, shows it and hands it
    // to this function instead of running modally.
    static void setPresenterForTesting(std::function<void(FileInfoWindowController&)> presenter);

    QLabel* fileNameLabel() const { return m_fileNameLabel; }
    QLabel* filesizeValueLabel() const { return m_filesizeValueLabel; }
    QLabel* filePathLabel() const { return m_filePathLabel; }
    QLabel* stateLabel() const { return m_stateLabel; }
    QLabel* damageLabel() const { return m_damageLabel; }

private:
    QLabel* m_fileIconView;
    QLabel* m_fileNameLabel;
    QLabel* m_filesizeLabel;
    QLabel* m_filesizeValueLabel;
    QLabel* m_filePathLabel;
    QLabel* m_stateLabel;
    QLabel* m_damageLabel;
};
