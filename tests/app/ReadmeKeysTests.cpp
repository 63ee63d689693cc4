// README.md tells the performer which keys play which notes and which keys
// mix. This reads that account as it is written and holds it against the
// table the program plays from, so that neither changes without the other.
// README names keys by what a US keyboard types on them; where those keys
// sit is read from the system's US layout with xkbcommon.

#include "app/NoteKeys.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// X key codes number each row of a PC keyboard on from the row above, 14
// apart, and each row sits half a key to the right of the one above: the
// key above, between codes c and c + 1, is c + 1 - 14.
constexpr xkb_keycode_t kRowStep = 14;

xkb_keycode_t aboveBetween(xkb_keycode_t left) {
    return left + 1 - kRowStep;
}

QString readme() {
    QFile file(QStringLiteral(BRINDOVA_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << "README.md";
    return QString::fromUtf8(file.readAll());
}

// The cells of every table row, as written between the bars.
std::vector<QStringList> tableRows(const QString& markdown) {
    static const QRegularExpression bar(QStringLiteral(R"((?<!\\)\|)"));
    std::vector<QStringList> rows;
    for (const QString& line : markdown.split('\n')) {
        const QString row = line.trimmed();
        if (row.startsWith('|') && row.endsWith('|')) {
            QStringList cells = row.mid(1, row.size() - 2).split(bar);
            for (QString& cell : cells) {
                cell = cell.trimmed();
            }
            rows.push_back(cells);
        }
    }
    return rows;
}

// A code span of Markdown and the plain text written before it.
struct Span {
    QString before;
    QString code;
};
std::vector<Span> codeSpans(const QString& markdown) {
    static const QRegularExpression span(QStringLiteral("(`+)(.+?)(?<!`)\\1(?!`)"));
    std::vector<Span> spans;
    qsizetype end = 0;
    for (auto it = span.globalMatch(markdown); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString code = match.captured(2);
        if (code.size() > 2 && code.startsWith(' ') && code.endsWith(' ')) {
            code = code.mid(1, code.size() - 2);
        }
        spans.push_back({markdown.mid(end, match.capturedStart() - end), code});
        end = match.capturedEnd();
    }
    return spans;
}

std::optional<char16_t> singleKey(const QString& code) {
    if (code.size() != 1) {
        return std::nullopt;
    }
    return code.at(0).unicode();
}

std::vector<char16_t> keysOf(const QString& markdown) {
    std::vector<char16_t> keys;
    for (const Span& span : codeSpans(markdown)) {
        if (const auto key = singleKey(span.code)) {
            keys.push_back(*key);
        }
    }
    return keys;
}

// Where the US layout types each character unshifted.
class UsKeyboard {
public:
    UsKeyboard() {
        std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
            xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
            xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
            &xkb_keymap_unref);
        EXPECT_NE(keymap, nullptr) << "no US layout";
        if (keymap == nullptr) {
            return;
        }
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                     &xkb_state_unref);
        for (xkb_keycode_t code = 8; code < 256; ++code) {
            char buffer[16] = {};
            xkb_state_key_get_utf8(state.get(), code, buffer, sizeof buffer);
            const QString typed = QString::fromUtf8(buffer);
            if (typed.size() == 1 && typed.at(0).isPrint()) {
                m_codes.emplace(typed.at(0).unicode(), code);
                m_characters.emplace(code, typed.at(0).unicode());
            }
        }
    }
    xkb_keycode_t code(char16_t character) const {
        const auto found = m_codes.find(character);
        return found != m_codes.end() ? found->second : 0;
    }
    char16_t at(xkb_keycode_t code) const {
        const auto found = m_characters.find(code);
        return found != m_characters.end() ? found->second : 0;
    }

private:
    std::map<char16_t, xkb_keycode_t> m_codes;
    std::map<xkb_keycode_t, char16_t> m_characters;
};

const notekeys::NoteKey* noteKeyAt(xkb_keycode_t code) {
    const auto found =
        std::find_if(notekeys::kNoteKeys.begin(), notekeys::kNoteKeys.end(),
                     [code](const notekeys::NoteKey& k) { return k.xKeyCode == code; });
    return found != notekeys::kNoteKeys.end() ? &*found : nullptr;
}

int noteOf(char16_t character) {
    return notekeys::noteNumber(character);
}

// The white key's letter of a note, or 0 for a black key's.
char letterOf(int noteNumber) {
    const char letter = "C D EF G A B"[noteNumber % 12];
    return letter != ' ' ? letter : 0;
}

