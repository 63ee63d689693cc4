/*
 * Turns note strikes into playing voices of a four-voice drum kit. A strike maps its frequency to
 * a note and a sound in the shared samples, then picks a voice and rewinds it; next() in the
 * header mixes the voices and calls release() on those that have run out. m_order ranks the
 * sounding voices by age and m_sounding counts them, so both must change together.
 */
#include "audio/DrumKit.h"

#include <cmath>

DrumKit::DrumKit(std::shared_ptr<const DrumSamples> samples) : m_samples(std::move(samples)) {
    // Zero is a valid place and a valid note, so -1 has to mark both tables as empty.
    m_order.fill(-1);
    m_note.fill(-1);
}

int DrumKit::noteNumber(double frequency) {
    if (!(frequency > 0.0)) {
        return -1;
    }
    // The extra 0.01 keeps the truncation below from dropping a note when rounding lands just
    // under a whole number: 440 Hz gives 12 + 57.01 = 69.01, hence 69.
    const double number = (12.0 * std::log(frequency / 220.0) / std::log(2.0)) + 57.01;
    return number >= 0.0 && number < 128.0 ? int(number) : -1;
}

void DrumKit::noteOn(stk::StkFloat frequency, stk::StkFloat amplitude) {
    if (amplitude < 0.0 || amplitude > 1.0) {
        return; // STK's kit warns and plays nothing
    }
    const int note = noteNumber(frequency);
    if (note < 0) {
        return;
    }
    const stk::StkFrames* sound = m_samples->sound(note);
    if (sound == nullptr) {
        return;
    }
    // A voice holding this note already is struck again from the start;
    // otherwise a silent voice takes it, or else the oldest sounding one.
    int voice = 0;
    // release() leaves the note in m_note, so a voice that has gone silent is also found here,
    // with its sound and rate still set. One still sounding keeps its place in the age order.
    for (; voice < kVoices; ++voice) {
        if (m_note[std::size_t(voice)] == note) {
            Voice& held = m_voices[std::size_t(voice)];
            if (held.finished) {
                m_order[std::size_t(voice)] = m_sounding++;
            }
            held.time = 0.0;
            held.finished = false;
            break;
        }
    }
    if (voice == kVoices) {
        if (m_sounding < kVoices) {
            for (voice = 0; voice < kVoices; ++voice) {
                if (m_order[std::size_t(voice)] < 0) {
                    break;
                }
            }
            ++m_sounding;
        } else {
            for (voice = 0; voice < kVoices; ++voice) {
                if (m_order[std::size_t(voice)] == 0) {
                    break;
                }
            }
            // Closes the gap the oldest voice leaves before it becomes the newest: places {0, 1,
            // 2, 3} turn into {0, 0, 1, 2}, and then {3, 0, 1, 2}.
            for (int& order : m_order) {
                if (order > m_order[std::size_t(voice)]) {
                    --order;
                }
            }
        }
        m_order[std::size_t(voice)] = m_sounding - 1;
        m_note[std::size_t(voice)] = note;
        Voice& taken = m_voices[std::size_t(voice)];
        taken.sound = sound;
        taken.rate = m_samples->readRate(note);
        // A whole-number rate lands on stored samples and can index them directly; 22050 / 44100 =
        // 0.5 falls between them and needs interpolation.
        taken.interpolate = std::fmod(taken.rate, 1.0) != 0.0;
        taken.time = 0.0;
        taken.finished = false;
    }
    stk::OnePole& filter = m_voices[std::size_t(voice)].filter;
    // A harder strike lowers the pole and so sounds brighter: 0.399 at amplitude 1, 0.999 at
    // amplitude 0.
    filter.setPole(0.999 - (amplitude * 0.6));
    filter.setGain(amplitude);
}

void DrumKit::noteOff(stk::StkFloat amplitude) {
    // As STK's kit: the first voices, as many as are sounding, go quiet.
    for (int i = 0; i < m_sounding; ++i) {
        m_voices[std::size_t(i)].filter.setGain(amplitude * 0.01);
    }
}

// The voice must still have a place in the order: with -1 the loop would shift all the sounding
// voices. Releasing the first of {0, 1, 2, -1} gives {-1, 0, 1, -1}.
void DrumKit::release(int voice) {
    for (int& order : m_order) {
        if (order > m_order[std::size_t(voice)]) {
            --order;
        }
    }
    m_order[std::size_t(voice)] = -1;
    --m_sounding;
}
