#include "app/brindova2AppDelegate.h"

#include "app/BV2OpenGLView.h"
#include "app/CustomImageView.h"
#include "app/PicturePicker.h"
#include "app/SharedProjectTableViewController.h"
#include "model/TrackMix.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <QValidator>

#include <limits>

namespace {

// Waits for a burst of changes to the folder (lock, temporary file, rename)
// to settle before the library is read again.
constexpr int kReloadDelayMs = 150;

// Keeps out of a text field what XML 1.0 cannot carry (control characters,
// U+FFFE, U+FFFF, lone surrogates): a file holding one is unreadable to
// other property-list readers. Such characters are dropped as they come.
// Typing or pasting that makes a text longer than kTypedChars, and longer
// than it was, is refused whole rather than cut; a longer text put there
// from a file is taken whole (the field says it is not a performer's edit:
// not modified), and may then only get shorter.
class XmlTextValidator : public QValidator {
public:
    explicit XmlTextValidator(QLineEdit* field) : QValidator(field), m_field(field) {}

    State validate(QString& input, int& pos) const override {
        QString carriedText = input;
        int carriedPos = pos;
        for (qsizetype i = carriedText.size(); i-- > 0;) {
            if (!carried(carriedText, i)) {
                carriedText.remove(i, 1);
                if (carriedPos > i) {
                    --carriedPos;
                }
            }
        }
        if (carriedText.size() > brindova2AppDelegate::kTypedChars && m_field->isModified() &&
            carriedText.size() > m_accepted) {
            return Invalid;
        }
        input = carriedText;
        pos = carriedPos;
        m_accepted = input.size();
        return Acceptable;
    }

private:
    QLineEdit* m_field;
    mutable qsizetype m_accepted = 0; // the length of the last text taken

