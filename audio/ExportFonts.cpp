/*
 * Moves a render's General MIDI instruments to freshly read fonts in two steps. The constructor
 * walks the tree, groups the instruments by font path and detaches them; load() then reads one
 * copy per path and gives it to the whole group. Between the two steps m_waiting is the sole
 * record of which font an instrument needs.
 */
#include "audio/ExportFonts.h"

#include "audio/GeneralMidi.h"
#include "audio/Instruments.h"
#include "audio/Synthesizer.h"
#include "audio/TrackSynthesizer.h"

#include <algorithm>

ExportFonts::ExportFonts(Synthesizer& tree) {
    collect(tree);
}

void ExportFonts::collect(Synthesizer& node) {
    if (auto* track = dynamic_cast<TrackSynthesizer*>(&node)) {
        for (unsigned int id = 0; id < instruments::kCount; ++id) {
            auto* generalMidi = dynamic_cast<GeneralMidi*>(track->instrument(id));
            if (generalMidi == nullptr || generalMidi->font() == nullptr) {
                continue;
            }
            const std::string& path = generalMidi->font()->path();
            auto same = std::find_if(m_waiting.begin(), m_waiting.end(),
                                     [&path](const Waiting& w) { return w.path == path; });
            if (same == m_waiting.end()) {
                same = m_waiting.insert(m_waiting.end(), Waiting{path, {}});
            }
            same->instruments.push_back(generalMidi);
            // Comes last because `path` refers into the font, which may be freed once its last
            // owner lets go; m_waiting holds its own copy of the text by now.
            generalMidi->letGoOfFont();
        }
    }
    for (unsigned int i = 0; i < node.numChildren(); ++i) {
        collect(*node.childAt(i));
    }
}

// Stops at the first font that fails: groups before it have already moved, the rest stay without a
// font, and m_waiting is kept.
bool ExportFonts::load(std::string& error) {
    for (Waiting& waiting : m_waiting) {
        std::string why;
        std::shared_ptr<const SoundFont> own = SoundFont::load(waiting.path, why);
        if (own == nullptr) {
            error = waiting.path + ": " + why;
            return false;
        }
        for (GeneralMidi* instrument : waiting.instruments) {
            instrument->moveFont(own);
        }
    }
    m_waiting.clear();
    return true;
}
