#include "model/ProjectArchive.h"

#include "model/ArchiveValidator.h"
#include "model/Note.h"
#include "model/Track.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/version.hpp>

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <utility>

// Every object that the reader's archive library allocates is constructed
// in the same step. The library's own way is to allocate, point the object's
// slot (a list entry, a track's m_notes, the root) at the raw memory, record
// the object (which allocates), and only then construct it: when memory runs
// out in between, the slot holds an object that was never constructed, and
// nothing could free the tracks built so far without destroying garbage. So
// the allocation constructs, and the library's construction step does
// nothing. A constructor that throws here throws before the slot is set.
// Only this file loads these types (everything else reads an archive through
// readProjectArchive), so no other instantiation sees otherwise.
// Both hooks are internals of the library's pointer loader as Boost 1.74 has
// it: heap_allocation<T> is where it gets an object's memory, and
// load_construct_data where it constructs the object in it, after the slot is
// set. Another release may order those steps otherwise, hence the pin.
static_assert(BOOST_VERSION / 100 == 1074, "check the reader's construction hooks");

namespace {

template <class T> struct ConstructedAllocation {
    ConstructedAllocation() : m_object(new T) {}
    ~ConstructedAllocation() { delete m_object; }
    ConstructedAllocation(const ConstructedAllocation&) = delete;
    ConstructedAllocation& operator=(const ConstructedAllocation&) = delete;
    T* get() const { return m_object; }
    T* release() { return std::exchange(m_object, nullptr); }

private:
    T* m_object;
};

} // namespace

namespace boost::archive::detail {
template <>
struct heap_allocation<std::vector<Track*>> : ConstructedAllocation<std::vector<Track*>> {};
template <> struct heap_allocation<Track> : ConstructedAllocation<Track> {};
template <>
struct heap_allocation<std::vector<Note*>> : ConstructedAllocation<std::vector<Note*>> {};
template <> struct heap_allocation<Note> : ConstructedAllocation<Note> {};
} // namespace boost::archive::detail

namespace boost::serialization {
inline void load_construct_data(boost::archive::text_iarchive&, std::vector<Track*>*,
                                unsigned int) {}
inline void load_construct_data(boost::archive::text_iarchive&, Track*, unsigned int) {}
inline void load_construct_data(boost::archive::text_iarchive&, std::vector<Note*>*, unsigned int) {
}
inline void load_construct_data(boost::archive::text_iarchive&, Note*, unsigned int) {}
} // namespace boost::serialization

namespace {

// Writes every double as printf's %.17g in the classic locale: the archive
// library asks for scientific notation with 17 decimals (18 significant
// digits, 4.39999999997647762e+02), the format for 17 significant digits in
// general notation (439.99999999764776). The library keeps the stream's
// locale and only adds its own character conversion, so this facet decides.
class RealFormat : public std::num_put<char> {
protected:
    iter_type do_put(iter_type out, std::ios_base& /*stream*/, char /*fill*/,
                     double value) const override {
        char text[32];
        const auto result =
            std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
        for (const char* c = text; c != result.ptr; ++c) {
            *out++ = *c;
        }
        return out;
    }
};

void tell(std::string* why, const char* reason) {
    if (why != nullptr) {
        try {
            *why = reason;
        } catch (...) {
            // Out of memory for the reason itself: the outcome stands without it.
        }
    }
}

TrackList refuse(std::string* why, const char* reason) {
    tell(why, reason);
    return {};
}

std::string writeNothing(std::string* why, const char* reason) {
    tell(why, reason);
    return {};
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The tracks that the library built hold what the validator read, number
// for number; anything else would mean the two read the text differently.
bool matchesOutline(const std::vector<Track*>& tracks, const ArchiveOutline& outline) {
    if (tracks.size() != outline.tracks.size()) {
        return false;
    }
    std::size_t noteIndex = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track* track = tracks[i];
        const ArchiveOutline::TrackEntry& entry = outline.tracks[i];
        assert(track != nullptr); // the validator refuses null objects
        if (track->duration() != entry.duration || track->instrumentID() != entry.instrumentID ||
            track->numNotes() != entry.numNotes) {
            return false;
        }
        for (unsigned int n = 0; n < track->numNotes(); ++n, ++noteIndex) {
            const Note* note = track->noteAt(n);
            const ArchiveOutline::NoteEntry& expected = outline.notes.at(noteIndex);
            assert(note != nullptr);
            if (note->startTime() != expected.startTime || note->stopTime() != expected.stopTime ||
                !sameBits(note->frequency(), expected.frequency) ||
                !sameBits(note->amplitude(), expected.amplitude)) {
                return false;
            }
        }
    }
    return noteIndex == outline.notes.size();
}

} // namespace

std::string writeProjectArchive(const std::vector<Track*>* tracks, std::string* why) {
    if (tracks == nullptr) {
        return writeNothing(why, "no track list");
    }
    try {
        std::vector<const Track*> seen(tracks->begin(), tracks->end());
        std::sort(seen.begin(), seen.end(), std::less<>());
        if (std::find(seen.begin(), seen.end(), nullptr) != seen.end()) {
            // would be written as a null pointer, which no reader takes back
            return writeNothing(why, "a missing track");
        }
        if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
            // would be written as a back-reference, which the reader refuses
            return writeNothing(why, "the same track twice");
        }

        std::stringstream stream(std::ios::in | std::ios::out);
        // The locale owns the facet only once its constructor has returned.
        auto format = std::make_unique<RealFormat>();
        const std::locale classic(std::locale::classic(), format.get());
        format.release();
        stream.imbue(classic);
        boost::archive::text_oarchive archive(stream, 0);
        // The root object is the list pointer, not the list: it brings the
        // list's class id, tracking flag and object id into the text.
        const std::vector<Track*>* const& root = tracks;
        archive << root;
        // Now, while the archive is open: closing it appends a line feed.
        return stream.str();
    } catch (const std::bad_alloc&) {
        return writeNothing(why, "out of memory");
    } catch (...) {
        return writeNothing(why, "the archive library failed");
    }
}

TrackList readProjectArchive(const std::string& text, std::string* why) {
    if (text.size() > kMaxProjectArchiveSize) {
        return refuse(why, "archive too large");
    }
    TrackList tracks;
    try {
        ArchiveOutline outline;
        ArchiveValidator validator(text);
        if (!validator.check(outline)) {
            return refuse(why, validator.why());
        }

        std::istringstream stream(text);
        stream.imbue(std::locale::classic());
        boost::archive::text_iarchive archive(stream, 0);
        // The library points each slot at its object as soon as it has
        // allocated it (and constructed it, see above), so whatever it built
        // before a failure hangs from `tracks`.
        archive >> tracks.slot();
        if (!tracks || !matchesOutline(*tracks.get(), outline)) {
            return refuse(why, "damaged archive: read differently");
        }
        return tracks;
    } catch (const std::bad_alloc&) {
        return refuse(why, "out of memory");
    } catch (...) {
        return refuse(why, "damaged archive: unreadable");
    }
}
