#pragma once

// The export of the project to a sound file from the window: the dialog, the
// render on a thread of its own with a progress bar and Cancel in the status
// line, and what became of it. Main thread; the export's thread reads only
// its own copy of the project.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <memory>

class ExportJob;
class MainWindow;
class ProjectDocument;
class QProgressBar;
class QPushButton;
class brindova2AppDelegate;

class ExportController {
public:
    ExportController(MainWindow& window, brindova2AppDelegate& delegate,
                     const ProjectDocument& document);
    // Stops a running export before the window goes.
    ~ExportController();

    // Ctrl+E: asks for a sound file and exports to it in the background.
    void exportWithDialog();
    void exportTo(const QString& path, bool pcm24 = false);
    void cancel();
    bool exporting() const { return m_job != nullptr; }

private:
    // main thread, every 50 ms while exporting: the progress, then the outcome.
    void watch();

    MainWindow& m_window;
    brindova2AppDelegate& m_delegate;
    const ProjectDocument& m_document;

    std::unique_ptr<ExportJob> m_job;
    QTimer m_watch;
    QElapsedTimer m_clock;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
};
