/*
 * Drives the real window with simulated clicks and keys, mostly to check that the drawing gets the
 * keyboard back after a control in the library panel was used. WindowKeys builds an Application on
 * a temporary home folder and waits for its first track; the tests reach widgets and tracks
 * through that one app. WindowFocus runs a single test body over the table of controls: use the
 * control, then type a note to whatever has focus. Other tests send a mix through Share and Load,
 * and the last one checks the key map's text without a window.
 */
#include "app/Application.h"
#include "app/CustomImageView.h"
#include "app/KeyHelp.h"
#include "app/NoteKeys.h"
#include "app/PicturePicker.h"
#include "library/SharedLibrary.h"
#include "model/Track.h"
#include "ui_MainWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The whole window with a home folder of its own and no sound stream.
class WindowKeys : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        // HOME has to point at the temporary folder before start() creates the Application, so
        // that the library is read from there and not from the user's own home.
        qputenv("HOME", home.path().toUtf8());
        start();
    }
    // Kept apart from SetUp so that a test can reset app, change the files in the home folder and
    // launch again on the same folder.
    void start() {
        app = std::make_unique<Application>([] { return nullptr; });
        app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app->window()));
        app->window().activateWindow();
        // Qt has no focus widget while none of the application's windows is active, so typeNote()
        // depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->window()));
        // Gives the first track up to about a second (100 waits of 10 ms); qWait runs the event
        // loop, so pending work goes on meanwhile.
        for (int i = 0; i < 100 && app->view().tracks().empty(); ++i) {
            QTest::qWait(10);
        }
        ASSERT_EQ(app->view().tracks().size(), 1u);
    }
    void TearDown() override {
        // The application goes first, while HOME still names the temporary folder; the folder
        // itself is removed later, with the fixture.
        app.reset();
        qputenv("HOME", savedHome);
    }

    Ui::MainWindow& ui() { return app->window().ui(); }
    // Counts the last track only, and needs at least one track, which start() has asserted.
    unsigned int notes() { return app->view().tracks().back()->numNotes(); }
    // A note key typed to whatever has the keyboard now.
    void typeNote() {
        // The key goes to the focused widget and not straight to the drawing; otherwise the note
        // would play even if a control had kept the keyboard.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no widget has the keyboard";
        QTest::keyClick(focused, Qt::Key_N, Qt::NoModifier);
    }

    QTemporaryDir home;
    QByteArray savedHome;
    std::unique_ptr<Application> app;
};

