#pragma once

// One shared project as the library holds it: a dictionary of "project" and
// "info" (strings) and, when the share had a picture, "image" (TIFF bytes as
// data), plus whatever keys a hand-edited or newer file gave it, kept as
// read. Readable and writable on its own, as a file shaped like one entry.
// No toolkit. Main thread.

#include "library/Plist.h"
#include "library/PlistShape.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class LibraryEntry {
public:
    // A new share. "image" is stored only when tiff is given and holds bytes.
    // The texts must be ones XML can carry (plistshape::xmlCarries): the
    // window's fields keep out anything else.
    LibraryEntry(const std::string& project, const std::string& info,
                 const std::vector<std::uint8_t>* tiff);
    LibraryEntry(const LibraryEntry& other);
    LibraryEntry& operator=(const LibraryEntry& other);
    LibraryEntry(LibraryEntry&&) noexcept = default;
    LibraryEntry& operator=(LibraryEntry&&) noexcept = default;

    // The entry held by an XML or binary property list whose root is a
    // dictionary, with every check a library's file gets, and one whose
    // values all write back (plistshape::unwritableIn); nullopt and *why (if
    // given) says why not.
    static std::optional<LibraryEntry> fromBytes(const char* data, std::size_t size,
                                                 PlistRefusal* why = nullptr);
    // The entry alone as an XML property list that any reader reads back.
    std::string toXml() const;

    std::optional<std::string> project() const { return text(kProjectKey); }
    std::optional<std::string> info() const { return text(kInfoKey); }
    std::optional<std::vector<std::uint8_t>> image() const { return bytes(kImageKey); }
    // A string value, a data value; nullopt when the key is absent or holds
    // another type.
    std::optional<std::string> text(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> bytes(const std::string& key) const;

    // A real value, an integer value; nullopt when absent or of another type.
    std::optional<double> real(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    // The title and the author's name an info text was made from: the title,
    // a line feed, "By " and the name. The title may hold line breaks of its
    // own, even "\nBy ", so the name is what follows the last "\nBy ". An info
    // text without one (a hand-edited file) is all title.
    struct InfoParts {
        std::string title;
        std::string name;
    };
    static InfoParts splitInfo(const std::string& info);

    // Adds or replaces a string value beside the others (one XML can carry).
    void setText(const std::string& key, const std::string& value);
    void setReal(const std::string& key, double value); // a finite one
    void setInteger(const std::string& key, std::int64_t value);

    // The same, for any dictionary node of a library's tree.
    static std::optional<std::string> textIn(plist_t dict, const std::string& key);
    static std::optional<std::vector<std::uint8_t>> bytesIn(plist_t dict, const std::string& key);
    static std::optional<double> realIn(plist_t dict, const std::string& key);
    static std::optional<std::int64_t> integerIn(plist_t dict, const std::string& key);

    // The dictionary itself, for a library taking the entry in.
    plist_t node() const { return m_dict.get(); }

    static constexpr const char* kProjectKey = "project";
    static constexpr const char* kInfoKey = "info";
    static constexpr const char* kImageKey = "image";
    // The tracks' volume and mute (model/TrackMix), beside the archive text
    // that peers read unchanged; older entries have none.
    static constexpr const char* kMixKey = "mix";
    // The project's tempo (beats a minute, a real) and the beats of a new
    // loop (an integer), beside the archive as the mix is; older entries
    // have neither (model/Tempo reads them as 8 beats over the first loop).
    static constexpr const char* kTempoKey = "tempo";
    static constexpr const char* kBeatsKey = "beats";

private:
    explicit LibraryEntry(Plist dict) : m_dict(std::move(dict)) {}
    friend class SharedLibrary;

    Plist m_dict; // PLIST_DICT
};
