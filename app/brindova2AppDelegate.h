#pragma once

// The application's delegate: it keeps the library of shared projects, in
// memory and in ~/brindova2data.plist, lists it in the table, and handles
// Share, Load and the picture. It talks to the performance view only through
// projectArchive and loadProjectArchive. Main thread only.

#include "app/LibraryFile.h"
#include "library/SharedLibrary.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class BV2OpenGLView;
class CustomImageView;
class PicturePicker;
class QLineEdit;
class QMainWindow;
class QFileSystemWatcher;
class QTableView;
class QTimer;
class SharedProjectTableViewController;

class brindova2AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit brindova2AppDelegate(QObject* parent = nullptr);
    ~brindova2AppDelegate() override;

    // Outlets: not owned, set by the window's set-up.
    QMainWindow* window = nullptr;
    BV2OpenGLView* brindova = nullptr;
    QTableView* sharedProjectsTableView = nullptr;
    CustomImageView* imageView = nullptr;
    QLineEdit* titleTextField = nullptr;
    QLineEdit* nameTextField = nullptr;

    void applicationDidFinishLaunching();
    void shareButtonHandler();
    void loadButtonHandler();
    void launchImagePicker();
    void imagePickerValidated(PicturePicker* picker, int code, void* contextInfo);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

    // The one way a sentence reaches the status line: each replaces the one
    // before, so nothing stale stays. Glue code words its own facts and
    // hands the sentence here.
    void showStatus(const QString& sentence);
    void drumSamplesMissing(const QString& folder, const QStringList& files);
    // Reads the library file again, as another window's Share changed it,
    // keeping the selection on the same entry where it still exists.
    void reloadLibrary();

    // The most characters a title or name field takes as it is typed or
    // pasted into; a longer one from a file is kept whole.
    static constexpr int kTypedChars = 32767;

    const SharedLibrary& sharedProjects() const { return *m_sharedProjects; }
    // Shares not yet in the file (newest first): the next Share writes them.
    const std::vector<LibraryEntry>& unsavedShares() const { return m_unsaved; }
    const QString& plistPath() const { return m_plistPath; }
    SharedProjectTableViewController* tableViewController() const { return m_tableViewController; }
    PicturePicker* picker() const { return m_picker; }

    // What Share stores and a project file holds: the playing project, the
    // info made from the two fields, the picture as TIFF bytes.
    LibraryEntry currentEntry() const;

    // Puts an entry's title, name and picture in the fields, as Load and
    // Open show what they brought. False when it has a picture that does not
    // read: the picture is left empty.
    bool showEntry(const LibraryEntry& entry);

    // "Title" followed by "\nBy " and the name.
    static QString infoText(const QString& title, const QString& name);

signals:
    // Something the performer should know: shown in the window's status line.
    void status(const QString& message);
    // The playing project is now in the library file.
    void projectShared();
    // Load is about to replace the playing project.
    void projectLoading();
    // The playing project is now the library's entry of that title.
    void projectLoaded(const QString& title);

private:
    void watchLibrary();

    std::unique_ptr<SharedLibrary> m_sharedProjects;
    std::vector<LibraryEntry> m_unsaved;
    QString m_plistPath;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_reloadTimer = nullptr;
    std::unique_ptr<LibraryFile> m_file;
    SharedProjectTableViewController* m_tableViewController = nullptr;
    PicturePicker* m_picker = nullptr;
};
