// Any bytes as a project file: one library entry on its own. The entry
// reader must refuse them or give an entry that writes back to the same
// values; a project in it goes through the archive reader, which must refuse
// it or give tracks that write back to an archive read the same way again.

#include "library/LibraryEntry.h"
#include "model/ProjectArchive.h"
#include "model/Tempo.h"
#include "model/Track.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto entry = LibraryEntry::fromBytes(reinterpret_cast<const char*>(data), size);
    if (!entry) {
        return 0;
    }
    const std::string xml = entry->toXml();
    check(!xml.empty());
    const auto again = LibraryEntry::fromBytes(xml.data(), xml.size());
    check(again.has_value());
    check(again->project() == entry->project());
    check(again->info() == entry->info());
    check(again->image() == entry->image());
    const auto bpm = entry->real(LibraryEntry::kTempoKey);
    const auto beats = entry->integer(LibraryEntry::kBeatsKey);
    check(again->integer(LibraryEntry::kBeatsKey) == beats);
    check(again->real(LibraryEntry::kTempoKey).has_value() == bpm.has_value());
    // Whatever the keys hold, the tempo read is one a project can play at.
    const tempo::ProjectTempo played = tempo::stored(bpm, beats, 176400, 44100.0);
    check(played.bpm >= tempo::kSlowestBpm && played.bpm <= tempo::kFastestBpm);
    check(played.beats >= tempo::kFewestBeats && played.beats <= tempo::kMostBeats);

    const auto project = entry->project();
    if (!project) {
        return 0;
    }
    std::string why;
    const TrackList read = readProjectArchive(*project, &why);
    if (!read) {
        check(!why.empty());
        return 0;
    }
    const std::string written = writeProjectArchive(read.get());
    check(!written.empty());
    const TrackList reread = readProjectArchive(written);
    check(reread && reread->size() == read->size());
    check(writeProjectArchive(reread.get()) == written);
    return 0;
}
