/*
 * Drives the whole application window through saving, opening, closing, sharing and exporting
 * projects, and checks the files, the title, the status line and the undo history that result.
 * Each test runs with HOME pointing to a temporary folder, so whatever it writes there goes with
 * it. Modal dialogs block the call that opens them, so a test first arms a timer that will answer
 * the dialog and only then sends the key or calls the action. Some tests also run the real program
 * as a separate process and compare its export with the window's.
 */
#include "app/Application.h"
#include "app/CustomImageView.h"
#include "app/PerformanceCommands.h"
#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "performance/Performance.h"
#include "tests/app/HostileDisk.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageWriter>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// How long a wait may take before the test gives up on it. Each wait ends as
// soon as its condition holds; the bound is for a sanitized build on a
// loaded machine, where an export runs many times slower.
constexpr int kPatienceMs = 30000;

// Every sample of a sound file, or none when it does not open.
std::vector<float> soundOf(const QString& path) {
    // libsndfile wants the info zeroed before a file is opened for reading; it fills in the frames
    // and channels used below.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    // Samples come interleaved, one per channel in each frame, so the buffer needs frames times
    // channels, while sf_readf_float counts in frames.
    std::vector<float> both(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, both.data(), info.frames);
    sf_close(file);
    // The left side: every track here sits in the middle, the same on both.
    std::vector<float> sound(std::size_t(info.frames));
    for (std::size_t i = 0; i < sound.size(); ++i) {
        // The first channel of frame i: in a stereo file the samples 0, 2, 4 and so on.
        sound[i] = both[i * std::size_t(info.channels)];
    }
    return sound;
}

// The loudest absolute sample in the half-open range from..to. The end is clamped to the sound's
// length, so a range past the end gives 0 and reads nothing outside the vector.
float peakOf(const std::vector<float>& sound, std::size_t from, std::size_t to) {
    float most = 0.0f;
    for (std::size_t i = from; i < std::min(to, sound.size()); ++i) {
        most = std::max(most, std::abs(sound[i]));
    }
    return most;
}

// Answers the next modal dialog of type T (a file dialog, the save
// question) as the performer would, once it is up.
// An answer not given by the end of the test goes with its `owner`.
template <class T> void answerNext(QObject* owner, std::function<void(T*)> answer) {
    // A modal dialog runs its own event loop inside the call that opened it, so the test's next
    // line is not reached until the dialog closes. The timer fires within that loop and can answer
    // from there.
    auto* poll = new QTimer(owner);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the answer is given, as the answer may itself run events, and a
            // second tick would then answer twice. The timer is deleted later because this code
            // runs from its own signal.
            poll->stop();
            poll->deleteLater();
            answer(dialog);
        }
    });
    poll->start();
}