struct ControlCase {
    const char* name;
    std::function<void(WindowKeys&)> use;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a parameter
// instead of its raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds only the parameter: WindowKeys is already a testing::Test, and
// TestWithParam would bring in a second one.
class WindowFocus : public WindowKeys, public ::testing::WithParamInterface<ControlCase> {};

// Whatever the performer used in the library panel, the next note key plays.
TEST_P(WindowFocus, AfterUsingAControlTheNextNoteKeyPlays) {
    GetParam().use(*this);
    // Lets queued events, such as a closing dialog's focus change, arrive before the focus is
    // looked at.
    QTest::qWait(50);
    ASSERT_NE(QApplication::focusWidget(), nullptr) << "no widget has the keyboard";
    // Read after the control was used, because Load replaces the tracks; only the typed note may
    // make the difference.
    const unsigned int before = notes();
    typeNote();
    EXPECT_EQ(notes(), before + 1)
        << "focus is on " << QApplication::focusWidget()->objectName().toStdString();
}

void clickInto(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

// Each entry runs in a fixture of its own with a fresh window, so an entry that needs a row in the
// table has to share one first.
const ControlCase kControls[] = {
    {"Share", [](WindowKeys& w) { QTest::mouseClick(w.ui().shareButton, Qt::LeftButton); }},
    {"Load with a row",
     [](WindowKeys& w) {
         QTest::mouseClick(w.ui().shareButton, Qt::LeftButton);
         w.ui().sharedProjectsTableView->selectRow(0);
         QTest::mouseClick(w.ui().loadButton, Qt::LeftButton);
     }},
    {"Load without a row",
     [](WindowKeys& w) { QTest::mouseClick(w.ui().loadButton, Qt::LeftButton); }},
    {"a row of the table",
     [](WindowKeys& w) {
         QTest::mouseClick(w.ui().shareButton, Qt::LeftButton);
         QTableView* table = w.ui().sharedProjectsTableView;
         // visualRect answers in the viewport's coordinates, which is why the click below goes to
         // the viewport and not to the table.
         const QRect row = table->visualRect(table->model()->index(0, 1));
         QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
     }},
    {"the picture, picker cancelled",
     [](WindowKeys& w) {
         QTest::mouseClick(w.ui().imageView, Qt::LeftButton);
         // The click returns while the picker is still open, so the dialog can be fetched here and
         // rejected once it is on screen.
         QFileDialog* dialog = w.app->delegate().picker()->dialog();
         ASSERT_NE(dialog, nullptr);
         ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
         dialog->reject();
     }},
    {"Escape in the title",
     [](WindowKeys& w) {
         clickInto(w.ui().titleTextField);
         QTest::keyClicks(w.ui().titleTextField, "Song");
         QTest::keyClick(w.ui().titleTextField, Qt::Key_Escape);
     }},
    {"Escape in the name",
     [](WindowKeys& w) {
         clickInto(w.ui().nameTextField);
         QTest::keyClick(w.ui().nameTextField, Qt::Key_Escape);
     }},
    {"Tab from the name",
     [](WindowKeys& w) {
         clickInto(w.ui().nameTextField);
         QTest::keyClick(w.ui().nameTextField, Qt::Key_Tab);
     }},
    {"Escape in the table",
     [](WindowKeys& w) {
         w.ui().sharedProjectsTableView->setFocus();
         QTest::keyClick(w.ui().sharedProjectsTableView, Qt::Key_Escape);
     }},
};

INSTANTIATE_TEST_SUITE_P(LibraryControls, WindowFocus, ::testing::ValuesIn(kControls));

// The typed title stays: Escape only leaves the field.
TEST_F(WindowKeys, EscapeKeepsWhatWasTyped) {
    clickInto(ui().titleTextField);
    QTest::keyClicks(ui().titleTextField, "Song");
    QTest::keyClick(ui().titleTextField, Qt::Key_Escape);
    EXPECT_EQ(ui().titleTextField->text(), QString("Song"));
    EXPECT_TRUE(ui().brindova->hasFocus());
}

// F1 shows the map over the drawing, F1 or Escape hides it, and the note
// keys play on while it is shown.
TEST_F(WindowKeys, F1ShowsTheKeyboardMapAndF1OrEscapeHidesIt) {
    BV2OpenGLView* view = ui().brindova;
    KeyHelp* help = view->keyHelp();
    EXPECT_FALSE(help->isVisible());
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->geometry(), view->rect());
    typeNote();
    EXPECT_EQ(notes(), 1u);
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_FALSE(help->isVisible());
    // Shown once more so that Escape has a map to hide.
    QTest::keyClick(view, Qt::Key_F1);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(help->isVisible());
}

// Volume and mute go into the shared entry beside the archive, whose text
// stays as before, and come back with Load; an entry without them (an older
// share, a peer's) plays at 0 dB, unmuted.
TEST_F(WindowKeys, AMixIsSharedBesideTheArchiveAndComesBackOnLoad) {
    // The keys build two tracks: n puts a note in the first and f takes it to -3 dB, + adds the
    // second, a takes that to 3 dB and k mutes it.
    BV2OpenGLView* view = ui().brindova;
    view->keyDown("n");
    view->keyDown("f");
    view->keyDown("+");
    view->keyDown("a");
    view->keyDown("k");
    const QString archive = view->projectArchive();
    QTest::mouseClick(ui().shareButton, Qt::LeftButton);
    const SharedLibrary& library = app->delegate().sharedProjects();
    ASSERT_EQ(library.count(), 1u);
    EXPECT_EQ(library.project(0), archive.toStdString()) << "the archive text changed";
    // Tracks are separated by semicolons, and each begins with its volume in dB and its mute flag:
    // -3,0 is the first track, 3,1 the second.
    EXPECT_EQ(library.text(0, LibraryEntry::kMixKey), std::string("-3,0,0,0;3,1,0,0"));

    // Changed after sharing, shared again on top: Load of row 1 brings back the first mix.
    view->keyDown("k");
    QTest::mouseClick(ui().shareButton, Qt::LeftButton);
    // A third track, never shared: finding two after Load shows that the tracks were replaced, not
    // added to.
    view->keyDown("+");
    ui().sharedProjectsTableView->selectRow(1);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    ASSERT_EQ(view->tracks().size(), 2u);
    EXPECT_EQ(view->tracks()[0]->volumeDb(), -3.0f);
    EXPECT_FALSE(view->tracks()[0]->muted());
    EXPECT_EQ(view->tracks()[1]->volumeDb(), 3.0f);
    EXPECT_TRUE(view->tracks()[1]->muted());
    EXPECT_EQ(view->projectArchive(), archive);
}

TEST_F(WindowKeys, AnEntryWithoutAMixLoadsAtZeroDecibelsUnmuted) {
    BV2OpenGLView* view = ui().brindova;
    view->keyDown("n");
    const QString archive = view->projectArchive();
    // What an older share holds: project and info only.
    SharedLibrary older;
    older.insertFront(archive.toStdString(), "Old\nBy Someone", nullptr);
    QFile file(home.path() + "/brindova2data.plist");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(older.toXml()));
    file.close();
    // The file is complete before the old application goes and start() launches a new one, which
    // reads it; row 0 below is that entry.
    app.reset();
    start();
    // The earlier pointer belonged to the window just destroyed, so the drawing has to be fetched
    // again.
    view = ui().brindova;
    view->keyDown("f");
    view->keyDown("a");
    ui().sharedProjectsTableView->selectRow(0);
    QTest::mouseClick(ui().loadButton, Qt::LeftButton);
    ASSERT_EQ(view->tracks().size(), 1u);
    EXPECT_EQ(view->tracks()[0]->volumeDb(), 0.0f);
    EXPECT_FALSE(view->tracks()[0]->muted());
    EXPECT_EQ(view->tracks()[0]->numNotes(), 1u);
}