std::string printable(char16_t character) {
    return QString(QChar(character)).toStdString();
}

// What README's table says the note keys are: keys on their own, and runs
// from one key to another along a row.
class ReadmeKeys : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QStringList& row : tableRows(text)) {
            if (row.size() >= 2 && row[1].startsWith("drop a note")) {
                ASSERT_TRUE(noteKeysCell.isEmpty()) << "two rows drop notes";
                noteKeysCell = row[0];
            }
        }
        ASSERT_FALSE(noteKeysCell.isEmpty()) << "no table row says which keys drop a note";
        const std::vector<Span> spans = codeSpans(noteKeysCell);
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto key = singleKey(spans[i].code);
            ASSERT_TRUE(key.has_value()) << spans[i].code.toStdString();
            if (i + 1 < spans.size() && spans[i + 1].before.trimmed() == QString(QChar(0x2013))) {
                const auto last = singleKey(spans[i + 1].code);
                ASSERT_TRUE(last.has_value()) << spans[i + 1].code.toStdString();
                std::vector<xkb_keycode_t> run;
                for (xkb_keycode_t code = us.code(*key); code <= us.code(*last); ++code) {
                    run.push_back(code);
                }
                ASSERT_GE(run.size(), 2u) << printable(*key) << " to " << printable(*last);
                rows.push_back(run);
                ++i;
            } else {
                singles.push_back(*key);
            }
        }
    }

    // The row of README's runs that starts at a key.
    const std::vector<xkb_keycode_t>* rowFrom(char16_t first) const {
        for (const std::vector<xkb_keycode_t>& row : rows) {
            if (row.front() == us.code(first)) {
                return &row;
            }
        }
        return nullptr;
    }

    // Whether a key lies above a run, between two of its keys that are a
    // whole tone apart, where a piano has its black key.
    bool blackKeyPlace(xkb_keycode_t code) const {
        for (const std::vector<xkb_keycode_t>& row : rows) {
            for (std::size_t i = 0; i + 1 < row.size(); ++i) {
                if (aboveBetween(row[i]) == code) {
                    return noteOf(us.at(row[i + 1])) - noteOf(us.at(row[i])) == 2;
                }
            }
        }
        return false;
    }

    const QString text = readme();
    const QString prose = QString(text).replace('\n', ' ');
    const UsKeyboard us;
    QString noteKeysCell;
    std::vector<char16_t> singles;
    std::vector<std::vector<xkb_keycode_t>> rows;
};

TEST_F(ReadmeKeys, NameEveryNoteKeyAndNoOther) {
    ASSERT_TRUE(noteKeysCell.contains("the keys above them"));
    for (char16_t key : singles) {
        EXPECT_GE(noteOf(key), 0) << printable(key) << " is named but plays nothing";
    }
    for (const std::vector<xkb_keycode_t>& row : rows) {
        for (xkb_keycode_t code : row) {
            const notekeys::NoteKey* key = noteKeyAt(code);
            ASSERT_NE(key, nullptr) << printable(us.at(code)) << " is named but plays nothing";
            EXPECT_EQ(key->character, us.at(code));
        }
    }
    for (const notekeys::NoteKey& key : notekeys::kNoteKeys) {
        EXPECT_EQ(key.xKeyCode, us.code(key.character)) << printable(key.character);
        const bool named =
            std::find(singles.begin(), singles.end(), key.character) != singles.end() ||
            std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
                return std::find(row.begin(), row.end(), key.xKeyCode) != row.end();
            });
        EXPECT_TRUE(named || blackKeyPlace(key.xKeyCode))
            << printable(key.character) << " plays a note README does not name";
    }
}

