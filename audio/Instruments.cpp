/*
 * Keeps the drum samples, the report of unreadable ones and the current sound font in three
 * globals without a lock, and builds and names instruments from them. prepare() sets the first two
 * and setSoundFont() the third. make() passes a copy of the shared pointer to the instrument it
 * builds, so replacing a global later leaves pointers already passed as they are.
 */
#include "audio/Instruments.h"

#include "audio/DrumKit.h"
#include "audio/GeneralMidi.h"
#include "audio/Multipluck.h"

#include <utility>

#include <stk/Stk.h>

namespace instruments {

namespace {

// Main thread only, like every call that reaches them.
std::shared_ptr<const DrumSamples> g_samples;
std::optional<MissingDrumSamples> g_missing;
std::shared_ptr<const SoundFont> g_font;

// The font's bank and program of a General MIDI id.
std::pair<int, int> bankProgram(unsigned int id) {
    if (id == kGeneralMidiDrums) {
        return {GeneralMidi::kDrumBank, 0};
    }
    // Id 2 gives program 0 and id 129 program 127; an id below kFirstProgram would wrap, so
    // callers check fromSoundFont() first.
    return {0, int(id - kFirstProgram)};
}

} // namespace

void prepare(const std::string& rawwavePath) {
    std::string path = rawwavePath;
    if (!path.empty() && path.back() != '/') {
        path += '/'; // STK joins the folder and the file name as they stand
    }
    stk::Stk::setRawwavePath(path);
    stk::Stk::printErrors(false);
    stk::Stk::showWarnings(false);

    auto samples = std::make_shared<const DrumSamples>(path);
    // Without this, a folder read whole would still show the previous call's report.
    g_missing.reset();
    if (!samples->unreadable().empty()) {
        g_missing = MissingDrumSamples{path, samples->unreadable()};
    }
    g_samples = std::move(samples);
}

std::shared_ptr<const DrumSamples> drumSamples() {
    // A read made here files no report in g_missing; only prepare() does.
    if (g_samples == nullptr) {
        g_samples = std::make_shared<const DrumSamples>(stk::Stk::rawwavePath());
    }
    return g_samples;
}

std::unique_ptr<Instrument> make(unsigned int id) {
    switch (id) {
    case kPluckedString:
        return std::make_unique<Multipluck>(kLowestPluckedFrequency);
    case kDrumKit:
        return std::make_unique<DrumKit>(drumSamples());
    default:
        if (fromSoundFont(id) && g_font != nullptr) {
            const auto [bank, program] = bankProgram(id);
            return std::make_unique<GeneralMidi>(g_font, bank, program);
        }
        return nullptr;
    }
}

void setSoundFont(std::shared_ptr<const SoundFont> font) {
    g_font = std::move(font);
}

std::shared_ptr<const SoundFont> soundFont() {
    return g_font;
}

std::string name(unsigned int id) {
    if (id == kPluckedString) {
        return "plucked string";
    }
    if (id == kDrumKit) {
        return "drum kit";
    }
    if (!fromSoundFont(id)) {
        return {};
    }
    const auto [bank, program] = bankProgram(id);
    std::string named = g_font != nullptr ? g_font->presetName(bank, program) : std::string();
    // Empty without a font, or when the font gives no name; id 42 then reads "General MIDI program
    // 40".
    if (named.empty()) {
        named = bank == GeneralMidi::kDrumBank ? "General MIDI drums"
                                               : "General MIDI program " + std::to_string(program);
    }
    return named;
}

std::optional<MissingDrumSamples> takeMissingDrumSamples() {
    // A plain move would leave g_missing engaged, and a second call would return a hollow report.
    return std::exchange(g_missing, std::nullopt);
}

} // namespace instruments
