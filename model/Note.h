#pragma once

// One event in a loop: the frame at which it is struck, the frame at which its
// drawn block ends, its pitch and its strength. Unchanging once made.

#include <boost/serialization/access.hpp>

class Note {
public:
    Note() = default; // for the archive loader only
    Note(unsigned int startTime, unsigned int stopTime, double frequency, double amplitude)
        : m_startTime(startTime), m_stopTime(stopTime), m_frequency(frequency),
          m_amplitude(amplitude) {}

    unsigned int startTime() const { return m_startTime; }
    unsigned int stopTime() const { return m_stopTime; }
    double frequency() const { return m_frequency; }
    double amplitude() const { return m_amplitude; }

private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, const unsigned int /*version*/) {
        ar& m_startTime;
        ar& m_stopTime;
        ar& m_frequency;
        ar& m_amplitude;
    }

    unsigned int m_startTime = 0;
    unsigned int m_stopTime = 0; // the sound engine never reads it
    double m_frequency = 0.0;
    double m_amplitude = 0.0;
};
