/*
 * Starts the real program with a project whose file name is not valid UTF-8 and checks, from the
 * window title and the error output, that this very file was opened. The project is written,
 * renamed, opened in a separate process and found on screen with xdotool, so a display is needed.
 * The process gets its own home folder.
 */
#include "app/ProjectFile.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/SpawnedProgram.h"

#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// `brindova FILE` with a name that is not UTF-8, as a file manager or a
// shell passes it: the window opens that file, not one of another name.
TEST(OpeningAFileNamedInBytes, OpensThatFileInTheWindow) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("brindova-byte-names-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "home");
    Track track(88200, 0);
    track.addNote(1000, 2000, 440.0, 1.0);
    std::vector<Track*> tracks{&track};
    // Written under a plain name first, because the writer takes a QString, and decoding the stray
    // bytes as UTF-8 would replace them. The rename then works on the raw bytes.
    const std::string written = (dir / "tune.brindova").string();
    ASSERT_TRUE(projectfile::write(
        QString::fromStdString(written),
        LibraryEntry(writeProjectArchive(&tracks), "Tune\nBy Ann", nullptr), nullptr));
    // The bytes FF and FE never occur in valid UTF-8. The dot after them also ends the hex escape,
    // which would swallow a following hex digit.
    const std::string project = (dir / "\xff\xfe.brindova").string();
    ASSERT_EQ(std::rename(written.c_str(), project.c_str()), 0);

    QStringList said;
    {
        e2e::SpawnedProgram program({project}, (dir / "errors.txt").string(),
                                    e2e::SpawnedProgram::Display::Inherited,
                                    (dir / "home").string());
        ASSERT_TRUE(program.running());
        QString window;
        // Polls up to 200 times with 100 ms pauses, since the window appears some time after the
        // process starts.
        for (int waited = 0; waited < 20000 && window.isEmpty(); waited += 100) {
            window = e2e::run("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                          QString::number(program.pid()), "--name", "Brindova"});
            QThread::msleep(100);
        }
        ASSERT_FALSE(window.isEmpty()) << program.errorLines().join('\n').toStdString();
        window = window.split('\n').first();
        QThread::msleep(500);
        const QString title = e2e::run("xdotool", {"getwindowname", window});
        // The name's two stray bytes show as question marks.
        EXPECT_TRUE(title.endsWith(QStringLiteral(".brindova - Brindova"))) << title.toStdString();
        program.signal(SIGTERM);
        program.finish();
        said = program.errorLines();
    }
    EXPECT_TRUE(said.join('\n').contains("Opened")) << said.join('\n').toStdString();
    EXPECT_FALSE(said.join('\n').contains("could not be opened")) << said.join('\n').toStdString();
    std::filesystem::remove_all(dir);
}

} // namespace