    static bool carried(const QString& text, qsizetype i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            return i + 1 < text.size() && text[i + 1].isLowSurrogate();
        }
        if (c.isLowSurrogate()) {
            return i > 0 && text[i - 1].isHighSurrogate();
        }
        const char16_t u = c.unicode();
        return (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') && u != 0xfffe && u != 0xffff;
    }
};

// "Title\nBy Name", as infoText makes it, back into its parts.
std::pair<QString, QString> titleAndName(const QString& info) {
    const qsizetype by = info.indexOf(QStringLiteral("\nBy "));
    if (by < 0) {
        return {info, QString()};
    }
    return {info.left(by), info.mid(by + 4)};
}

QString quotedTitle(const QString& title) {
    return title.isEmpty() ? brindova2AppDelegate::tr("the untitled project")
                           : QStringLiteral("\u201c%1\u201d").arg(title);
}

QString capitalized(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

} // namespace

brindova2AppDelegate::brindova2AppDelegate(QObject* parent)
    : QObject(parent), m_sharedProjects(std::make_unique<SharedLibrary>()) {}

brindova2AppDelegate::~brindova2AppDelegate() = default;

QString brindova2AppDelegate::infoText(const QString& title, const QString& name) {
    return title + QStringLiteral("\nBy ") + name;
}

void brindova2AppDelegate::showStatus(const QString& sentence) {
    emit status(sentence);
}

QString brindova2AppDelegate::problemPhrase(const LibraryProblem& problem) {
    using Kind = LibraryProblem::Kind;
    switch (problem.kind) {
    case Kind::None:
        break;
    case Kind::Refused:
        switch (problem.refusal) {
        case PlistRefusal::None:
        case PlistRefusal::NotAPropertyList:
            return tr("it is not a property list");
        case PlistRefusal::WrongRoot:
            return tr("it holds no list of entries");
        case PlistRefusal::TooDeep:
            return tr("it is nested too deeply");
        case PlistRefusal::TooLarge:
            return tr("it holds more than a library can");
        case PlistRefusal::Unwritable:
            return tr("it holds values that writing it back would change");
        }
        break;
    case Kind::NotAFile:
        return tr("it is not a regular file");
    case Kind::TooLarge:
        return tr("it is larger than %1 MB").arg(SharedLibrary::kMaxBytes >> 20);
    case Kind::System:
        return problem.systemError;
    case Kind::NoSpace:
        return tr("the disk is full");
    case Kind::Locked:
        return tr("another window kept the library locked");
    case Kind::NoLock:
        return tr("no lock could be made beside the library file");
    case Kind::KeptUnreadable:
        return tr("the library file could not be read and is left as it is");
    case Kind::WouldChange:
        if (problem.unwritable.key.empty()) {
            return tr("entry %1 of the library file holds a value the file cannot keep when "
                      "written again, so the file is left as it is")
                .arg(problem.unwritable.row + 1);
        }
        return tr("entry %1 of the library file holds a value under \u201c%2\u201d that the file "
                  "cannot keep when written again, so the file is left as it is")
            .arg(problem.unwritable.row + 1)
            .arg(QString::fromUtf8(problem.unwritable.key.data(),
                                   qsizetype(problem.unwritable.key.size())));
    case Kind::NotPermitted:
        return tr("this user may not read it: %1").arg(problem.systemError);
    case Kind::WouldBeTooLarge:
        return tr("the library would be larger than %1 MB, more than it can read back")
            .arg(SharedLibrary::kMaxBytes >> 20);
    }
    return QString();
}

QString brindova2AppDelegate::loadSentence(const LibraryLoad& load) {
    switch (load.outcome) {
    case LibraryLoad::Outcome::Missing:
    case LibraryLoad::Outcome::Read:
        break;
    case LibraryLoad::Outcome::MovedAside:
        return tr("The library could not be read (%1); it was moved to %2 and starts empty.")
            .arg(problemPhrase(load.problem), QFileInfo(load.movedAsidePath).fileName());
    case LibraryLoad::Outcome::Kept:
        if (!load.moveError.isEmpty()) {
            return tr("The library could not be read (%1) nor moved aside (%2); shares will "
                      "not be saved.")
                .arg(problemPhrase(load.problem), load.moveError);
        }
        return tr("The library could not be read (%1); shares will not be saved.")
            .arg(problemPhrase(load.problem));
    }
    return QString();
}

QString brindova2AppDelegate::shareSentence(const QString& title, const LibraryShare& share) {
    if (!share.written && share.problem.kind == LibraryProblem::Kind::WouldChange) {
        return tr("%1 is kept here but not shared: %2.")
            .arg(capitalized(quotedTitle(title)), problemPhrase(share.problem));
    }
    if (!share.written && share.problem.kind == LibraryProblem::Kind::WouldBeTooLarge) {
        return tr("%1 was not shared: %2; it stays in this window only.")
            .arg(capitalized(quotedTitle(title)), problemPhrase(share.problem));
    }
    if (!share.written) {
        return tr("%1 could not be saved (%2); it is kept here and will be written with the "
                  "next Share.")
            .arg(capitalized(quotedTitle(title)), problemPhrase(share.problem));
    }
    if (!share.movedAsidePath.isEmpty()) {
        return tr("Shared %1; the unreadable library file was moved to %2.")
            .arg(quotedTitle(title), QFileInfo(share.movedAsidePath).fileName());
    }
    return tr("Shared %1.").arg(quotedTitle(title));
}

QString brindova2AppDelegate::savedSentence(const QString& path) {
    return tr("Saved to %1.").arg(path);
}

QString brindova2AppDelegate::saveFailedSentence(const QString& path, const QString& why,
                                                 bool fileWasThere) {
    if (fileWasThere) {
        return tr("The project could not be saved to %1 (%2); the file there is as it was.")
            .arg(path, why);
    }
    return tr("The project could not be saved to %1 (%2); nothing was written.").arg(path, why);
}

QString brindova2AppDelegate::openedSentence(const QString& path, bool pictureRead) {
    if (!pictureRead) {
        return tr("Opened %1; its picture could not be read and is left out.").arg(path);
    }
    return tr("Opened %1.").arg(path);
}

QString brindova2AppDelegate::openFailedSentence(const QString& path, const QString& why) {
    return tr("The project file %1 could not be opened: %2").arg(path, why);
}

QString brindova2AppDelegate::loadedSentence(const QString& info) {
    const auto [title, name] = titleAndName(info);
    if (name.isEmpty()) {
        return tr("Loaded %1.").arg(quotedTitle(title));
    }
    return tr("Loaded %1 by %2.").arg(quotedTitle(title), name);
}

QString brindova2AppDelegate::refusedSentence(const QString& info, const QString& why) {
    return tr("%1 could not be loaded: %2.")
        .arg(capitalized(quotedTitle(titleAndName(info).first)), why);
}

void brindova2AppDelegate::applicationDidFinishLaunching() {
    m_plistPath = QDir::homePath() + "/brindova2data.plist";
    m_file = std::make_unique<LibraryFile>(m_plistPath);
    LibraryLoad loaded = m_file->load();
    m_sharedProjects = std::move(loaded.library);
    const QString sentence = loadSentence(loaded);
    if (!sentence.isEmpty()) {
        showStatus(sentence);
    }
    for (QLineEdit* field : {titleTextField, nameTextField}) {
        if (field != nullptr) {
            field->setValidator(new XmlTextValidator(field));
            // The field's own limit would cut a longer title from a file
            // without a word; the validator refuses typing past it instead.
            field->setMaxLength(std::numeric_limits<int>::max());
        }
    }
    m_tableViewController =
        new SharedProjectTableViewController(sharedProjectsTableView, m_sharedProjects.get(), this);
    m_tableViewController->reloadData(m_sharedProjects.get());
    watchLibrary();
}

void brindova2AppDelegate::watchLibrary() {
    m_reloadTimer = new QTimer(this);
    m_reloadTimer->setSingleShot(true);
    m_reloadTimer->setInterval(kReloadDelayMs);
    connect(m_reloadTimer, &QTimer::timeout, this, &brindova2AppDelegate::reloadLibrary);
    // The folder too: a Share replaces the file by a rename, after which a
    // watch on the file alone sees nothing more.
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(QFileInfo(m_plistPath).absolutePath());
    if (QFileInfo::exists(m_plistPath)) {
        m_watcher->addPath(m_plistPath);
    }
    const auto changed = [this] { m_reloadTimer->start(); };
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
}

void brindova2AppDelegate::reloadLibrary() {
    if (m_watcher != nullptr && QFileInfo::exists(m_plistPath) &&
        !m_watcher->files().contains(m_plistPath)) {
        m_watcher->addPath(m_plistPath);
    }
    if (!m_file->mayOverwrite()) {
        return; // an unreadable file left in place: nothing new to show
    }
    std::unique_ptr<SharedLibrary> current = m_file->peek();
    if (current == nullptr) {
        return; // caught mid-change or damaged: the next Share deals with it
    }
    for (auto entry = m_unsaved.rbegin(); entry != m_unsaved.rend(); ++entry) {
        current->insertFront(*entry);
    }
    QItemSelectionModel* selection = sharedProjectsTableView->selectionModel();
    const QModelIndexList rows =
        selection != nullptr ? selection->selectedRows() : QModelIndexList();
    std::optional<LibraryEntry> selected;
    if (!rows.isEmpty()) {
        selected = m_sharedProjects->entry(std::size_t(rows.first().row()));
    }
    m_sharedProjects = std::move(current);
    m_tableViewController->reloadData(m_sharedProjects.get());
    if (selected) {
        const std::optional<std::size_t> row = m_sharedProjects->find(*selected);
        if (row) {
            sharedProjectsTableView->selectRow(int(*row));
        }
    }
}

LibraryEntry brindova2AppDelegate::currentEntry() const {
    std::vector<std::uint8_t> tiff;
    const QImage& picture = imageView->image();
    if (!picture.isNull()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (picture.save(&buffer, "TIFF")) {
            tiff.assign(bytes.begin(), bytes.end());
        }
    }
    LibraryEntry entry(brindova->projectArchive().toStdString(),
                       infoText(titleTextField->text(), nameTextField->text()).toStdString(),
                       tiff.empty() ? nullptr : &tiff);
    entry.setText(LibraryEntry::kMixKey, trackmix::write(brindova->tracks()));
    entry.setReal(LibraryEntry::kTempoKey, brindova->performance().bpm());
    entry.setInteger(LibraryEntry::kBeatsKey, brindova->performance().beats());
    return entry;
}

void brindova2AppDelegate::shareButtonHandler() {
    const QString title = titleTextField->text();
    m_unsaved.insert(m_unsaved.begin(), currentEntry());
    LibraryShare shared = m_file->share(std::move(m_sharedProjects), m_unsaved);
    if (shared.written) {
        m_unsaved.clear();
    } else if (shared.problem.kind == LibraryProblem::Kind::WouldBeTooLarge) {
        // It would not fit with the next Share either, and would hold back
        // every later one: it stays in the table, not in the queue.
        m_unsaved.erase(m_unsaved.begin());
    }
    const bool written = shared.written;
    // The entry stays in the table either way; the next Share that can
    // write saves it too.
    m_sharedProjects = std::move(shared.library);
    m_tableViewController->reloadData(m_sharedProjects.get());
    showStatus(shareSentence(title, shared));
    if (written) {
        emit projectShared();
    }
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
        showStatus(tr("This entry holds no project."));
        return;
    }
    const QString info =
        QString::fromStdString(m_sharedProjects->info(std::size_t(selectedRow)).value_or(""));
    const QString archive = QString::fromStdString(*project);
    const ProjectLoad load = brindova->loadProjectArchive(&archive);
    if (load.wasRefused()) {
        showStatus(refusedSentence(info, QString::fromStdString(load.refusal)));
        return;
    }
    // An entry without a mix, or with one that does not read, plays at 0 dB unmuted.
    trackmix::apply(m_sharedProjects->text(std::size_t(selectedRow), LibraryEntry::kMixKey)
                        .value_or(std::string()),
                    brindova->tracks());
    brindova->performance().applyTempo(
        m_sharedProjects->real(std::size_t(selectedRow), LibraryEntry::kTempoKey),
        m_sharedProjects->integer(std::size_t(selectedRow), LibraryEntry::kBeatsKey));
    showStatus(loadedSentence(info));
}

void brindova2AppDelegate::drumSamplesMissing(const QString& /*folder*/, const QStringList& files) {
    showStatus(tr("Drum sounds missing: %1 — drum notes are skipped").arg(files.join(", ")));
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
        showStatus(tr("That file is not a picture."));
        return;
    }
    imageView->setImage(picker->outputImage());
    showStatus(tr("The picture goes with the next Share."));
}