// Arms the answer to the next file dialog, so it must be called before whatever opens that dialog.
// The path is taken by value because the caller's string may be gone by the time the timer fires.
void chooseFile(QObject* owner, const QString& path) {
    answerNext<QFileDialog>(owner, [path](QFileDialog* dialog) {
        // selectFile() leaves the name field alone while it has the focus, as
        // it has once the dialog is up and active: type the path there.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
            name->setText(path);
        } else {
            dialog->selectFile(path);
        }
        // accept() is protected in QFileDialog; as a slot it can still be called by its name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Arms the answer to the next message box. The box must offer the given button, as button()
// returns null for one it lacks, and `asked` must outlive the timer. `asked` stays as it was when
// no question comes, which is how a test proves there was none.
void answerQuestion(QObject* owner, QMessageBox::StandardButton button, bool* asked) {
    answerNext<QMessageBox>(owner, [button, asked](QMessageBox* box) {
        *asked = true;
        box->button(button)->click();
    });
}

// The whole window with its home in a fresh folder and no sound stream.
class ProjectFileWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        // Set before the application is made, so that nothing it does from its construction on can
        // use the real home folder.
        qputenv("HOME", home.path().toUtf8());
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        // Shortcuts reach only the active window.
        app->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
        (void)QTest::qWaitFor([this] { return !app->view().tracks().empty(); }, kPatienceMs);
        ASSERT_EQ(app->view().tracks().size(), 1u);
    }
    void TearDown() override {
        qDeleteAll(answers.findChildren<QTimer*>()); // none may answer the next test
        if (app) {
            // The guard comes off before the application goes, so that a test ending with unsaved
            // changes does not pass through it while the window is taken down.
            app->window().setCloseGuard(nullptr);
        }
        app.reset();
        qputenv("HOME", savedHome);
    }

    Ui::MainWindow& ui() { return app->window().ui(); }
    QString status() { return app->window().statusBar()->currentMessage(); }
    QString file(const QString& name) const { return home.filePath(name); }
    // Sends the key to the widget that has the focus, as a real key press would go, or to the
    // window when nothing has it. If the shortcut opens a modal dialog, this returns only after
    // the dialog has been answered.
    void keys(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &app->window(), key, modifiers);
    }
    // The title and its mark as the window shows them, once the change watch looked.
    bool marked() {
        QTest::qWait(400);
        return app->window().isWindowModified();
    }

    QTemporaryDir home;
    QByteArray savedHome;
    // Owns the timers that wait to answer dialogs, so TearDown can find and delete those that
    // never fired.
    QObject answers;
    std::unique_ptr<Application> app;
};

