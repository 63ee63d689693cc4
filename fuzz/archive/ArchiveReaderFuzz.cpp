// Feeds any bytes to the project archive's reader. It must refuse them with
// a reason (and the archive library must never be the one to refuse a text
// that passed the grammar check), or accept them as tracks that the
// instruments can play; and what it accepts, written out, must read back and
// write out again as the same text. Anything else aborts.

#include "model/ArchiveValidator.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void failure(const char* what, const std::string& text) {
    std::fprintf(stderr, "archive fuzz: %s\n--- text ---\n%s\n---\n", what, text.c_str());
    std::abort();
}

// What the reader promises of every track it hands over.
bool playable(const std::vector<Track*>& tracks) {
    for (const Track* track : tracks) {
        if (track == nullptr || track->duration() == 0 || track->nextSample() != 0 ||
            track->selected() || track->schedule().size() != track->numNotes()) {
            return false;
        }
        for (unsigned int i = 0; i < track->numNotes(); ++i) {
            const Note* note = track->noteAt(i);
            const double frequency = note->frequency();
            const double amplitude = note->amplitude();
            if (!(frequency >= 8.1 && frequency <= 12544.0) ||
                !(amplitude >= 0.0 && amplitude <= 1.0)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    TrackList tracks = readProjectArchive(text, &why);
    if (!tracks) {
        if (why.empty()) {
            failure("refused without a reason", text);
        }
        // A text that passed the grammar check must not be refused by the
        // archive library after it: that would mean the two disagree on it.
        ArchiveOutline outline;
        if (size <= kMaxProjectArchiveSize && ArchiveValidator(text).check(outline)) {
            failure(("refused after the grammar check: " + why).c_str(), text);
        }
        return 0;
    }
    if (!playable(*tracks)) {
        failure("accepted a track that cannot be played", text);
    }
    const std::string written = writeProjectArchive(tracks.get());
    if (written.empty()) {
        failure("accepted tracks cannot be written", text);
    }
    TrackList again = readProjectArchive(written, &why);
    if (!again) {
        failure(("its own text refused: " + why).c_str(), written);
    }
    const std::string rewritten = writeProjectArchive(again.get());
    if (rewritten != written) {
        failure("written again differently", written + "\n--- then ---\n" + rewritten);
    }
    return 0;
}
