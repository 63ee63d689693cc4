#pragma once

// The performance view: the window's OpenGL surface over the playing
// project. It holds the Performance (tracks, sound tree, stream) and the
// scene's root, keeps one bar per track as the Performance changes, redraws
// 60 times a second and turns key presses into notes and track commands.
// The scene is drawn in a native OpenGL window that fills the view
// (SceneSurface). Main thread only.

#include "audio/DropoutWatch.h"
#include "audio/LatencyMode.h"
#include "audio/SoundFont.h"
#include "graphics/PeakMeter.h"
#include "model/Tempo.h"
#include "performance/Performance.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AudioStream;
class KeyHelp;
class Note;
class QTimer;
class QUndoStack;
class Renderer;
class SceneSurface;
class ScoreRenderer;
class Synthesizer;
class Track;
class TrackSynthesizer;

class BV2OpenGLView : public QWidget, private PerformanceWatcher {
    Q_OBJECT

public:
    // How the view opens its sound: a real stream by default; tests hand in
    // one that opens nothing, so playheads move only when they tick.
    using AudioStreamFactory = std::function<AudioStream*()>;

    explicit BV2OpenGLView(QWidget* parent = nullptr);
    ~BV2OpenGLView() override;

    void setAudioStreamFactory(AudioStreamFactory factory) { m_audioFactory = std::move(factory); }
    // Before awakeFromNib: how much the real stream buffers.
    void setLatencyMode(LatencyMode mode) { m_latencyMode = mode; }
    LatencyMode latencyMode() const { return m_latencyMode; }
    // On: a note key strikes at once and stores its note where the performer
    // heard the loop. Off: the note is stored kLead frames ahead of the
    // playhead and sounds only when the playhead gets there.
    void setLatencyCompensation(bool on) { m_performance->setLatencyCompensation(on); }
    bool latencyCompensation() const { return m_performance->latencyCompensation(); }

    // Called once by the window's set-up, after the interface is built and
    // before the view is first shown.
    void awakeFromNib();
    void prepareOpenGL();
    void updateMatrices();
    void drawRect();
    void animationTimer();

    // Asks for a frame; repeated requests before it give one. It hides
    // QWidget::update, which would repaint only the view's empty ground.
    void update();
    // Makes the scene's context current on this thread.
    void makeCurrent();
    // Draws a frame now and returns it as it is in the framebuffer, one
    // pixel per device pixel.
    QImage grabFramebuffer();

    bool acceptsFirstResponder() const { return true; }
    bool becomeFirstResponder() { return true; }
    bool resignFirstResponder() { return true; }

    void keyDown(const QString& characters);
    // A note from outside the keyboard (a MIDI keyboard): dropped into the
    // current track as a key's note is, with its own amplitude.
    void playNote(int noteNumber, double amplitude);
    void addTrack() { addTrack(nullptr); }
    void addTrack(Track* track) { m_performance->addTrack(track); }
    void setCurrentTrack(int index) { m_performance->setCurrentTrack(index); }

    // Every loop stops (after a short fade) or starts again, all in step.
    void setPaused(bool paused) {
        m_performance->setPaused(paused);
        emit pausedChanged(paused);
    }
    bool paused() const { return m_performance->paused(); }

    // The performer's edits, undone and redone in order (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y).
    QUndoStack* undoStack() const { return m_undoStack; }
    // The keyboard map over the drawing (F1; F1 or Escape hides it).
    KeyHelp* keyHelp() const { return m_keyHelp; }

    // The playing project the view draws; the undoable edits act on it.
    Performance& performance() const { return *m_performance; }

    // The steps the undoable edits are made of, outside the history; each
    // bar follows its track.
    // Drops the note into the current track, placed as a key's note is;
    // returns the note the track keeps, null when it took none.
    Note* insertNote(int noteNumber, double amplitude = 1.0);
    int takeTrack(Track* track) { return m_performance->takeTrack(track); }
    void putTrack(Track* track, int index) { m_performance->putTrack(track, index); }
    std::vector<Track*> replaceTracks(std::vector<Track*> tracks) {
        return m_performance->replaceTracks(std::move(tracks));
    }

    QString projectArchive() const;
    // Null does nothing. A text that cannot be read leaves the project as it
    // was and comes back refused with the reader's reason; a text read
    // plays, and the tracks it replaced wait in the history for an undo.
    ProjectLoad loadProjectArchive(const QString* archive);

    const std::vector<Track*>& tracks() const { return m_performance->tracks(); }
    int currentTrack() const { return m_performance->currentTrack(); }
    Renderer* renderer() const { return m_renderer; }
    Synthesizer* synthesizer() const { return m_performance->synthesizer(); }
    // The open (or failed, or lost) output; null when the factory made none.
    AudioStream* audioStream() const { return m_performance->audioStream(); }
    // The folder holding the program's resources, the drum samples among them.
    static QString resourcePath();
    // Starts reading the General MIDI sound font on a worker thread; once it
    // is read, every track's General MIDI instrument is made and plays.
    // Empty: there is none to read.
    void loadSoundFont(const QString& path);
    // Whether the font is still being read.
    bool soundFontLoading() const { return m_fontLoad.valid(); }