TEST_F(ProjectFileWindow, SaveAsThenOpenBringsBackTheProjectItsInfoAndPicture) {
    app->view().keyDown("n");
    app->view().keyDown("+");
    app->view().keyDown("z");
    ui().titleTextField->setText("Song");
    ui().nameTextField->setText("Ann");
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ui().imageView->setImage(picture);
    // Taken before saving as the measure for both halves of the test: the file must hold exactly
    // this archive, and opening it must bring exactly this back.
    const QString saved = app->view().projectArchive();

    // The name is given without a suffix; the checks below expect .brindova to be added.
    chooseFile(&answers, file("song"));
    keys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(app->filePath(), file("song.brindova"));
    ASSERT_TRUE(QFile::exists(file("song.brindova"))) << status().toStdString();
    EXPECT_TRUE(status().contains("song.brindova"));

    // The file is a library entry: the library's reader takes it.
    QString why;
    const auto entry = projectfile::read(file("song.brindova"), &why);
    ASSERT_TRUE(entry) << why.toStdString();
    EXPECT_EQ(entry->project(), saved.toStdString());
    EXPECT_EQ(entry->info(), "Song\nBy Ann");
    EXPECT_TRUE(entry->image().has_value());

    // Changes the notes and the title after the save, so that opening has unsaved work to ask
    // about and values that it must visibly replace.
    app->view().keyDown("x");
    ui().titleTextField->setText("Other");
    bool asked = false;
    // Two answers wait at once here. Each timer reacts only to its own type of dialog, so the
    // question and the file dialog cannot take each other's answer, whichever was armed first.
    answerQuestion(&answers, QMessageBox::Discard, &asked);
    chooseFile(&answers, file("song.brindova"));
    keys(Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(asked);
    EXPECT_EQ(app->view().projectArchive(), saved);
    EXPECT_EQ(ui().titleTextField->text(), "Song");
    EXPECT_EQ(ui().nameTextField->text(), "Ann");
    EXPECT_EQ(ui().imageView->image().size(), QSize(30, 20));
    EXPECT_FALSE(marked());
}

TEST_F(ProjectFileWindow, AProjectsTempoAndBeatsAreSavedBesideItsArchiveAndOpenedAgain) {
    Performance& performance = app->view().performance();
    app->view().undoStack()->push(new TempoCommand(performance, 90.0));
    performance.setBeats(4);
    const QString saved = app->view().projectArchive();
    chooseFile(&answers, file("slow"));
    keys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QString why;
    const auto entry = projectfile::read(file("slow.brindova"), &why);
    ASSERT_TRUE(entry) << why.toStdString();
    // Tempo and beats travel as keys of the entry next to the archive, and the archive text itself
    // stays what the window gave.
    EXPECT_EQ(entry->real(LibraryEntry::kTempoKey), 90.0);
    EXPECT_EQ(entry->integer(LibraryEntry::kBeatsKey), 4);
    EXPECT_EQ(entry->project(), saved.toStdString());

    // A file of older days: no keys, one loop of 235200 frames, read as 8 beats at 90.
    std::vector<Track*> old{new Track(235200, 0)};
    ASSERT_TRUE(projectfile::write(
        file("old.brindova"), LibraryEntry(writeProjectArchive(&old), "Old\nBy Bo", nullptr), &why))
        << why.toStdString();
    // The archive was already written as text, and the test made this track, so the test frees it.
    delete old.front();
    // Moves the performance to values neither file holds, so that the 90 and 8 below can come only
    // from the opened file. At 90 bpm a beat is 44100 * 60 / 90 = 29400 frames, and 235200 / 29400
    // = 8 beats.
    performance.setTempo(150.0, 2);
    ASSERT_TRUE(app->openProjectFile(file("old.brindova"))) << status().toStdString();
    EXPECT_EQ(performance.bpm(), 90.0);
    EXPECT_EQ(performance.beats(), 8);

    ASSERT_TRUE(app->openProjectFile(file("slow.brindova"))) << status().toStdString();
    EXPECT_EQ(performance.bpm(), 90.0);
    EXPECT_EQ(performance.beats(), 4);
    // Opening is a step in the history too: undoing the second open returns to the first file's 8
    // beats. The tempo is 90 in both files, so the beats are what tells them apart.
    app->view().undoStack()->undo();
    EXPECT_EQ(performance.bpm(), 90.0) << "undoing the open brings back the tempo before it";
    EXPECT_EQ(performance.beats(), 8);
}

TEST_F(ProjectFileWindow, ARefusedFileChangesNothingAndSaysWhy) {
    app->view().keyDown("n");
    // Gives the window a file and a project of its own first, so that a refused open has a path, a
    // title and notes it could wrongly replace.
    ASSERT_TRUE(app->saveTo(file("kept.brindova")));
    const QString before = app->view().projectArchive();
    const QString title = app->window().windowTitle();

    // A file that must be refused: its name, its whole content, and a piece of the reason the
    // status line has to give.
    struct Bad {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Bad bad[] = {
        {"list.brindova", "<plist><array/></plist>", "not one holding one project"},
        {"noproject.brindova", "<plist><dict><key>info</key><string>x</string></dict></plist>",
         "holds no project"},
        {"damaged.brindova",
         "<plist><dict><key>project</key><string>22 serialization::archive 18 0 1 0\n0 "
         "9</string></dict></plist>",
         ""},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        QFile out(file(b.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b.bytes);
        // Closed before the open below, so that the bytes have left the buffer and the application
        // reads the whole file.
        out.close();
        EXPECT_FALSE(app->openProjectFile(file(b.name)));
        EXPECT_EQ(app->view().projectArchive(), before);
        EXPECT_EQ(app->filePath(), file("kept.brindova"));
        EXPECT_EQ(app->window().windowTitle(), title);
        EXPECT_TRUE(status().contains(b.name)) << status().toStdString();
        EXPECT_TRUE(status().contains(b.reason)) << status().toStdString();
    }
    EXPECT_FALSE(app->openProjectFile(file("absent.brindova")));
    EXPECT_EQ(app->view().projectArchive(), before);
}

// One long walk in which each step starts from the state the last one left: an edit sets the mark,
// and a save or a share clears it. The order of the lines therefore matters.
TEST_F(ProjectFileWindow, TheTitleNamesTheFileAndMarksUnsavedChanges) {
    EXPECT_TRUE(app->window().windowTitle().startsWith("Untitled"));
    EXPECT_FALSE(marked()) << "a new window has nothing to save";
    app->view().keyDown("n");
    EXPECT_TRUE(marked());
    ASSERT_TRUE(app->saveTo(file("tune.brindova")));
    EXPECT_TRUE(app->window().windowTitle().startsWith("tune.brindova"));
    EXPECT_FALSE(marked());
    ui().nameTextField->setText("Ann");
    EXPECT_TRUE(marked());
    keys(Qt::Key_S, Qt::ControlModifier); // to the same file, no dialog
    EXPECT_FALSE(marked());
    app->view().keyDown("+");
    EXPECT_TRUE(marked());
    QTest::mouseClick(ui().shareButton, Qt::LeftButton); // shared counts as kept
    EXPECT_FALSE(marked());
    // The mix is saved too, and an edit undone leaves nothing to save.
    app->view().keyDown("f");
    EXPECT_TRUE(marked()) << "softer";
    // Undoing takes the history back to the step that was shared above, so the mark goes although
    // nothing was saved in between.
    keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(marked()) << "softer, undone";
    app->view().keyDown("a");
    EXPECT_TRUE(marked()) << "muted";
}

// One way to answer the save question, with what must follow: whether the window closes and
// whether the file on disk changes.
struct Answer {
    const char* name;
    QMessageBox::StandardButton button;
    bool closes;
    bool saves;
};

class SaveQuestion : public ProjectFileWindow, public ::testing::WithParamInterface<Answer> {};

TEST_P(SaveQuestion, ClosingWithUnsavedChangesAsksFirst) {
    // Saving once first gives the project a file, so that the answer Save can write without a file
    // dialog, which nothing here would answer. It also gives the bytes to compare with.
    ASSERT_TRUE(app->saveTo(file("q.brindova")));
    const QByteArray savedBytes = [&] {
        QFile in(file("q.brindova"));
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }();
    app->view().keyDown("n");
    bool asked = false;
    answerQuestion(&answers, GetParam().button, &asked);
    keys(Qt::Key_Q, Qt::ControlModifier);
    QTest::qWait(50);
    EXPECT_TRUE(asked);
    // Only Cancel leaves the window open.
    EXPECT_EQ(app->window().isVisible(), !GetParam().closes);
    QFile in(file("q.brindova"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The added note makes a new save differ from the old bytes, so a difference means that the
    // file was written; Discard and Cancel must leave it byte for byte the same.
    EXPECT_EQ(in.readAll() != savedBytes, GetParam().saves);
}

// GoogleTest takes the last argument's result as part of each test's name, which lets a failure
// name the answer; such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryAnswer, SaveQuestion,
                         ::testing::Values(Answer{"Save", QMessageBox::Save, true, true},
                                           Answer{"Discard", QMessageBox::Discard, true, false},
                                           Answer{"Cancel", QMessageBox::Cancel, false, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProjectFileWindow, NothingToSaveClosesWithoutAQuestion) {
    bool asked = false;
    // Armed although no question is expected: should one come, it is answered and reported through
    // `asked`, where an unanswered one would block the test for good.
    answerQuestion(&answers, QMessageBox::Cancel, &asked);
    keys(Qt::Key_Q, Qt::ControlModifier);
    QTest::qWait(100);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(app->window().isVisible());
    // Closes a dialog that is still up, so that it cannot stay modal over the tests that follow.
    if (QWidget* left = QApplication::activeModalWidget()) {
        left->close();
    }
}

TEST_F(ProjectFileWindow, CtrlEExportsInTheBackgroundAndSaysWhereTheFileWent) {
    app->view().keyDown("n");
    chooseFile(&answers, file("take.flac"));
    keys(Qt::Key_E, Qt::ControlModifier);
    // The export runs in the background and may be over before this line is reached, so a finished
    // file counts as well as a running export.
    EXPECT_TRUE(app->exporting() || QFile::exists(file("take.flac")));
    (void)QTest::qWaitFor([this] { return !app->exporting(); }, kPatienceMs);
    ASSERT_FALSE(app->exporting());
    EXPECT_TRUE(status().contains("Exported to")) << status().toStdString();
    EXPECT_TRUE(status().contains("take.flac"));
    SF_INFO info{};
    SNDFILE* sound = sf_open(file("take.flac").toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(sound, nullptr);
    // The export holds at least two passes of the loop. More is allowed, so the test does not fix
    // the exact length.
    EXPECT_GE(info.frames, sf_count_t(2 * app->view().tracks()[0]->duration()));
    sf_close(sound);
}

TEST_F(ProjectFileWindow, ALongExportShowsItsProgressAndItsCancelLeavesNoFile) {
    app->view().keyDown("n");
    for (int i = 0; i < 40; ++i) {
        app->view().keyDown("+"); // enough tracks that the export takes a while
    }
    app->exportTo(file("long.wav"));
    ASSERT_TRUE(app->exporting());
    auto* progress = app->window().statusBar()->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    // Checked right after the start, before any events are handled: a short export should not
    // flash a progress bar.
    EXPECT_FALSE(progress->isVisible()) << "shown before the export took any time";
    (void)QTest::qWaitFor([progress] { return progress->isVisible() && progress->value() > 0; },
                          kPatienceMs);
    ASSERT_TRUE(progress->isVisible());
    EXPECT_GT(progress->value(), 0);
    // Still below its maximum, so the cancel that follows meets an export that is under way.
    EXPECT_LT(progress->value(), progress->maximum());
    QPushButton* cancel = nullptr;
    // Looked up by its text, as the status bar may hold other buttons too.
    for (auto* button : app->window().statusBar()->findChildren<QPushButton*>()) {
        if (button->text() == "Cancel") {
            cancel = button;
        }
    }
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    (void)QTest::qWaitFor([this] { return !app->exporting(); }, kPatienceMs);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(QFile::exists(file("long.wav")));
    // The pattern also matches names that begin with long.wav, hidden ones included, so a partial
    // file left beside the target would be found.
    EXPECT_EQ(QDir(home.path()).entryList({"long.wav*"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(status().contains("cancelled")) << status().toStdString();
}

// Drums only, whose sound is the same on every run: the file a project's
// mix gives from the window is the one the command line gives from its file.
TEST_F(ProjectFileWindow, AProjectsMixExportsAlikeFromTheWindowAndTheCommandLine) {
    // Three seconds at 44100 Hz. The first track sounds from frame 1000 and the second from 90000,
    // so the two can be measured apart within one loop.
    constexpr unsigned int kLoop = 132300;
    Track softer(kLoop, 1);
    softer.addNote(1000, 2000, 110.0, 1.0);
    Track muted(kLoop, 1);
    muted.addNote(90000, 91000, 220.0, 1.0);
    std::vector<Track*> tracks{&softer, &muted};
    LibraryEntry plain(writeProjectArchive(&tracks), "Mix\nBy Ann", nullptr);
    ASSERT_TRUE(projectfile::write(file("plain.brindova"), plain, nullptr));
    LibraryEntry mixed(plain);
    // One entry for each track, split by a semicolon: the first at -6 dB and not muted, the second
    // at 0 dB and muted.
    mixed.setText(LibraryEntry::kMixKey, "-6,0;0,1");
    ASSERT_TRUE(projectfile::write(file("mixed.brindova"), mixed, nullptr));

    ASSERT_TRUE(app->openProjectFile(file("mixed.brindova"))) << status().toStdString();
    app->exportTo(file("window.wav"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !app->exporting(); }, kPatienceMs));
    EXPECT_TRUE(status().contains("Exported to")) << status().toStdString();

    // Runs the real program on a project file for two passes and returns the sound it wrote. On a
    // bad exit code the failure shows the program's own error output.
    const auto commandLine = [this](const QString& project, const QString& out) {
        QProcess program;
        program.start(QStringLiteral(BRINDOVA_PROGRAM),
                      {"--export", file(out), "--passes", "2", file(project)});
        EXPECT_TRUE(program.waitForFinished(kPatienceMs));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        return soundOf(file(out));
    };
    const std::vector<float> fromWindow = soundOf(file("window.wav"));
    const std::vector<float> fromFile = commandLine("mixed.brindova", "mixed.wav");
    const std::vector<float> unmixed = commandLine("plain.brindova", "plain.wav");
    // Both passes must be there, 264600 frames, before the loop below measures them; peakOf would
    // give 0 for a missing one.
    ASSERT_GE(unmixed.size(), std::size_t(2 * kLoop));
    // Compared sample for sample, with no tolerance. That holds only because the drums sound the
    // same on every run.
    EXPECT_EQ(fromWindow, fromFile);

    // The mix is in both: the first track at half its amplitude, the second
    // silent, on both passes.
    for (std::size_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        const std::size_t start = pass * kLoop;
        // Stops at 88000, short of the second track's note at 90000, so this peak is the first
        // track's alone.
        const float first = peakOf(unmixed, start, start + 88000);
        const float second = peakOf(unmixed, start + 90000, start + kLoop);
        // Both peaks must be well above silence before they serve as a measure, or the ratio would
        // divide by almost nothing.
        ASSERT_GT(first, 0.05f);
        ASSERT_GT(second, 0.05f);
        // -6 dB is 10^(-6/20) = 0.501 of the amplitude.
        EXPECT_NEAR(peakOf(fromFile, start, start + 88000) / first, 0.501, 0.01);
        EXPECT_LT(peakOf(fromFile, start + 90000, start + kLoop), 0.01f * second);
    }
}

// Gives a marker for a file that cannot be opened, so that it is not mistaken for one that is
// empty.
QByteArray bytesOf(const QString& path) {
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(unreadable)");
}

// Ctrl+S onto a full disk: the file small enough to sit whole in the write
// buffer fails only as it is committed, and must not be claimed as saved.
TEST_F(ProjectFileWindow, ASaveOntoAFullDiskKeepsTheFileAndSaysSo) {
    const QString folder = file("disk");
    ASSERT_TRUE(QDir().mkdir(folder));
    const testdisk::SmallDisk disk(folder);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    const QString path = folder + "/song.brindova";
    // Saved while there is still room; this is the copy that the failed save must leave alone.
    // Filling the disk any earlier would make this save fail too.
    ASSERT_TRUE(app->saveTo(path));
    const QByteArray before = bytesOf(path);
    ASSERT_TRUE(testdisk::fill(folder + "/filler"));
    // A change is needed so that the save has something new to write and the mark has a reason to
    // stay.
    app->view().keyDown("n");
    keys(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(status(), "The project could not be saved to " + path +
                            " (the disk is full); the file there is as it was.");
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_TRUE(marked()) << "nothing was saved";
}

// A picture that comes in a file is kept only at the size the window shows.
TEST_F(ProjectFileWindow, AHugePictureInAnOpenedFileIsKeptAtItsShownSize) {
    // 5700 x 5700 pixels at 4 bytes each are about 130 MB in memory, though a single colour packs
    // into a small file. The size of the file thus says little about the size of the picture.
    QImage huge(5700, 5700, QImage::Format_RGB32);
    huge.fill(Qt::darkCyan);
    QByteArray tiff;
    {
        QBuffer buffer(&tiff);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        QImageWriter writer(&buffer, "TIFF");
        writer.setCompression(1); // LZW: a few hundred kilobytes
        ASSERT_TRUE(writer.write(huge));
    }
    // Lets go of the 130 MB before the application decodes the same picture again.
    huge = QImage();
    const std::vector<std::uint8_t> bytes(tiff.begin(), tiff.end());
    Track track(44100, 0);
    std::vector<Track*> tracks{&track};
    ASSERT_TRUE(projectfile::write(
        file("huge.brindova"), LibraryEntry(writeProjectArchive(&tracks), "Big\nBy Ann", &bytes),
        nullptr));

    ASSERT_TRUE(app->openProjectFile(file("huge.brindova"))) << status().toStdString();
    EXPECT_EQ(ui().imageView->image().size(), QSize(70, 70));
    ASSERT_TRUE(app->saveTo(file("again.brindova")));
    // At 70 x 70 pixels even raw 4-byte pixels take only 19600 bytes, so a file under 65536 bytes
    // shows that the small picture was saved and not the large one.
    EXPECT_LT(QFileInfo(file("again.brindova")).size(), 64 * 1024);
    EXPECT_TRUE(app->openProjectFile(file("again.brindova"))) << status().toStdString();
    QTest::mouseClick(ui().shareButton, Qt::LeftButton);
    EXPECT_LT(QFileInfo(file("brindova2data.plist")).size(), 64 * 1024);
}

// A title longer than a field takes as it is typed: kept whole, never cut.
TEST_F(ProjectFileWindow, ALongTitleFromAFileIsKeptWhole) {
    // Far past what the field takes from the keyboard; the open, the save and the file must each
    // carry all 40000 characters.
    const QString title(40000, QLatin1Char('t'));
    Track track(44100, 0);
    std::vector<Track*> tracks{&track};
    ASSERT_TRUE(projectfile::write(
        file("long.brindova"),
        LibraryEntry(writeProjectArchive(&tracks), (title + "\nBy Ann").toStdString(), nullptr),
        nullptr));
    ASSERT_TRUE(app->openProjectFile(file("long.brindova"))) << status().toStdString();
    EXPECT_EQ(ui().titleTextField->text().size(), title.size());
    ASSERT_TRUE(app->saveTo(file("kept.brindova")));
    QString why;
    const auto entry = projectfile::read(file("kept.brindova"), &why);
    ASSERT_TRUE(entry) << why.toStdString();
    EXPECT_EQ(entry->info(), (title + "\nBy Ann").toStdString());

    // Such a title may get shorter, never longer, from the keyboard.
    QLineEdit* field = ui().titleTextField;
    field->setFocus();
    // Puts the cursor at the end without selecting, so that a typed key would append and not
    // replace the title.
    field->end(false);
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_EQ(field->text(), title);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text().size(), title.size() - 1);
    // One character shorter is still 39999, over the typing limit, so the next key is refused as
    // well.
    QTest::keyClick(field, Qt::Key_X);
    EXPECT_EQ(field->text().size(), title.size() - 1);
}

TEST_F(ProjectFileWindow, TypingOrPastingPastTheFieldsLimitIsRefusedNotCut) {
    QLineEdit* title = ui().titleTextField;
    // Exactly at the limit: the next character is refused, and after one is deleted there is room
    // for one again.
    title->setText(QString(brindova2AppDelegate::kTypedChars, QLatin1Char('a')));
    title->setFocus();
    title->end(false);
    QTest::keyClick(title, Qt::Key_B);
    EXPECT_EQ(title->text().size(), brindova2AppDelegate::kTypedChars);
    QTest::keyClick(title, Qt::Key_Backspace);
    QTest::keyClick(title, Qt::Key_B);
    EXPECT_TRUE(title->text().endsWith("ab"));

    QLineEdit* name = ui().nameTextField;
    name->setText("Ann");
    name->setFocus();
    name->end(false);
    // Too long to fit, so the whole paste is refused: the field keeps "Ann" and does not take as
    // many characters as there is room for.
    QApplication::clipboard()->setText(QString(40000, QLatin1Char('n')));
    name->paste();
    EXPECT_EQ(name->text(), "Ann");
}

} // namespace

namespace {

// A project of two tracks whose stored mix is `mix`.
void writeMixedProject(const QString& path, const std::string& mix) {
    Track first(44100, 0);
    first.addNote(100, 200, 220.0, 1.0);
    Track second(44100, 1);
    std::vector<Track*> tracks{&first, &second};
    LibraryEntry entry(writeProjectArchive(&tracks), "Mix\nBy Ann", nullptr);
    entry.setText(LibraryEntry::kMixKey, mix);
    // A fatal assertion returns only from the function it stands in, which must be void; on
    // failure this helper ends, but the calling test goes on.
    ASSERT_TRUE(projectfile::write(path, entry, nullptr));
}

} // namespace

// A mix that does not read leaves every track at 0 dB: the window and the
// command line both say so, and still open and export the project.
TEST_F(ProjectFileWindow, AnUnreadableMixIsToldWhereTheProjectOpensAndExports) {
    // The first entry is well formed and the second is not. One bad entry drops the whole mix, so
    // the first track is expected at 0 dB and not at -6.
    writeMixedProject(file("odd.brindova"), "-6,0;loud");
    writeMixedProject(file("fine.brindova"), "-6,0;0,1");
    const QString unread = QString::fromUtf8("its mix could not be read: every track at 0 dB");

    // The good file is opened first, which shows the plain message and leaves a mix in the window
    // that the next open must not carry over.
    ASSERT_TRUE(app->openProjectFile(file("fine.brindova"))) << status().toStdString();
    EXPECT_EQ(status(), "Opened " + file("fine.brindova") + ".");
    ASSERT_TRUE(app->openProjectFile(file("odd.brindova"))) << status().toStdString();
    EXPECT_EQ(status(), "Opened " + file("odd.brindova") + "; " + unread + ".");
    ASSERT_EQ(app->view().tracks().size(), 2u);
    EXPECT_EQ(app->view().tracks()[0]->volumeDb(), 0.0f);

    const auto commandLine = [this](const QString& project) {
        QProcess program;
        program.start(QStringLiteral(BRINDOVA_PROGRAM),
                      {"--export", file(project + ".wav"), "--passes", "1", file(project)});
        EXPECT_TRUE(program.waitForFinished(kPatienceMs));
        // An unreadable mix is a notice and no failure: the program still exits with 0 and writes
        // its file, and the notice goes to the error output returned here.
        EXPECT_EQ(program.exitCode(), 0);
        return QString::fromUtf8(program.readAllStandardError());
    };
    EXPECT_FALSE(commandLine("fine.brindova").contains(unread));
    const QString said = commandLine("odd.brindova");
    EXPECT_TRUE(said.contains(file("odd.brindova") + ": " + unread)) << said.toStdString();
    EXPECT_TRUE(QFile::exists(file("odd.brindova.wav")));
}

// The export dialog starts beside the project's file, named after it; a
// project that has no file yet starts in the home folder as "Untitled".
TEST_F(ProjectFileWindow, TheExportDialogOpensBesideTheProjectsFile) {
    struct Shown {
        QString folder;
        QString name;
    };
    const auto exportDialog = [this] {
        // Shared with the armed answer, which may outlive this call if no dialog appears; a
        // reference to a local would then dangle.
        auto shown = std::make_shared<Shown>();
        answerNext<QFileDialog>(&answers, [shown](QFileDialog* dialog) {
            shown->folder = dialog->directory().absolutePath();
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
                shown->name = name->text();
            }
            // Leaves the dialog without choosing, so that only its starting folder and name are
            // read and no export begins.
            QMetaObject::invokeMethod(dialog, "reject");
        });
        // Returns once the dialog has been rejected, so the folder and name are filled in by then.
        app->exportWithDialog(); // Ctrl+E's own action

        return *shown;
    };
    const Shown untitled = exportDialog();
    EXPECT_EQ(untitled.folder, QDir(home.path()).absolutePath());
    EXPECT_EQ(untitled.name, "Untitled.wav");

    ASSERT_TRUE(QDir(home.path()).mkdir("songs"));
    // Saving into a subfolder gives the project a place other than home, so the dialog's folder
    // shows which of the two it follows.
    ASSERT_TRUE(app->saveTo(file("songs/take.brindova")));
    const Shown saved = exportDialog();
    EXPECT_EQ(saved.folder, QDir(file("songs")).absolutePath());
    EXPECT_EQ(saved.name, "take.wav");
    EXPECT_FALSE(app->exporting());
}
