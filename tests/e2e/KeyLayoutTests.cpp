// The real program under four real keyboard layouts. Each layout is compiled
// from the system's XKB data and written into the test's own X server's key
// map, as a desktop's layout switcher does; keys are pressed by their X key
// codes, as a physical keyboard sends them, and what the program stored is
// read back from the entry that Share writes to the library.

#include "app/NoteKeys.h"
#include "library/SharedLibrary.h"
#include "model/NoteFrequency.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"
#include "tests/e2e/ProgramRun.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct LayoutCase {
    const char* layout;
    const char* variant;
    // "plus" as xdotool types it: off the note keys on some layouts, on
    // the US ] key (a note) on others.
    bool plusIsOffTheNoteKeys;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.layout << (*c.variant != 0 ? " " : "") << c.variant;
}

const LayoutCase kLayouts[] = {
    {"us", "", true},
    {"fr", "", true},
    {"de", "", false},
    {"us", "dvorak", false},
};

// Writes the layout's first two levels into the server's key map. (On this
// Xvfb, setxkbmap answers success and leaves the map as it was.)
bool useLayout(const LayoutCase& c) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", c.layout, c.variant, ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (keymap == nullptr) {
        return false;
    }
    constexpr int kFirst = 8;
    constexpr int kCount = 248;
    std::vector<KeySym> symbols(kCount * 2, NoSymbol);
    for (int code = kFirst; code < kFirst + kCount; ++code) {
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* found = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(code), 0, level, &found) >
                0) {
                symbols[std::size_t((code - kFirst) * 2 + int(level))] = found[0];
            }
        }
    }
    xkb_keymap_unref(keymap);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XChangeKeyboardMapping(display, kFirst, 2, symbols.data(), kCount);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// The project in the library's newest entry.
std::vector<std::unique_ptr<Track>> sharedTracks(const QString& home) {
    std::vector<std::unique_ptr<Track>> tracks;
    QFile file(home + "/brindova2data.plist");
    if (!file.open(QIODevice::ReadOnly)) {
        return tracks;
    }
    const QByteArray bytes = file.readAll();
    const auto library = SharedLibrary::fromBytes(bytes.constData(), std::size_t(bytes.size()));
    const auto archive = library ? library->project(0) : std::nullopt;
    if (!archive) {
        return tracks;
    }
    for (Track* track : readProjectArchive(*archive).release()) {
        tracks.emplace_back(track);
    }
    return tracks;
}

int noteNumberOf(const Note* note) {
    return int(std::lround(::noteNumberOf(note->frequency())));
}

class ProgramOnLayout : public ::testing::TestWithParam<LayoutCase> {};

// The 38 places play the 38 notes in the order of the two rows, the keypad's
// plus adds a track, and "plus" adds one where the layout types it off the
// note keys and plays the note of the key it sits on elsewhere.
TEST_P(ProgramOnLayout, TheSamePlacesPlayTheSameNotesAndPlusAddsATrack) {
    const LayoutCase& c = GetParam();
    ASSERT_TRUE(useLayout(c)) << "run under scripts/with-display.sh";
    e2e::ProgramRun program;
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();

    QStringList places;
    for (const notekeys::NoteKey& key : notekeys::kNoteKeys) {
        places << QString::number(key.xKeyCode); // xdotool takes a number as a key code
    }
    program.key(places);
    program.key({"KP_Add", "plus", "alt+s"});
    for (int i = 0; i < 50 && !QFile::exists(program.home() + "/brindova2data.plist"); ++i) {
        QThread::msleep(100);
    }
    EXPECT_EQ(program.quit(), 0);

    const auto tracks = sharedTracks(program.home());
    ASSERT_EQ(tracks.size(), c.plusIsOffTheNoteKeys ? 3u : 2u);
    std::vector<int> played;
    for (unsigned int i = 0; i < tracks[0]->numNotes(); ++i) {
        played.push_back(noteNumberOf(tracks[0]->noteAt(i)));
    }
    std::vector<int> table;
    for (const notekeys::NoteKey& key : notekeys::kNoteKeys) {
        table.push_back(key.noteNumber);
    }
    EXPECT_EQ(played, table);
    if (c.plusIsOffTheNoteKeys) {
        EXPECT_EQ(tracks[1]->numNotes(), 0u);
        EXPECT_EQ(tracks[2]->numNotes(), 0u);
    } else {
        ASSERT_EQ(tracks[1]->numNotes(), 1u);
        EXPECT_EQ(noteNumberOf(tracks[1]->noteAt(0)), 60) << "the US ] key plays middle C";
    }
}

INSTANTIATE_TEST_SUITE_P(RealLayouts, ProgramOnLayout, ::testing::ValuesIn(kLayouts));

} // namespace