    // The score view (F2): every bar a small piano roll, edited with the
    // mouse. Off, as at first, the bars of the first picture draw. Both
    // trees follow the tracks; only the one shown is drawn.
    void setScoreView(bool on);
    bool scoreView() const { return m_scoreView; }
    Renderer* scoreRenderer() const { return m_score; }
    // The choice as the settings keep it for the next start.
    static bool rememberedScoreView();
    static void rememberScoreView(bool on);

signals:
    // The sound font could not be read (or there is none), in a sentence.
    void soundFontStatus(const QString& sentence);
    // While the font is read: a few words and a turning mark; empty once
    // it is read, readable or not.
    void soundFontProgress(const QString& sentence);
    // Once per run: at "low" the output keeps running dry.
    void dropoutsKeepComing();
    // The tempo, the loop's beats or the quantize grid changed by a key.
    void timingChanged();
    // The click, the count-in or the click's level changed by a key.
    void clickChanged();
    // A note was refused: the current track holds Track::kMaxNotes already.
    void trackFull();
    // Drum sounds that could not be read at start, and the folder they were
    // looked for in; their notes are skipped.
    void drumSamplesMissing(const QString& folder, const QStringList& files);
    // A frame was presented.
    void frameSwapped();
    // Every loop was paused or resumed.
    void pausedChanged(bool paused);
    // F12: join or leave the Link session; Shift+F12: start/stop sync on or off.
    void linkKey(bool startStopSync);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The tempo, grid and loop-length keys (function keys, off the note
    // keys); false for any other key.
    bool timingKey(int key, Qt::KeyboardModifiers modifiers, bool repeated);
    // The click's keys: F10 the click, Shift+F10 the count-in, F11 and
    // Shift+F11 its level; false for any other key.
    bool clickKey(int key, Qt::KeyboardModifiers modifiers, bool repeated);
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // In the score view: a click on a bar makes it current; on the current
    // bar a click on empty space places a note there, on a note takes it
    // out, and a drag moves a note in time and pitch.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The bars follow the Performance's tracks.
    void trackAdded(Track* track, int index) override;
    void trackLeaving(Track* track) override;
    void tracksLeaving() override;
    void currentTrackChanged(int index) override;

    void deleteCurrentTrack();
    // Sets every bar's position, width and height goals for the view's size
    // and the current track.
    void layOutBars();
    // Repaints the labels whose text changed.
    void updateLabels();
    // On the animation timer: whether the font is read yet.
    void watchSoundFont();

    // The mix on screen: each bar's meter takes what its track's node played,
    // the output's what the stream played, once a frame.
    void showLevels(float dt);
    // Whether another frame would draw the same picture: paused, every glide
    // landed and every meter at rest.
    bool sceneStill() const;
    // After a resize: every bar's size and place land on the new layout.
    void landBars();
    // The score view's bars, kept beside the first picture's.
    ScoreRenderer* scoreBar(const Track* track) const;
    void addScoreBar(Track* track, int index, float height);
    void removeScoreBar(Track* track);
    void updateScoreLabels();
    // The bar under a point of the view and the point in the bar's units.
    ScoreRenderer* scoreBarAt(QPointF at, QPointF* local) const;
    // The frame a click at `frame` places a note at: on the grid when quantize is on.
    unsigned int placedFrame(const Track& track, unsigned int frame) const;
    // Where the note pressed on goes when the mouse lets go at `end`: moved
    // by as much as the mouse, in time and in rows; nothing off the roll.
    struct DragTarget {
        unsigned int start = 0;
        double frequency = 0.0;
        int row = 0;
    };
    std::optional<DragTarget> dragTarget(QPointF end) const;

    SceneSurface* m_surface = nullptr; // owned by its container, a child of the view
    QWidget* m_surfaceContainer = nullptr;
    QTimer* timer = nullptr;
    struct {
        double width = 0.0;
        double height = 0.0;
    } m_size;
    std::unique_ptr<Performance> m_performance;
    Renderer* m_renderer = nullptr;
    float m_scroll = 0.0f; // how far the bars are moved up to keep the current one in sight

    QUndoStack* m_undoStack = nullptr;
    KeyHelp* m_keyHelp = nullptr;
    // The platform's native scan codes are X key codes, so keys have places.
    bool m_xKeyCodes = false;

    AudioStreamFactory m_audioFactory;
    LatencyMode m_latencyMode = LatencyMode::Safe;
    DropoutWatch m_dropouts;
    QElapsedTimer m_running;
    std::future<SoundFontLoad> m_fontLoad; // valid while the font is read
    QString m_fontPath;
    int m_fontMark = 0; // the progress mark shown while it is read
    tempo::TapTempo m_taps;
    PeakMeter m_outputMeter;
    std::vector<std::pair<const Track*, TrackSynthesizer*>> m_levelNodes; // kept between frames
    bool m_framesRested = false; // no frame was drawn on the last timer tick

    Renderer* m_score = nullptr; // the score view's bars
    bool m_scoreView = false;
    // A press on the current bar of the score view, until its release.
    struct ScorePress {
        Track* track = nullptr; // null: none
        int note = -1;          // the note pressed on, or -1 for empty space
        QPointF at;             // where, in the view
        bool dragged = false;
    } m_press;
};
