#include "app/brindova2AppDelegate.h"

#include "app/BV2OpenGLView.h"
#include "app/CustomImageView.h"
#include "app/PicturePicker.h"
#include "app/SharedProjectTableViewController.h"

#include <QBuffer>
#include <QDir>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>

brindova2AppDelegate::brindova2AppDelegate(QObject* parent)
    : QObject(parent), m_sharedProjects(std::make_unique<SharedLibrary>()) {}

brindova2AppDelegate::~brindova2AppDelegate() = default;

QString brindova2AppDelegate::infoText(const QString& title, const QString& name) {
    return title + QStringLiteral("\nBy ") + name;
}

void brindova2AppDelegate::applicationDidFinishLaunching() {
    m_plistPath = QDir::homePath() + "/brindova2data.plist";
    m_file = std::make_unique<LibraryFile>(m_plistPath);
    LibraryLoad loaded = m_file->load();
    m_sharedProjects = std::move(loaded.library);
    if (m_sharedProjects == nullptr) {
        m_sharedProjects = std::make_unique<SharedLibrary>();
    }
    switch (loaded.outcome) {
    case LibraryLoad::Outcome::MovedAside:
        emit status(tr("The shared projects file could not be read (%1). It was moved to %2; "
                       "the library starts empty.")
                        .arg(loaded.error, loaded.movedAsidePath));
        break;
    case LibraryLoad::Outcome::Kept:
        emit status(tr("The shared projects file could not be read (%1) and is left as it is; "
                       "shares will not be saved.")
                        .arg(loaded.error));
        break;
    default:
        break;
    }
    m_tableViewController =
        new SharedProjectTableViewController(sharedProjectsTableView, m_sharedProjects.get(), this);
    m_tableViewController->reloadData(m_sharedProjects.get());
}

ProjectEntry brindova2AppDelegate::currentEntry() const {
    ProjectEntry entry;
    entry.project = brindova->projectArchive().toStdString();
    entry.info = infoText(titleTextField->text(), nameTextField->text()).toStdString();
    const QImage& picture = imageView->image();
    if (!picture.isNull()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (picture.save(&buffer, "TIFF")) {
            entry.image.assign(bytes.begin(), bytes.end());
        }
    }
    return entry;
}

void brindova2AppDelegate::shareButtonHandler() {
    const ProjectEntry entry = currentEntry();
    m_sharedProjects->insertFront(entry.project, entry.info,
                                  entry.image.empty() ? nullptr : &entry.image);

    QString why;
    if (m_file->save(*m_sharedProjects, &why)) {
        emit status(tr("Shared."));
        emit shared();
    } else {
        // The entry stays in the table; the next Share that can write saves it too.
        emit status(tr("The share could not be saved to %1: %2").arg(m_plistPath, why));
    }
    m_tableViewController->reloadData(m_sharedProjects.get());
}

void brindova2AppDelegate::loadButtonHandler() {
    const QModelIndexList rows = sharedProjectsTableView->selectionModel() != nullptr
                                     ? sharedProjectsTableView->selectionModel()->selectedRows()
                                     : QModelIndexList();
    const int selectedRow = rows.isEmpty() ? -1 : rows.first().row();
    if (selectedRow < 0) {
        return;
    }
    const auto project = m_sharedProjects->project(std::size_t(selectedRow));
    if (!project) {
        emit status(tr("This entry holds no project."));
        return;
    }
    const QString archive = QString::fromStdString(*project);
    brindova->loadProjectArchive(&archive);
}

void brindova2AppDelegate::launchImagePicker() {
    if (m_picker == nullptr) {
        m_picker = new PicturePicker(window);
    }
    m_picker->beginImagePicker(
        [this](PicturePicker* picker, int code, void* context) {
            imagePickerValidated(picker, code, context);
        },
        nullptr);
}

void brindova2AppDelegate::imagePickerValidated(PicturePicker* picker, int code,
                                                void* /*contextInfo*/) {
    if (code != PicturePicker::kAccepted) {
        return; // cancelled: the picture stays
    }
    if (picker->outputImage().isNull()) {
        emit status(tr("That file is not a picture."));
        return;
    }
    imageView->setImage(picker->outputImage());
}
