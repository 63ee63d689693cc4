#!/usr/bin/env python3
"""Writes the reader's seed corpus: libraries as Share writes them, as a
person might edit them, in both formats, and shapes just inside and just
outside what the reader takes."""

import datetime
import os
import plistlib
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

TIFF = b"II*\x00\x08\x00\x00\x00" + bytes(range(256))
ARCHIVE = ("22 serialization::archive 18 0 0 0 2 0 0 0 0 1 0 0 0 0 176400 0 0 0 1 "
           "0 1 0 0 512 1512 2.75e+02 1.0e+00")

SHARED = [
    {"project": ARCHIVE, "info": "Song\nBy Ann", "image": TIFF},
    {"project": ARCHIVE, "info": "\nBy "},
]

EDITED = [
    {"project": "P", "info": "Caf\u00e9 <&> \u2603\nBy Zo\u00eb", "rating": 4.5,
     "plays": 12, "loved": True, "when": datetime.datetime(2024, 5, 1, 12, 0, 0),
     "tags": ["folk", {"nested": [1, 2, 3]}], "image": b""},
    "a note instead of an entry",
    42,
    {"info": False},
    {"project": b"bytes, not text", "info": ["not", "text"]},
    {},
    [],
    {"big": 2**63, "negative": -1, "real": float("inf")},
]
# Keyed-archive references exist only in the binary format.
EDITED_BINARY = EDITED + [{"uid": plistlib.UID(7)}]


def nested(levels):
    value = "deep"
    for _ in range(levels):
        value = [value]
    return value


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def binary_plist(objects, root=0):
    """A binary list from raw encoded objects, with 1-byte references."""
    out = bytearray(b"bplist00")
    offsets = []
    for obj in objects:
        offsets.append(len(out))
        out += obj
    table = len(out)
    for offset in offsets:
        out += struct.pack(">H", offset)
    out += struct.pack(">6xBBQQQ", 2, 1, len(objects), root, table)
    return bytes(out)


