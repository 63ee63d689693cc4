#include "audio/Instruments.h"

#include "audio/DrumKit.h"
#include "audio/Multipluck.h"

#include <utility>

#include <stk/Stk.h>

namespace instruments {

namespace {

// Main thread only, like every call that reaches them.
std::shared_ptr<const DrumSamples> g_samples;
std::optional<MissingDrumSamples> g_missing;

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
    g_missing.reset();
    if (!samples->unreadable().empty()) {
        g_missing = MissingDrumSamples{path, samples->unreadable()};
    }
    g_samples = std::move(samples);
}

std::shared_ptr<const DrumSamples> drumSamples() {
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
        return nullptr;
    }
}

std::optional<MissingDrumSamples> takeMissingDrumSamples() {
    return std::exchange(g_missing, std::nullopt);
}

} // namespace instruments
