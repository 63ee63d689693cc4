#pragma once

// The application's delegate: it keeps the library of shared projects, in
// memory and in ~/brindova2data.plist, lists it in the table, and handles
// Share, Load and the picture. It talks to the performance view only through
// projectArchive and loadProjectArchive. Main thread only.

#include "app/LibraryFile.h"
#include "app/ProjectFile.h"
#include "library/SharedLibrary.h"

#include <QObject>
#include <QString>

#include <memory>

class BV2OpenGLView;
class CustomImageView;
class PicturePicker;
class QLineEdit;
class QMainWindow;
class QTableView;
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

    const SharedLibrary& sharedProjects() const { return *m_sharedProjects; }
    const QString& plistPath() const { return m_plistPath; }
    SharedProjectTableViewController* tableViewController() const { return m_tableViewController; }
    PicturePicker* picker() const { return m_picker; }

    // What Share stores and a project file holds: the playing project, the
    // info made from the two fields, the picture as TIFF bytes.
    ProjectEntry currentEntry() const;

    // "Title" followed by "\nBy " and the name.
    static QString infoText(const QString& title, const QString& name);

signals:
    // Something the performer should know: shown in the window's status line.
    void status(const QString& message);
    // The playing project is now in the library file.
    void shared();

private:
    std::unique_ptr<SharedLibrary> m_sharedProjects;
    QString m_plistPath;
    std::unique_ptr<LibraryFile> m_file;
    SharedProjectTableViewController* m_tableViewController = nullptr;
    PicturePicker* m_picker = nullptr;
};
