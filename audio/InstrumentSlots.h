#pragma once

// The instruments a track's node plays, one slot per instrument id, handed
// from the main thread to the audio thread: the main thread makes each one
// and puts it in an empty slot, the audio thread only finds it there, and the
// main thread frees them all with the slots, once no pass can reach them. So
// the audio thread neither makes nor frees an instrument, and STK's unguarded
// list of the objects that follow the sample rate changes on one thread only.

#include "audio/Instrument.h"
#include "audio/Instruments.h"

#include <array>
#include <atomic>
#include <memory>

class InstrumentSlots {
public:
    static constexpr unsigned int kSlots = instruments::kCount;

    InstrumentSlots() = default;
    // main thread, once the audio thread no longer reaches the node
    ~InstrumentSlots() {
        for (std::atomic<Instrument*>& slot : m_slots) {
            delete slot.exchange(nullptr, std::memory_order_relaxed);
        }
    }
    InstrumentSlots(const InstrumentSlots&) = delete;
    InstrumentSlots& operator=(const InstrumentSlots&) = delete;

    // main thread: whether `id` has a slot still waiting for its instrument
    bool empty(unsigned int id) const { return id < kSlots && at(id) == nullptr; }
    // main thread: the slot of `id` takes `made`, whole before the audio
    // thread can see it; only an empty slot is filled
    void put(unsigned int id, std::unique_ptr<Instrument> made) {
        if (empty(id)) {
            m_slots[id].store(made.release(), std::memory_order_release);
        }
    }
    // either thread: the instrument of `id`, or null (an id without one, or
    // not handed over yet); no allocation, no waiting
    Instrument* at(unsigned int id) const {
        return id < kSlots ? m_slots[id].load(std::memory_order_acquire) : nullptr;
    }

private:
    std::array<std::atomic<Instrument*>, kSlots> m_slots{};
};