// "the `q` row, ... runs from F to C": its keys are the white keys from the
// one note to the other, and the keys above them the black keys between.
TEST_F(ReadmeKeys, RunEachRowFromTheNoteToTheNoteTheySay) {
    static const QRegularExpression runs(
        QStringLiteral("the `(.)` row, [^;]*?runs from ([A-G]) to ([A-G])"));
    int described = 0;
    for (auto it = runs.globalMatch(prose); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        ++described;
        const char16_t first = match.captured(1).at(0).unicode();
        const std::vector<xkb_keycode_t>* row = rowFrom(first);
        ASSERT_NE(row, nullptr) << "the table names no run from " << printable(first);
        EXPECT_EQ(letterOf(noteOf(us.at(row->front()))), match.captured(2).at(0).toLatin1())
            << printable(first);
        EXPECT_EQ(letterOf(noteOf(us.at(row->back()))), match.captured(3).at(0).toLatin1())
            << printable(first);
        for (std::size_t i = 0; i + 1 < row->size(); ++i) {
            const int low = noteOf(us.at((*row)[i]));
            const int high = noteOf(us.at((*row)[i + 1]));
            ASSERT_NE(letterOf(low), 0) << printable(us.at((*row)[i])) << " is not a white key";
            ASSERT_TRUE(high == low + 1 || high == low + 2) << printable(us.at((*row)[i + 1]));
            ASSERT_NE(letterOf(high), 0) << printable(us.at((*row)[i + 1])) << " is not white";
            const char16_t above = us.at(aboveBetween((*row)[i]));
            if (high == low + 2) {
                EXPECT_EQ(noteOf(above), low + 1) << printable(above) << " is not the black key";
            } else {
                EXPECT_LT(noteOf(above), 0) << printable(above) << " plays between a semitone";
            }
        }
    }
    EXPECT_EQ(described, int(rows.size())) << "every run of keys is described";
}

TEST_F(ReadmeKeys, PutMiddleCWhereTheySay) {
    static const QRegularExpression middleC(QStringLiteral("`(.)` and `(.)` are both middle C"));
    const QRegularExpressionMatch match = middleC.match(prose);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(noteOf(match.captured(1).at(0).unicode()), 60);
    EXPECT_EQ(noteOf(match.captured(2).at(0).unicode()), 60);
}

TEST_F(ReadmeKeys, MakeTheGraveAccentTheLowestNote) {
    ASSERT_TRUE(prose.contains("the grave accent is the lowest note"));
    for (const notekeys::NoteKey& key : notekeys::kNoteKeys) {
        if (key.character != u'`') {
            EXPECT_LT(noteOf(u'`'), key.noteNumber) << printable(key.character);
        }
    }
}

TEST_F(ReadmeKeys, SpanTheOctavesTheySay) {
    static const QRegularExpression octaves(
        QStringLiteral("Two rows of the keyboard are (two|three|four) octaves"));
    const QRegularExpressionMatch match = octaves.match(prose);
    ASSERT_TRUE(match.hasMatch());
    const qsizetype said = QStringList{"two", "three", "four"}.indexOf(match.captured(1)) + 2;
    const auto [lowest, highest] = std::minmax_element(
        notekeys::kNoteKeys.begin(), notekeys::kNoteKeys.end(),
        [](const auto& a, const auto& b) { return a.noteNumber < b.noteNumber; });
    EXPECT_EQ(std::lround((highest->noteNumber - lowest->noteNumber) / 12.0), said);
}

// "the mix keys `a`, `f` and `k` in the gaps of the home row", and the
// table's rows for louder, softer and mute.
TEST_F(ReadmeKeys, NameTheMixKeysWhereTheySit) {
    static const QRegularExpression mixKeys(
        QStringLiteral("the mix keys (.*?) in the gaps of the home row"));
    const QRegularExpressionMatch match = mixKeys.match(prose);
    ASSERT_TRUE(match.hasMatch());
    std::vector<char16_t> said = keysOf(match.captured(1));
    std::vector<char16_t> held;
    for (const notekeys::MixKey& key : notekeys::kMixKeys) {
        held.push_back(key.character);
        EXPECT_EQ(key.xKeyCode, us.code(key.character)) << printable(key.character);
        EXPECT_LT(noteOf(key.character), 0) << printable(key.character) << " also plays";
        EXPECT_FALSE(blackKeyPlace(key.xKeyCode)) << printable(key.character) << " is no gap";
        const bool aboveARow = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
            return key.xKeyCode + kRowStep >= row.front() &&
                   key.xKeyCode + kRowStep <= row.back() + 1;
        });
        EXPECT_TRUE(aboveARow) << printable(key.character) << " is not above a row of notes";
    }
    std::sort(said.begin(), said.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(said, held);

    int commands = 0;
    for (const QStringList& row : tableRows(text)) {
        if (row.size() < 2) {
            continue;
        }
        if (row[1].startsWith("the current track louder / softer")) {
            ++commands;
            EXPECT_EQ(keysOf(row[0]),
                      (std::vector<char16_t>{notekeys::kLouder, notekeys::kSofter}));
        } else if (row[1].startsWith("mute or unmute")) {
            ++commands;
            EXPECT_EQ(keysOf(row[0]), std::vector<char16_t>{notekeys::kMute});
        }
    }
    EXPECT_EQ(commands, 2);
}

} // namespace
