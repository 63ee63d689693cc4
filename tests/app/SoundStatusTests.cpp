/*
 * Two tables of cases hold the program's sentences about sound and its reading of the sound
 * options to exact wording. In the first, each row calls a `soundstatus` function while the table
 * is being built, so the test body only compares finished text. In the second, a row carries raw
 * arguments, and the test body parses them before comparing the fields. The small builders at the
 * top make the structs that the first table passes in. A new case is a new row; the test bodies
 * stay as they are.
 */
#include "app/CommandLine.h"
#include "app/SoundStatus.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Sets just the three facts the sentences here depend on; any other member of `OutputFacts` keeps
// its default.
OutputFacts facts(RtAudio::Api api, const char* device, double latencyMs) {
    OutputFacts f;
    f.api = api;
    f.deviceName = device;
    f.latencyMs = latencyMs;
    return f;
}

// `withoutDevice` may be left out, as the `NoOutput` rows do; the `DeviceNotFound` rows fill it
// with systems that are also in `tried`.
OpenFailure failure(OpenFailure::Reason reason, std::vector<RtAudio::Api> tried,
                    std::vector<RtAudio::Api> withoutDevice = {}) {
    OpenFailure f;
    f.reason = reason;
    f.tried = std::move(tried);
    f.withoutDevice = std::move(withoutDevice);
    return f;
}

// `PrintTo` has to stay in the same namespace as this type, since GoogleTest finds it by
// argument-dependent lookup.
struct Sentence {
    const char* situation;
    QString said;
    const char* expected;
};
// Names the case in the test list.
void PrintTo(const Sentence& c, std::ostream* out) { *out << c.situation; }

class SoundSentences : public testing::TestWithParam<Sentence> {};

TEST_P(SoundSentences, SayTheFactsInThePerformersWords) {
    // `toStdString()` gives UTF-8, so the curly quotes and the dash in the expected literals match
    // only if the compiler stores those literals as UTF-8 too.
    EXPECT_EQ(GetParam().said.toStdString(), GetParam().expected) << GetParam().situation;
}

// Latency is shown in whole milliseconds, rounded to the nearest: 23.2 becomes 23 and 11.6 becomes
// 12. A `NoOutput` sentence names only the systems that were tried, so ALSA alone yields just the
// sound card. For `DeviceNotFound`, three tried with PulseAudio alone lacking the device names
// PulseAudio, while two tried and both lacking it gives “no sound system”.
INSTANTIATE_TEST_SUITE_P(
    Situations, SoundSentences,
    testing::Values(
        Sentence{"playing through PulseAudio",
                 soundstatus::playing(facts(RtAudio::LINUX_PULSE, "Null Output", 23.2)),
                 "Playing through PulseAudio: Null Output, 23 ms"},
        Sentence{"playing through JACK",
                 soundstatus::playing(facts(RtAudio::UNIX_JACK, "system", 11.6)),
                 "Playing through JACK: system, 12 ms"},
        Sentence{"the server went",
                 soundstatus::lost("RtApiPulse::callbackEvent: audio write error, Connection "
                                   "terminated."),
                 "Sound output lost: RtApiPulse::callbackEvent: audio write error, Connection "
                 "terminated. — reconnecting"},
        Sentence{"the server came back",
                 soundstatus::back(facts(RtAudio::LINUX_ALSA, "default", 40.0)),
                 "Sound output is back. Playing through ALSA: default, 40 ms"},
        Sentence{"nothing opened anywhere",
                 soundstatus::noOutput(failure(OpenFailure::Reason::NoOutput,
                                               {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE,
                                                RtAudio::LINUX_ALSA}),
                                       ""),
                 "No sound output: no PulseAudio or PipeWire server, no JACK server, and no sound "
                 "card could be opened."},
        Sentence{"the chosen system did not open",
                 soundstatus::noOutput(
                     failure(OpenFailure::Reason::NoOutput, {RtAudio::LINUX_ALSA}), ""),
                 "No sound output: no sound card could be opened."},
        Sentence{"the chosen device is not there",
                 soundstatus::noOutput(failure(OpenFailure::Reason::DeviceNotFound,
                                               {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE,
                                                RtAudio::LINUX_ALSA},
                                               {RtAudio::LINUX_PULSE}),
                                       "Desk"),
                 "No sound output: PulseAudio has no output device named “Desk” (--list-devices "
                 "shows them)."},
        Sentence{"no running system has the device",
                 soundstatus::noOutput(failure(OpenFailure::Reason::DeviceNotFound,
                                               {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE},
                                               {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE}),
                                       "Desk"),
                 "No sound output: no sound system has an output device named “Desk” "
                 "(--list-devices shows them)."},
        Sentence{"a keyboard appeared", soundstatus::midiConnected("Keystation:MIDI 1"),
                 "MIDI keyboard connected: Keystation:MIDI 1"}));

// Text fields that expect nothing hold "", not a null pointer, because they are compared with a
// `std::string`.
struct SoundOptions {
    QStringList arguments;
    const char* audio;
    const char* device;
    const char* midi;
    bool listDevices;
    const char* error;
};
// Names the case in the test list.
void PrintTo(const SoundOptions& c, std::ostream* out) {
    *out << (c.arguments.isEmpty() ? std::string("no options") : c.arguments.join(' ').toStdString());
}

class SoundCommandLine : public testing::TestWithParam<SoundOptions> {};

TEST_P(SoundCommandLine, IsReadOrRefusedWithAReason) {
    const SoundOptions& expected = GetParam();
    // The first element stands where the program's name does in an argument list; the options
    // under test follow it.
    const CommandLine line = CommandLine::parse(QStringList{"brindova"} + expected.arguments);
    EXPECT_EQ(line.error.toStdString(), expected.error);
    // After a refusal the other fields are not compared, so the values beside an expected error in
    // the table have no effect.
    if (line.error.isEmpty()) {
        EXPECT_EQ(line.audio.toStdString(), expected.audio);
        EXPECT_EQ(line.device.toStdString(), expected.device);
        EXPECT_EQ(line.midi.toStdString(), expected.midi);
        EXPECT_EQ(line.listDevices, expected.listDevices);
    }
}

// Both spellings of a value are covered, `--audio jack` and `--audio=alsa`. The row without
// arguments pins the defaults: empty text and no device listing. The last two rows are refusals,
// one for an option that ends the line without its value and one for a value outside the accepted
// three.
INSTANTIATE_TEST_SUITE_P(
    Lines, SoundCommandLine,
    testing::Values(
        SoundOptions{{}, "", "", "", false, ""},
        SoundOptions{{"--audio", "jack", "--device", "system"}, "jack", "system", "", false, ""},
        SoundOptions{{"--audio=alsa", "--midi=Keystation"}, "alsa", "", "Keystation", false, ""},
        SoundOptions{{"--list-devices"}, "", "", "", true, ""},
        SoundOptions{{"--device"}, "", "", "", false, "Missing value after '--device'."},
        SoundOptions{{"--audio", "oss"},
                     "",
                     "",
                     "",
                     false,
                     "--audio takes pulse, jack or alsa, not “oss”."}));

} // namespace