// The map names every note key with its note and its drum sound, and every command.
TEST(KeyboardMap, NamesEveryKeyItsNoteAndItsDrum) {
    const QString text = KeyHelp::text();
    for (const notekeys::NoteKey& key : notekeys::kNoteKeys) {
        // The map is HTML, so a key's character is escaped before the search, just as it has to be
        // in the text.
        const QString cell = "<b>" + QString(QChar(key.character)).toHtmlEscaped() + "</b>";
        EXPECT_TRUE(text.contains(cell)) << "key " << char(key.character);
        EXPECT_TRUE(text.contains(">" + KeyHelp::noteName(key.noteNumber) + "<"));
    }
    for (const char* command :
         {"+",     "Up",       "Down",         "Right",  "Delete", "k",  "f",  "a",
          "Space", "Ctrl+Z",   "Ctrl+Shift+Z", "Ctrl+Y", "Escape", "F1", "F3", "Shift+F3",
          "F4",    "Shift+F4", "F5",           "F6",     "F7",     "F8", "F9"}) {
        EXPECT_TRUE(text.contains(QString("<b>%1</b>").arg(command))) << command;
    }
    struct NameCase {
        int noteNumber;
        const char* note;
        const char* drum;
    };
    // Names follow from the number: 58 is 4 * 12 + 10, so the tenth semitone above C, A#, in
    // octave 4 - 1 = 3. Likewise 60 is C4 and 41 is F2.
    for (const NameCase& c : {NameCase{60, "C4", "dope"}, NameCase{58, "A#3", "dope"},
                              NameCase{69, "A4", "dope"}, NameCase{42, "F#2", "hi-hat"},
                              NameCase{49, "C#3", "crash"}, NameCase{54, "F#3", "tambourine"},
                              NameCase{56, "G#3", "cowbell"}, NameCase{41, "F2", "low tom"}}) {
        EXPECT_EQ(KeyHelp::noteName(c.noteNumber), QString(c.note));
        EXPECT_EQ(KeyHelp::drumSound(c.noteNumber), QString(c.drum)) << c.noteNumber;
    }
}

} // namespace
