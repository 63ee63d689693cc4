#pragma once

// A node of the sound tree: its own sample plus the plain sum of its
// children's, one output frame per tick. A parent owns and deletes its
// children. Each node's mutex guards its child list between the audio
// thread's pass and the main thread's changes; locks go root downwards.
//
// render() gives the same samples as a tick per frame, bit for bit, but
// takes each node's locks once per run of up to kRenderFrames frames and
// lets every node work through the whole run at once.

#include <memory>
#include <mutex>
#include <vector>

class Synthesizer {
public:
    // The longest run rendered under one taking of the locks (the stream's
    // buffers are shorter); longer buffers are rendered in runs of this length.
    static constexpr unsigned int kRenderFrames = 1024;

    Synthesizer();
    virtual ~Synthesizer();
    Synthesizer(const Synthesizer&) = delete;
    Synthesizer& operator=(const Synthesizer&) = delete;

    // audio thread: waits only on this node's and its descendants' locks
    double tick(double input) { return 0.0 + synthesizeSelf(input) + synthesizeChildren(input); }
    // audio thread
    virtual double synthesizeSelf(double /*input*/) { return 0.0; }
    // audio thread: holds the mutex for the whole pass
    double synthesizeChildren(double input) {
        std::lock_guard lock(m_mutex);
        double sum = 0.0;
        for (Synthesizer* child : *m_children) {
            sum += child->tick(input);
        }
        return sum;
    }

    // audio thread: the next `frames` frames into `out`, equal to as many
    // tick(0.0) calls; adding or removing a child waits at most one run
    void render(double* out, unsigned int frames);
    // audio thread: this node's own samples for the next `frames` frames
    // (at most kRenderFrames), equal to as many synthesizeSelf(0.0) calls
    virtual void renderSelf(double* out, unsigned int frames) {
        for (unsigned int i = 0; i < frames; ++i) {
            out[i] = synthesizeSelf(0.0);
        }
    }

    // audio thread: one run of up to kRenderFrames frames, as render() makes
    // it, but with the children kept apart: this node's own samples into
    // `self`, then each child's in turn into `child`, handed to
    // `each(node, child)` while the lock is held, in the order render() sums them
    template <class Each>
    void renderEachChild(double* self, double* child, unsigned int frames, Each&& each) {
        renderSelf(self, frames);
        std::lock_guard lock(m_mutex);
        for (Synthesizer* node : *m_children) {
            node->renderRun(child, frames);
            each(*node, static_cast<const double*>(child));
        }
    }

    // main thread, before the node is hung: whatever its first pass would
    // otherwise make on the audio thread
    virtual void prepare() {}

    // main thread: each holds the mutex only to change the list itself;
    // whatever is made or deleted is made before it or deleted after it
    void addChild(Synthesizer* child);
    // main thread: runs `whileLocked` and adds `child` in one hold of the
    // mutex, so no pass of the audio thread falls between the two
    template <class Step> void addChild(Synthesizer* child, Step&& whileLocked) {
        child->prepare();
        std::unique_ptr<std::vector<Synthesizer*>> grown = roomForOneMore();
        {
            std::lock_guard lock(m_mutex);
            if (grown != nullptr) {
                std::swap(m_children, grown);
            }
            whileLocked();
            m_children->push_back(child); // room was made above: this cannot throw
        }
        // A list that grew is freed here, off the lock.
    }
    void removeChild(Synthesizer* child);
    void removeAllChildren();

    // main thread: holds the child list, and so the audio thread's pass, still
    // for as long as the lock lives
    std::unique_lock<std::mutex> holdChildren() { return std::unique_lock(m_mutex); }

    // main thread, no lock: only the main thread changes the list
    unsigned int numChildren() const { return static_cast<unsigned int>(m_children->size()); }
    Synthesizer* childAt(unsigned int index) const { return m_children->at(index); }

private:
    void renderRun(double* out, unsigned int frames);
    // main thread: a copy of the list with room for one more child, or null
    // when the list has room already
    std::unique_ptr<std::vector<Synthesizer*>> roomForOneMore() const;

    std::unique_ptr<std::vector<Synthesizer*>> m_children;
    std::mutex m_mutex;
};