def main():
    os.makedirs(HERE, exist_ok=True)
    for fmt, tag in ((plistlib.FMT_XML, "xml"), (plistlib.FMT_BINARY, "bin")):
        write(f"{tag}-shared.plist", plistlib.dumps(SHARED, fmt=fmt))
        write(f"{tag}-empty.plist", plistlib.dumps([], fmt=fmt))
        edited = EDITED_BINARY if fmt == plistlib.FMT_BINARY else EDITED
        write(f"{tag}-hand-edited.plist", plistlib.dumps(edited, fmt=fmt))
        write(f"{tag}-dict-root.plist", plistlib.dumps({"project": "P"}, fmt=fmt))
        # The list itself is the first level; SharedLibrary::kMaxDepth is 64.
        write(f"{tag}-depth-64.plist", plistlib.dumps([nested(62)], fmt=fmt))
        write(f"{tag}-depth-65.plist", plistlib.dumps([nested(63)], fmt=fmt))
        shared = plistlib.dumps(SHARED, fmt=fmt)
        write(f"{tag}-truncated.plist", shared[: len(shared) * 2 // 3])

    xml = plistlib.dumps(SHARED, fmt=plistlib.FMT_XML)
    write("xml-byte-order-mark.plist", b"\xef\xbb\xbf" + xml)
    write("xml-markup.plist", b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<!-- a comment with </array> in it -->
<plist version="1.0">
<array a="x>y">
\t<dict>
\t\t<key>project</key><string>A<![CDATA[<b>]]>&#x41;&#66;&lt;&amp;&gt;&apos;&quot;</string>
\t\t<key>info</key><string>Song<!-- </dict> -->
By Ann</string>
\t\t<?pi </array> ?>
\t\t<key>image</key><data>
\t\tSUkqAAgAAAA=
\t\t</data>
\t</dict>
\t<dict/>
\t<array/>
\t<key>stray key</key>
</array>
</plist>
""")
    write("xml-bare.plist", b"<array><dict><key>project</key><string>P</string></dict></array>")
    write("xml-unclosed.plist", b"<plist><array><array><array><dict><key>a</key>")
    # Binary shapes no writer makes: every entry the same shared dictionary,
    # a reference cycle, a reference past the last object.
    write("bin-shared-objects.plist",
          binary_plist([b"\xa4\x01\x01\x01\x01", b"\xd2\x02\x04\x03\x05", b"\x57project",
                        b"\x51P", b"\x54info", b"\x51I"]))
    write("bin-doubling.plist",
          binary_plist([bytes([0xa2, i + 1, i + 1]) for i in range(12)] + [b"\x09"]))
    write("bin-cycle.plist", binary_plist([b"\xa1\x01", b"\xa1\x00"]))
    write("bin-bad-reference.plist", binary_plist([b"\xa2\x01\x09", b"\x09"]))
    # Values other readers read back differently after a rewrite, or not at
    # all: control characters and U+FFFE (binary only; XML cannot hold
    # them), carriage returns, dates before the year 1000, integers past
    # 64 bits (XML only; plistlib writes no binary integer that large).
    awkward = [{"project": "P", "info": "Line one\r\nBy Ann"},
               {"when": datetime.datetime(999, 12, 31, 23, 59, 59)},
               {"when": datetime.datetime(1, 1, 1, 0, 0, 0)},
               {"big": 2**64 - 1, "small": -2**63}]
    for fmt, tag in ((plistlib.FMT_XML, "xml"), (plistlib.FMT_BINARY, "bin")):
        write(f"{tag}-awkward.plist", plistlib.dumps(awkward, fmt=fmt))
    write("bin-control-characters.plist",
          plistlib.dumps([{"info": "Esc \x1b bell \x07\nBy \ufffe\uffff"}],
                         fmt=plistlib.FMT_BINARY))
    big = plistlib.dumps([{"big": 2**64 - 1}], fmt=plistlib.FMT_XML)
    write("xml-integers-past-64-bits.plist",
          big.replace(b"18446744073709551615", b"1000000000000000000000000000000")
             .replace(b"</dict>", b"<key>neg</key><integer>-1000000000000000000000000000000"
                                  b"</integer></dict>"))
    # strptime stops at the month, and libplist keeps what it read: day 0
    # of January of the year 1, a date in the year 0.
    write("xml-half-read-date.plist",
          b"<plist><array><date>0001-\xff401-01T00:00:00Z</date></array></plist>")
    write("xml-references.plist",
          b"<plist><array><string>" + b"&lt;array&gt;" * 2000 + b"</string></array></plist>")
    # Line ends as other editors write them: CR LF and a lone CR.
    write("xml-crlf.plist", xml.replace(b"\n", b"\r\n"))
    write("xml-lone-cr.plist",
          b"<plist>\r<array><dict><key>info</key><string>Two\rBy L\r\n</string></dict>"
          b"</array></plist>\r")
    write("xml-negative-zero.plist",
          plistlib.dumps([{"project": "P", "gain": -0.0, "pan": 0.0}], fmt=plistlib.FMT_XML))
    write("bin-negative-zero.plist", plistlib.dumps([-0.0, [0.0, -0.0]], fmt=plistlib.FMT_BINARY))
    # A title of many escaped characters, decoded in one pass, beside
    # comments and CDATA sections, and references XML does not define.
    write("xml-large-escaped-title.plist",
          plistlib.dumps([{"project": ARCHIVE,
                           "info": "<&>\"'" * 2000 + "\nBy " + "&" * 3000}],
                         fmt=plistlib.FMT_XML))
    write("xml-references-mixed.plist",
          b"<plist><array><string>&lt;a<!-- &bogus; -->&gt;<![CDATA[&amp;]]>]]&gt;&#x1F3B8;"
          b"&#13;</string><dict><key>k&amp;y</key><string>&apos;&quot;</string></dict>"
          b"<string>&ampx;</string></array></plist>")
    # Values written elsewhere that this form cannot keep: the library is
    # read and not written.
    write("bin-foreign-values.plist",
          plistlib.dumps([{"project": "A"},
                          {"project": "B", "$class": plistlib.UID(3),
                           "when": datetime.datetime(2024, 5, 1, 12, 0, 0, 250000),
                           "a\x01": "control key"}], fmt=plistlib.FMT_BINARY))
    # Three UTF-16 units, the last a lone high surrogate.
    units = "\u00e9\u2603\U0001F600".encode("utf-16-be")[:6]
    write("bin-unicode.plist", binary_plist([b"\xa1\x01", b"\x63" + units]))


if __name__ == "__main__":
    main()
