// The note keys and "+" on real keyboard layouts: each layout is compiled
// from the system's XKB data (the files setxkbmap reads) with xkbcommon, as
// Qt's X11 and Wayland platforms do, and what it types on every key is
// handed to the view's key reading with that key's X key code.

#include "app/KeyText.h"
#include "app/NoteKeys.h"

#include <QInputDevice>
#include <QKeyEvent>
#include <QString>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

namespace {

struct LayoutCase {
    const char* layout;
    const char* variant;
    // A key that shows the layout is in force: what it types there.
    xkb_keycode_t landmarkCode;
    const char* landmarkText;
    // Every key that types "+", with or without Shift.
    std::set<xkb_keycode_t> plusCodes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.layout << (*c.variant != 0 ? " " : "") << c.variant;
}

const LayoutCase kLayouts[] = {
    {"us", "", 24, "q", {21, 86}},
    {"fr", "", 24, "a", {21, 86}},
    {"de", "", 29, "z", {35, 86}},
    {"us", "dvorak", 24, "'", {35, 86}},
};

enum class Held { Nothing, Shift, CapsLock };

struct Freer {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

class KeyLayouts : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override {
        context.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        ASSERT_NE(context, nullptr);
        const xkb_rule_names names{"evdev", "pc105", GetParam().layout, GetParam().variant, ""};
        keymap.reset(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        ASSERT_NE(keymap, nullptr) << "no such layout";
        ASSERT_EQ(typed(GetParam().landmarkCode, Held::Nothing), QString(GetParam().landmarkText));
    }

    // What the layout types on a key while a modifier is held or locked.
    QString typed(xkb_keycode_t code, Held held) const {
        std::unique_ptr<xkb_state, Freer> state(xkb_state_new(keymap.get()));
        const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
        const xkb_mod_index_t caps = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CAPS);
        if (held == Held::Shift) {
            xkb_state_update_mask(state.get(), 1u << shift, 0, 0, 0, 0, 0);
        } else if (held == Held::CapsLock) {
            xkb_state_update_mask(state.get(), 0, 0, 1u << caps, 0, 0, 0);
        }
        char buffer[16] = {};
        xkb_state_key_get_utf8(state.get(), code, buffer, sizeof buffer);
        return QString::fromUtf8(buffer);
    }

    QKeyEvent keyEvent(xkb_keycode_t code, Held held, const QString& text) const {
        const Qt::KeyboardModifiers modifiers =
            held == Held::Shift ? Qt::ShiftModifier : Qt::NoModifier;
        const Qt::Key key = text == "+" ? Qt::Key_Plus : Qt::Key_unknown;
        return QKeyEvent(QEvent::KeyPress, key, modifiers, code, 0, 0, text, false, 1, &keyboard);
    }

    // Without an application, Qt's own default keyboard would never be freed.
    const QInputDevice keyboard{"layout test keyboard", 1, QInputDevice::DeviceType::Keyboard};
    std::unique_ptr<xkb_context, Freer> context;
    std::unique_ptr<xkb_keymap, Freer> keymap;
};

// Plain, with Shift and with Caps Lock, every note key gives the character a
// US layout types there, so the view plays the same note.
TEST_P(KeyLayouts, EveryNoteKeyGivesItsUsCharacterWhateverTheLayoutTypes) {
    for (const notekeys::NoteKey& key : notekeys::kNoteKeys) {
        for (Held held : {Held::Nothing, Held::Shift, Held::CapsLock}) {
            const QString text = typed(key.xKeyCode, held);
            EXPECT_EQ(keytext::performedText(keyEvent(key.xKeyCode, held, text), true),
                      QString(QChar(key.character)))
                << "key code " << key.xKeyCode << " typing \"" << text.toStdString() << "\"";
        }
    }
}

// "+" adds a track wherever the layout types it, unless a note key sits
// there: then that key plays its note, and the keypad's plus adds the track.
TEST_P(KeyLayouts, PlusIsANewTrackWhereverItIsTypedOffTheNoteKeys) {
    std::set<xkb_keycode_t> plusCodes;
    for (xkb_keycode_t code = 8; code < 256; ++code) {
        for (Held held : {Held::Nothing, Held::Shift}) {
            const QString text = typed(code, held);
            if (text != "+") {
                continue;
            }
            plusCodes.insert(code);
            const char16_t note = notekeys::characterAt(code);
            const QString expected = note != 0 ? QString(QChar(note)) : QString("+");
            EXPECT_EQ(keytext::performedText(keyEvent(code, held, text), true), expected)
                << "key code " << code;
        }
    }
    EXPECT_EQ(plusCodes, GetParam().plusCodes);
}

// The mix keys too give their US character wherever they are.
TEST_P(KeyLayouts, EveryMixKeyGivesItsUsCharacter) {
    for (const notekeys::MixKey& key : notekeys::kMixKeys) {
        for (Held held : {Held::Nothing, Held::Shift, Held::CapsLock}) {
            const QString text = typed(key.xKeyCode, held);
            EXPECT_EQ(keytext::performedText(keyEvent(key.xKeyCode, held, text), true),
                      QString(QChar(key.character)))
                << "key code " << key.xKeyCode << " typing \"" << text.toStdString() << "\"";
        }
    }
}

// Keys that are not read by place type letters of the placed keys on other
// layouts (t on Dvorak's US k key, q on AZERTY's US a key): they do nothing.
TEST_P(KeyLayouts, OtherKeysNeverPlayTheLettersTheyType) {
    for (xkb_keycode_t code = 8; code < 256; ++code) {
        if (notekeys::placedCharacterAt(code) != 0) {
            continue;
        }
        const QString text = typed(code, Held::Nothing);
        if (text.isEmpty() || !notekeys::isPlaced(text.at(0).unicode())) {
            continue;
        }
        EXPECT_EQ(keytext::performedText(keyEvent(code, Held::Nothing, text), true), QString())
            << "key code " << code << " typing \"" << text.toStdString() << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(RealLayouts, KeyLayouts, ::testing::ValuesIn(kLayouts));

} // namespace
