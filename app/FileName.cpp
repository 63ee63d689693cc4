/*
 * Turns names into QStrings and back without losing a byte. fromBytes takes the longest step it
 * can at each position: one well-formed sequence is decoded, and a byte that starts none is
 * escaped as a single unit. toBytes encodes the runs between escapes as UTF-8 and restores each
 * escaped byte, so both depend on kEscapeBase.
 */
#include "app/FileName.h"

namespace filename {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence `bytes` starts with, or 0.
qsizetype sequenceLength(const unsigned char* bytes, qsizetype left) {
    const unsigned char lead = bytes[0];
    qsizetype length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    // The shift leaves just the lead's payload bits: for E2 82 AC, length 3 gives the mask 0x0F,
    // and the code grows from 0x2 to 0x82 to 0x20AC.
    char32_t code = lead & (0x7F >> length);
    for (qsizetype i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Encoded surrogates must count as malformed: ED B3 BF would decode to U+DCFF, which toBytes
    // would shrink to the single byte FF.
    return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

} // namespace

QString fromBytes(const QByteArray& bytes) {
    QString name;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = sequenceLength(data + i, bytes.size() - i);
        if (length == 0) {
            name += QChar(char16_t(kEscapeBase + data[i]));
            ++i;
        } else {
            name += QString::fromUtf8(bytes.constData() + i, length);
            i += length;
        }
    }
    return name;
}

QByteArray toBytes(const QString& name) {
    QByteArray bytes;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) { bytes += name.mid(runStart, end - runStart).toUtf8(); };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        const bool escaped = unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
        // A low surrogate after a high one is half of a real character, as in U+10080 (D800 DC80),
        // and stays in the run.
        const bool paired = i > 0 && name[i - 1].isHighSurrogate();
        if (escaped && !paired) {
            flush(i);
            bytes += char(unit - kEscapeBase);
            runStart = i + 1;
        }
    }
    flush(name.size());
    return bytes;
}

} // namespace filename
