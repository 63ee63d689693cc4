#include "app/brindova2AppDelegate.h"

#include "app/BV2OpenGLView.h"
#include "app/CustomImageView.h"
#include "app/LibraryStatus.h"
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

void brindova2AppDelegate::applicationDidFinishLaunching() {
    m_plistPath = QDir::homePath() + "/brindova2data.plist";
    m_file = std::make_unique<LibraryFile>(m_plistPath);
    LibraryLoad loaded = m_file->load();
    m_sharedProjects = std::move(loaded.library);
    const QString sentence = librarystatus::loadSentence(loaded);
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
    showStatus(librarystatus::shareSentence(title, shared));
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
        showStatus(librarystatus::noProject());
        return;
    }
    const LibraryEntry entry = *m_sharedProjects->entry(std::size_t(selectedRow));
    const QString info = QString::fromStdString(entry.info().value_or(""));
    const QString archive = QString::fromStdString(*project);
    emit projectLoading();
    const ProjectLoad load = brindova->loadProjectArchive(&archive);
    if (load.wasRefused()) {
        showStatus(librarystatus::refusedSentence(info, QString::fromStdString(load.refusal)));
        return;
    }
    // An entry without a mix, or with one that does not read, plays at 0 dB unmuted.
    trackmix::apply(entry.text(LibraryEntry::kMixKey).value_or(std::string()), brindova->tracks());
    brindova->performance().applyTempo(entry.real(LibraryEntry::kTempoKey),
                                       entry.integer(LibraryEntry::kBeatsKey));
    showEntry(entry);
    showStatus(librarystatus::loadedSentence(info));
    emit projectLoaded(titleTextField->text());
}

bool brindova2AppDelegate::showEntry(const LibraryEntry& entry) {
    const LibraryEntry::InfoParts info =
        LibraryEntry::splitInfo(entry.info().value_or(std::string()));
    titleTextField->setText(QString::fromStdString(info.title));
    nameTextField->setText(QString::fromStdString(info.name));
    QImage picture;
    const auto tiff = entry.image();
    if (tiff && !tiff->empty()) {
        picture = PicturePicker::readFitted(
            QByteArray(reinterpret_cast<const char*>(tiff->data()), qsizetype(tiff->size())));
    }
    imageView->setImage(picture);
    return !tiff || tiff->empty() || !picture.isNull();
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
        showStatus(librarystatus::notAPicture());
        return;
    }
    imageView->setImage(picker->outputImage());
    showStatus(librarystatus::pictureChosen());
}
