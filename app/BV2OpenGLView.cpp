#include "app/BV2OpenGLView.h"

#include "app/BarLabelPainter.h"
#include "app/DrumKeys.h"
#include "app/FileName.h"
#include "app/KeyHelp.h"
#include "app/KeyText.h"
#include "app/NoteKeys.h"
#include "app/PerformanceCommands.h"
#include "app/SceneSurface.h"
#include "app/ScoreLabels.h"
#include "app/SoundStatus.h"
#include "app/TimingSettings.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackSynthesizer.h"
#include "graphics/BarLayout.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/ScoreRenderer.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "graphics/XGfx.h"
#include "model/NoteFrequency.h"
#include "model/Track.h"
#include "model/TrackList.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QShowEvent>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <GL/gl.h>

#include <stk/Stk.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr char16_t kAddTrack = u'+';
constexpr char16_t kPause = u' ';
constexpr float kVolumeStepDb = 3.0f;

// Alt with an arrow places the current track: Left / Right pan it a quarter
// of the way, Down / Up send it a tenth less or more to the reverb. One undo
// step a press; at either end a press changes nothing. False for any other key.
constexpr float kPanStep = 0.25f;
constexpr float kSendStep = 0.1f;

bool placementKey(int key, Qt::KeyboardModifiers modifiers, Performance& performance, Track* track,
                  QUndoStack& undo) {
    const bool pan = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool send = key == Qt::Key_Down || key == Qt::Key_Up;
    if (modifiers != Qt::AltModifier || !(pan || send)) {
        return false;
    }
    if (track == nullptr) {
        return true;
    }
    // Kept on their steps, so presses never drift into long fractions.
    if (pan) {
        const float step = key == Qt::Key_Right ? kPanStep : -kPanStep;
        const float to = std::clamp(std::round((track->pan() + step) / kPanStep) * kPanStep,
                                    Track::kHardLeft, Track::kHardRight);
        if (to != track->pan()) {
            undo.push(new PanCommand(performance, track, to));
        }
    } else {
        const float step = key == Qt::Key_Up ? kSendStep : -kSendStep;
        const float to =
            std::clamp(std::round((track->send() + step) * 10.0f) / 10.0f, 0.0f, Track::kMaxSend);
        if (to != track->send()) {
            undo.push(new SendCommand(performance, track, to));
        }
    }
    return true;
}

} // namespace

BV2OpenGLView::BV2OpenGLView(QWidget* parent)
    : QWidget(parent), m_performance(std::make_unique<Performance>()),
      m_undoStack(new QUndoStack(this)), m_keyHelp(new KeyHelp(this)), m_audioFactory([this] {
          return new AudioStream(OutputChoice{RtAudio::UNSPECIFIED, {}, m_latencyMode});
      }) {
    setFocusPolicy(Qt::StrongFocus);
    // Both give the key's X key code (evdev code + 8) as its native scan code.
    const QString platform = QGuiApplication::platformName();
    m_xKeyCodes = platform == "xcb" || platform.startsWith("wayland");
    m_surface = new SceneSurface(
        this, [this] { prepareOpenGL(); }, [this] { drawRect(); });
    m_surfaceContainer = QWidget::createWindowContainer(m_surface, this);
    // The view keeps the focus, so keys arrive as the toolkit's widget events.
    m_surfaceContainer->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surfaceContainer);
    connect(m_surface, &SceneSurface::frameSwapped, this, &BV2OpenGLView::frameSwapped);
    m_performance->setWatcher(this);
}

QString BV2OpenGLView::resourcePath() {
    return QDir(QCoreApplication::applicationDirPath() + "/../share/brindova").absolutePath();
}

void BV2OpenGLView::awakeFromNib() {
    m_size = {0.0, 0.0};
    // Qt's timers also fire while a modal dialog or a resize runs. They count
    // whole milliseconds: 16 is the nearest below 1/60 s, so a 60 Hz screen
    // never waits for a frame (17 would miss one every 50 frames or so).
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, &BV2OpenGLView::animationTimer);
    timer->start();

    instruments::prepare((resourcePath() + "/rawwaves/").toStdString());
    m_renderer = new Renderer;
    m_score = new Renderer;

    m_running.start();
    if (!m_performance->play(std::unique_ptr<AudioStream>(m_audioFactory()))) {
        // The stream has printed why; end in order, with a status that says it failed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    }
}

BV2OpenGLView::~BV2OpenGLView() {
    if (timer != nullptr) {
        timer->stop();
        timer = nullptr; // a child of the view: Qt deletes it
    }
    makeCurrent(); // the bars free their textures in the scene's context
    // No callback may run once anything it reaches is gone.
    m_performance->stop();
    // Tracks taken out by edits that can still be redone or undone go with them.
    m_undoStack->clear();
    m_performance->setWatcher(nullptr);
    delete m_renderer; // before the tracks its bars draw
    m_renderer = nullptr;
    delete m_score;
    m_score = nullptr;
    m_performance.reset();
}

void BV2OpenGLView::update() {
    m_surface->update();
}

void BV2OpenGLView::makeCurrent() {
    m_surface->makeCurrent();
}

QImage BV2OpenGLView::grabFramebuffer() {
    makeCurrent();
    drawRect();
    glFinish();
    const double ratio = devicePixelRatioF();
    QImage image(int(m_size.width * ratio), int(m_size.height * ratio), QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4); // a scan line of RGBA is whole words
    glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored(); // GL counts rows from the bottom
}

void BV2OpenGLView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The surface would set up its context when the window system first
    // shows it, later; the first track must exist as soon as the view is
    // shown, before a project opened at start takes its place.
    m_surface->prepare();
}

void BV2OpenGLView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A widget shown over the scene needs a native window of its own, stacked
    // above the surface's; the surface would hide a plain one.
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(event->child());
        widget->setAttribute(Qt::WA_NativeWindow);
        widget->installEventFilter(this);
    }
}

bool BV2OpenGLView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched != m_surfaceContainer) {
        static_cast<QWidget*>(watched)->raise();
    }
    return QWidget::eventFilter(watched, event);
}

void BV2OpenGLView::prepareOpenGL() {
    SceneSetup::prepareOpenGL();
    updateMatrices();
    addTrack();
}

void BV2OpenGLView::updateMatrices() {
    const double boundsWidth = width();
    const double boundsHeight = height();
    if (boundsHeight == m_size.height && boundsWidth == m_size.width) {
        return;
    }
    m_size.height = boundsHeight;
    m_size.width = boundsWidth;
    makeCurrent();
    SceneSetup::updateMatrices(m_size.width, m_size.height, devicePixelRatioF());
    layOutBars();
    landBars();
}

void BV2OpenGLView::landBars() {
    // A resized window is drawn at its new size in the very next frame.
    for (unsigned int i = 0; m_renderer != nullptr && i < m_renderer->numChildren(); ++i) {
        if (auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i))) {
            bar->landLayout();
        }
    }
}

void BV2OpenGLView::layOutBars() {
    if (m_renderer == nullptr) {
        return; // not awake yet
    }
    // Every loop spans the whole width, so all playheads move at one speed,
    // and every bar fits the height or the current one stays in sight.
    const BarLayout layout(unsigned(tracks().size()), float(m_size.height), currentTrack(),
                           m_scroll);
    m_scroll = layout.scroll();
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        if (auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i))) {
            bar->setPosition(0.0f, layout.top(i), 0.0f);
            bar->setWidth(float(m_size.width));
            bar->setHeight(layout.height());
        }
    }
    for (unsigned int i = 0; i < m_score->numChildren(); ++i) {
        auto* bar = static_cast<ScoreRenderer*>(m_score->childAt(i));
        bar->setPosition(0.0f, layout.top(i), 0.0f);
        bar->setWidth(float(m_size.width));
        bar->setHeight(layout.height());
    }
}

void BV2OpenGLView::updateLabels() {
    const double ratio = devicePixelRatioF();
    const double beat = tempo::beatFrames(m_performance->bpm(), stk::Stk::sampleRate());
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        if (auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i))) {
            bar->setBeatFrames(beat);
            const QString text = barlabel::text(*bar->track());
            if (bar->label().caption != text.toStdString()) {
                bar->setLabel(barlabel::paint(text, ratio));
            }
        }
    }
}

void BV2OpenGLView::drawRect() {
    updateMatrices();
    makeCurrent();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    XGfx::getCurrentTime(true);
    if (m_framesRested) {
        // After frames stood still the clock's last reading is old: no glide
        // may leap across the whole rest at once.
        XGfx::resetCurrentTime();
        m_framesRested = false;
    }
    const float dt = XGfx::delta();
    showLevels(dt);
    m_renderer->interpolate(dt);
    m_score->interpolate(dt); // so either view shows its bars where they belong
    if (m_scoreView) {
        updateScoreLabels();
        m_score->render();
    } else {
        updateLabels();
        m_renderer->render();
    }
    m_outputMeter.render(float(m_size.width) - 7.0f, 2.0f, 5.0f, float(m_size.height) - 4.0f);
}

void BV2OpenGLView::showLevels(float dt) {
    // Each track's node, found by its track: the nodes hang in the order they
    // were made, the bars in the list's. Only this thread changes either list.
    m_levelNodes.clear();
    if (const Synthesizer* root = synthesizer()) {
        for (unsigned int i = 0; i < root->numChildren(); ++i) {
            if (auto* node = dynamic_cast<TrackSynthesizer*>(root->childAt(i))) {
                m_levelNodes.emplace_back(node->track(), node);
            }
        }
    }
    std::sort(m_levelNodes.begin(), m_levelNodes.end());
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        if (auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i))) {
            const auto found =
                std::lower_bound(m_levelNodes.begin(), m_levelNodes.end(),
                                 std::pair<const Track*, TrackSynthesizer*>(bar->track(), nullptr));
            const bool hung = found != m_levelNodes.end() && found->first == bar->track();
            // Taking a peak empties it: both views' bars show the one taken.
            const float peak = hung ? found->second->level().takePeak() : 0.0f;
            bar->meter().show(peak, 0.0f, dt);
            if (ScoreRenderer* score = scoreBar(bar->track())) {
                score->meter().show(peak, 0.0f, dt);
            }
        }
    }
    AudioStream* audio = audioStream();
    const float peak = audio != nullptr ? audio->level().takePeak() : 0.0f;
    const float reduction = audio != nullptr ? audio->level().takeReduction() : 0.0f;
    m_outputMeter.show(peak, reduction, dt);
}

bool BV2OpenGLView::sceneStill() const {
    if (!paused() || !m_outputMeter.still()) {
        return false;
    }
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        const auto* bar = dynamic_cast<const TrackRenderer*>(m_renderer->childAt(i));
        if (bar != nullptr && !bar->still()) {
            return false;
        }
    }
    // The score's bars only where they are seen; hidden, they glide on with the next frames.
    for (unsigned int i = 0; m_scoreView && i < m_score->numChildren(); ++i) {
        if (!static_cast<const ScoreRenderer*>(m_score->childAt(i))->still()) {
            return false;
        }
    }
    return true;
}

void BV2OpenGLView::loadSoundFont(const QString& path) {
    m_fontPath = path;
    if (path.isEmpty()) {
        emit soundFontStatus(soundstatus::noSoundFont());
        return;
    }
    m_fontLoad = loadSoundFontInBackground(filename::toStdBytes(path));
    emit soundFontProgress(soundstatus::soundFontLoading(path, 0));
}

void BV2OpenGLView::watchSoundFont() {
    if (!m_fontLoad.valid()) {
        return;
    }
    if (m_fontLoad.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (++m_fontMark % 8 == 0) { // about eight marks a second
            emit soundFontProgress(soundstatus::soundFontLoading(m_fontPath, m_fontMark / 8));
        }
        return;
    }
    const SoundFontLoad load = m_fontLoad.get();
    emit soundFontProgress(QString());
    if (load.font == nullptr) {
        emit soundFontStatus(
            soundstatus::soundFontUnreadable(m_fontPath, QString::fromStdString(load.error)));
        return;
    }
    instruments::setSoundFont(load.font);
    m_performance->prepareInstruments();
}

void BV2OpenGLView::animationTimer() {
    watchSoundFont();
    if (const auto missing = instruments::takeMissingDrumSamples()) {
        QStringList files;
        for (const std::string& file : missing->files) {
            files << QString::fromStdString(file);
        }
        emit drumSamplesMissing(QString::fromStdString(missing->folder), files);
    }
    if (AudioStream* audio = audioStream()) {
        audio->refreshTiming();
        if (m_latencyMode == LatencyMode::Low &&
            m_dropouts.observe(audio->underruns(), double(m_running.elapsed()) / 1000.0)) {
            emit dropoutsKeepComing();
        }
    }
    // Paused and at rest, the program draws nothing until something changes;
    // a key asks for its own frame.
    if (m_renderer != nullptr && sceneStill()) {
        m_framesRested = true;
        return;
    }
    update();
}

void BV2OpenGLView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            m_keyHelp->setVisible(!m_keyHelp->isVisible());
        }
        return;
    }
    if (event->key() == Qt::Key_F2 && modifiers == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            setScoreView(!m_scoreView);
            rememberScoreView(m_scoreView);
        }
        return;
    }
    if (event->key() == Qt::Key_Escape && m_keyHelp->isVisible()) {
        m_keyHelp->hide();
        return;
    }
    if (timingKey(event->key(), modifiers, event->isAutoRepeat())) {
        return;
    }
    if (placementKey(event->key(), modifiers, *m_performance,
                     currentTrack() >= 0 ? tracks()[std::size_t(currentTrack())] : nullptr,
                     *m_undoStack)) {
        update();
        return;
    }
    if (clickKey(event->key(), modifiers, event->isAutoRepeat())) {
        return;
    }
    if (event->key() == Qt::Key_F12 &&
        (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        if (!event->isAutoRepeat()) {
            emit linkKey(modifiers == Qt::ShiftModifier);
        }
        return;
    }
    const bool control = modifiers == Qt::ControlModifier;
    const bool controlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    if ((event->key() == Qt::Key_Z && control) ||
        ((event->key() == Qt::Key_Z && controlShift) || (event->key() == Qt::Key_Y && control))) {
        // One step per press: a held key must not run through the whole history.
        if (!event->isAutoRepeat()) {
            if (control && event->key() == Qt::Key_Z) {
                m_undoStack->undo();
            } else {
                m_undoStack->redo();
            }
            update();
        }
        return;
    }
    keyDown(keytext::performedText(*event, m_xKeyCodes));
}

bool BV2OpenGLView::timingKey(int key, Qt::KeyboardModifiers modifiers, bool repeated) {
    const bool plain = modifiers == Qt::NoModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    Performance& performance = *m_performance;
    Track* current =
        currentTrack() >= 0 ? performance.tracks()[std::size_t(currentTrack())] : nullptr;
    const auto retime = [&](double bpm) {
        if (std::abs(tempo::clampBpm(bpm) - performance.bpm()) >= 0.005) {
            m_undoStack->push(new TempoCommand(performance, bpm));
        }
    };
    if (key == Qt::Key_F5 && plain) {
        // Each press counts, however fast the taps come.
        m_taps.tap(double(m_running.nsecsElapsed()) / 1e9);
        if (const auto bpm = m_taps.bpm()) {
            retime(*bpm);
        }
    } else if ((key == Qt::Key_F6 || key == Qt::Key_F7) && (plain || shift)) {
        // Shift nudges by a tenth.
        const double step = shift ? 0.1 : 1.0;
        // Kept to tenths, so nudges never drift into long fractions.
        retime(std::round((performance.bpm() + (key == Qt::Key_F7 ? step : -step)) * 10.0) / 10.0);
    } else if (key == Qt::Key_F8 && plain) {
        if (!repeated) {
            performance.setGrid(tempo::nextGrid(performance.grid()));
            TimingSettings::rememberGrid(performance.grid());
        }
    } else if (key == Qt::Key_F9 && plain) {
        if (!repeated && current != nullptr) {
            m_undoStack->push(new QuantizeTrackCommand(performance, current));
        }
    } else if (key == Qt::Key_F3 && (plain || shift)) {
        // A track too long or too full to double stays as it is.
        if (!repeated && current != nullptr &&
            (shift || tempo::doubles(tempo::notesOf(*current), Track::kMaxNotes))) {
            m_undoStack->push(new LoopLengthCommand(performance, current,
                                                    shift ? LoopLengthCommand::Change::Halve
                                                          : LoopLengthCommand::Change::Double));
        }
    } else if (key == Qt::Key_F4 && (plain || shift)) {
        // The beats of the loops made from now on.
        if (!repeated) {
            performance.setBeats(performance.beats() + (shift ? -1 : 1));
        }
    } else {
        return false;
    }
    emit timingChanged();
    update();
    return true;
}

bool BV2OpenGLView::clickKey(int key, Qt::KeyboardModifiers modifiers, bool repeated) {
    constexpr float kClickStepDb = 3.0f;
    const bool plain = modifiers == Qt::NoModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    Performance& performance = *m_performance;
    if (key == Qt::Key_F10 && (plain || shift)) {
        if (repeated) {
            return true; // a held key must not flicker it on and off
        }
        if (shift) {
            performance.setCountIn(!performance.countIn());
        } else {
            performance.setClick(!performance.click());
        }
    } else if (key == Qt::Key_F11 && (plain || shift)) {
        performance.setClickLevelDb(performance.clickLevelDb() +
                                    (shift ? -kClickStepDb : kClickStepDb));
    } else {
        return false;
    }
    TimingSettings::rememberClick(performance.click(), performance.countIn(),
                                  performance.clickLevelDb());
    emit clickChanged();
    return true;
}

void BV2OpenGLView::keyDown(const QString& characters) {
    if (characters.isEmpty()) {
        return;
    }
    const char16_t character = characters.at(0).unicode();
    const int count = int(tracks().size());
    const int current = currentTrack();
    Performance& performance = *m_performance;
    Track* track = count > 0 ? tracks()[std::size_t(current)] : nullptr;
    // A General MIDI drum track plays the drummer's layout, any other notes.
    const int note = track != nullptr && track->instrumentID() == instruments::kGeneralMidiDrums
                         ? drumkeys::drumNote(character)
                         : notekeys::noteNumber(character);
    switch (character) {
    case kAddTrack:
        m_undoStack->push(new AddTrackCommand(performance));
        break;
    case keytext::kUpArrow:
        if (current < count - 1) {
            setCurrentTrack(current + 1);
        }
        break;
    case keytext::kDownArrow:
        if (current > 0) {
            setCurrentTrack(current - 1);
        }
        break;
    case keytext::kRightArrow:
        if (track != nullptr) {
            m_undoStack->push(new SwitchInstrumentCommand(performance, track));
        }
        break;
    case keytext::kPageUp:
    case keytext::kPageDown:
        if (track != nullptr) {
            // Through the whole palette, round from either end.
            const unsigned int ids = instruments::kCount;
            const unsigned int step = character == keytext::kPageUp ? 1 : ids - 1;
            const unsigned int id = (std::min(track->instrumentID(), ids - 1) + step) % ids;
            m_undoStack->push(new SwitchInstrumentCommand(performance, track, id));
        }
        break;
    case notekeys::kMute:
        if (track != nullptr) {
            m_undoStack->push(new MuteCommand(performance, track));
        }
        break;
    case notekeys::kSofter:
    case notekeys::kLouder:
        if (track != nullptr) {
            const float step = character == notekeys::kLouder ? kVolumeStepDb : -kVolumeStepDb;
            const float volume =
                std::clamp(track->volumeDb() + step, Track::kSilentDb, Track::kLoudestDb);
            if (volume != track->volumeDb()) { // at either end a press changes nothing
                m_undoStack->push(new VolumeCommand(performance, track, volume));
            }
        }
        break;
    case kPause:
        setPaused(!paused());
        break;
    case keytext::kForwardDelete:
    case keytext::kDeleteCharacter:
        deleteCurrentTrack();
        break;
    default:
        break;
    }
    // The track current now: the keys above may have changed it, a note key does not.
    if (note >= 0 && !tracks().empty()) {
        Track* target = tracks()[std::size_t(currentTrack())];
        if (target->full()) {
            emit trackFull();
        } else {
            m_undoStack->push(new AddNoteCommand(performance, target, note));
        }
    }
    update();
}

void BV2OpenGLView::playNote(int noteNumber, double amplitude) {
    if (!tracks().empty()) {
        Track* track = tracks()[std::size_t(currentTrack())];
        if (track->full()) {
            emit trackFull();
        } else {
            m_undoStack->push(new AddNoteCommand(*m_performance, track, noteNumber, amplitude));
        }
    }
    update();
}

Note* BV2OpenGLView::insertNote(int noteNumber, double amplitude) {
    return m_performance->insertNote(*tracks()[std::size_t(currentTrack())], noteNumber, amplitude);
}

void BV2OpenGLView::deleteCurrentTrack() {
    const int count = int(tracks().size());
    const int current = currentTrack();
    if (current < 0 || current >= count) {
        return;
    }
    m_undoStack->push(new DeleteTrackCommand(*m_performance, tracks()[std::size_t(current)]));
}

void BV2OpenGLView::trackAdded(Track* track, int index) {
    // The bar takes its place in the list's order; the layout moves the
    // others. A newest bar slides in from above.
    const BarLayout layout(unsigned(tracks().size()), float(m_size.height), currentTrack(),
                           m_scroll);
    m_renderer->insertChild(unsigned(index),
                            TrackBar::make(track, float(m_size.width), layout.height()));
    addScoreBar(track, index, layout.height());
    layOutBars();
}

void BV2OpenGLView::trackLeaving(Track* track) {
    makeCurrent(); // the bar frees its texture in the scene's context
    // The bar goes, and the older bars below it move up into the gap.
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i));
        if (bar != nullptr && bar->track() == track) {
            m_renderer->removeChild(bar); // the layout closes the gap
            break;
        }
    }
    removeScoreBar(track);
}

void BV2OpenGLView::tracksLeaving() {
    makeCurrent(); // the bars free their textures in the scene's context
    m_renderer->removeAllChildren();
    m_score->removeAllChildren();
    m_press = {};
}

void BV2OpenGLView::currentTrackChanged(int /*index*/) {
    layOutBars(); // scrolls the current bar into sight
}

QString BV2OpenGLView::projectArchive() const {
    return QString::fromStdString(m_performance->projectArchive());
}

ProjectLoad BV2OpenGLView::loadProjectArchive(const QString* archive) {
    if (archive == nullptr) {
        return {};
    }
    const int current = currentTrack();
    const double bpm = m_performance->bpm();
    const int beats = m_performance->beats();
    TrackList replaced;
    ProjectLoad load = m_performance->loadProjectArchive(archive->toStdString(), &replaced);
    if (load.wasRead()) {
        // The tracks it played wait in the history for an undo.
        m_undoStack->push(
            new LoadProjectCommand(*m_performance, replaced.release(), current, bpm, beats));
    }
    return load;
}

// The score view: its bars, F2's choice and the mouse.

void BV2OpenGLView::setScoreView(bool on) {
    m_scoreView = on;
    m_press = {};
    update();
}

namespace {
const QString kScoreViewKey = QStringLiteral("view/score");
} // namespace

bool BV2OpenGLView::rememberedScoreView() {
    return QSettings().value(kScoreViewKey, false).toBool();
}

void BV2OpenGLView::rememberScoreView(bool on) {
    QSettings().setValue(kScoreViewKey, on);
}

ScoreRenderer* BV2OpenGLView::scoreBar(const Track* track) const {
    for (unsigned int i = 0; m_score != nullptr && i < m_score->numChildren(); ++i) {
        auto* bar = static_cast<ScoreRenderer*>(m_score->childAt(i));
        if (bar->track() == track) {
            return bar;
        }
    }
    return nullptr;
}

void BV2OpenGLView::addScoreBar(Track* track, int index, float height) {
    auto* bar = new ScoreRenderer(track);
    // Slides in from above, as the other view's newest bar does.
    bar->setPosition(0.0f, -height, 0.0f);
    bar->setWidth(float(m_size.width));
    bar->setHeight(height);
    bar->interpolate(1.0f);
    m_score->insertChild(unsigned(index), bar);
    layOutBars();
}

void BV2OpenGLView::removeScoreBar(Track* track) {
    if (ScoreRenderer* bar = scoreBar(track)) {
        m_score->removeChild(bar); // in the scene's context, made current by the caller
    }
    if (m_press.track == track) {
        m_press = {};
    }
}

void BV2OpenGLView::updateScoreLabels() {
    const double ratio = devicePixelRatioF();
    const double beat = tempo::beatFrames(m_performance->bpm(), stk::Stk::sampleRate());
    for (unsigned int i = 0; i < m_score->numChildren(); ++i) {
        auto* bar = static_cast<ScoreRenderer*>(m_score->childAt(i));
        const Track& track = *bar->track();
        bar->setBeatFrames(beat);
        bar->setDrums(scorelabels::drumSounds(track.instrumentID()));
        const QString text = scorelabels::barText(int(i), track);
        if (bar->label().caption != text.toStdString()) {
            bar->setLabel(barlabel::paint(text, ratio));
        }
        // A name per drum lane; a pitched bar has none.
        const ScoreLanes& lanes = bar->lanes();
        std::vector<std::string> names;
        if (lanes.drums()) {
            for (int note : lanes.notes()) {
                names.push_back(scorelabels::drumName(track.instrumentID(), note).toStdString());
            }
        }
        const std::vector<BarLabel>& painted = bar->laneLabels();
        bool same = painted.size() == names.size();
        for (std::size_t n = 0; same && n < names.size(); ++n) {
            same = painted[n].caption == names[n];
        }
        if (!same) {
            std::vector<BarLabel> labels;
            for (const std::string& name : names) {
                labels.push_back(barlabel::paint(QString::fromStdString(name), ratio));
            }
            bar->setLaneLabels(std::move(labels));
        }
    }
}

ScoreRenderer* BV2OpenGLView::scoreBarAt(QPointF at, QPointF* local) const {
    for (unsigned int i = 0; m_score != nullptr && i < m_score->numChildren(); ++i) {
        auto* bar = static_cast<ScoreRenderer*>(m_score->childAt(i));
        const double top = bar->yPosition();
        if (at.y() >= top && at.y() < top + bar->height() && at.x() >= 0.0 &&
            at.x() < bar->width()) {
            *local = QPointF(at.x(), at.y() - top);
            return bar;
        }
    }
    return nullptr;
}

unsigned int BV2OpenGLView::placedFrame(const Track& track, unsigned int frame) const {
    const tempo::Grid grid = m_performance->grid();
    if (grid == tempo::Grid::Off) {
        return frame;
    }
    const double step = tempo::gridFrames(grid, m_performance->bpm(), stk::Stk::sampleRate());
    return tempo::snapped(frame, step, track.duration());
}

void BV2OpenGLView::mousePressEvent(QMouseEvent* event) {
    m_press = {};
    if (!m_scoreView || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QPointF local;
    ScoreRenderer* bar = scoreBarAt(event->position(), &local);
    if (bar == nullptr) {
        return;
    }
    const auto& list = tracks();
    const int index = int(std::find(list.begin(), list.end(), bar->track()) - list.begin());
    if (index != currentTrack()) {
        setCurrentTrack(index); // the first click only chooses the bar
        update();
        return;
    }
    m_press.track = bar->track();
    m_press.note = bar->geometry().noteAt(*bar->track(), float(local.x()), float(local.y()));
    m_press.at = event->position();
}

std::optional<BV2OpenGLView::DragTarget> BV2OpenGLView::dragTarget(QPointF end) const {
    ScoreRenderer* bar = scoreBar(m_press.track);
    if (bar == nullptr || m_press.note < 0 || m_press.note >= int(m_press.track->numNotes())) {
        return std::nullopt;
    }
    const Track& track = *m_press.track;
    const Note& note = *track.noteAt(unsigned(m_press.note));
    const ScoreGeometry geometry = bar->geometry();
    const double top = bar->yPosition();
    const auto from = geometry.placeAt(float(m_press.at.x()), float(m_press.at.y() - top));
    const auto to =
        geometry.placeAt(std::clamp(float(end.x()), 0.0f, geometry.x(track.duration()) - 0.5f),
                         float(end.y() - top));
    if (!from || !to) {
        return std::nullopt;
    }
    // By as much as the mouse moved, so the note does not jump to the pointer.
    const ScoreLanes& lanes = bar->lanes();
    const long long shift = (long long)to->frame - (long long)from->frame;
    const long long duration = track.duration();
    const auto start = unsigned(((note.startTime() + shift) % duration + duration) % duration);
    const int row =
        std::clamp(lanes.rowOf(note.frequency()) + (to->row - from->row), 0, lanes.count() - 1);
    const double frequency =
        row == lanes.rowOf(note.frequency()) ? note.frequency() : noteFrequency(lanes.noteOf(row));
    return DragTarget{placedFrame(track, start), frequency, row};
}

void BV2OpenGLView::mouseMoveEvent(QMouseEvent* event) {
    // A few pixels of a shaking hand are still a click.
    constexpr double kDragDistance = 4.0;
    if (m_press.track != nullptr && m_press.note >= 0 && !m_press.dragged &&
        (event->position() - m_press.at).manhattanLength() > kDragDistance) {
        m_press.dragged = true;
    }
    if (m_press.dragged) {
        // An outline shows where the note would go.
        ScoreRenderer* bar = scoreBar(m_press.track);
        const auto target = dragTarget(event->position());
        if (bar != nullptr) {
            std::optional<ScoreRect> ghost;
            if (target) {
                const Note& note = *m_press.track->noteAt(unsigned(m_press.note));
                const ScoreGeometry geometry = bar->geometry();
                const float left = geometry.x(target->start);
                const float width = geometry.x(note.stopTime()) - geometry.x(note.startTime());
                const float top = geometry.rowTop(target->row);
                ghost =
                    ScoreRect{left, top, left + std::max(width, 1.0f), top + geometry.rowHeight()};
            }
            bar->setGhost(ghost);
            update();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void BV2OpenGLView::mouseReleaseEvent(QMouseEvent* event) {
    const ScorePress press = m_press;
    // Where a dragged note goes, worked out while the press still stands.
    DragTarget target;
    bool dropped = false;
    if (press.dragged) {
        if (const std::optional<DragTarget> found = dragTarget(event->position())) {
            target = *found;
            dropped = true;
        }
    }
    m_press = {};
    if (ScoreRenderer* dragged = press.dragged ? scoreBar(press.track) : nullptr) {
        dragged->setGhost(std::nullopt);
    }
    if (press.track == nullptr || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    ScoreRenderer* bar = scoreBar(press.track);
    if (bar == nullptr) {
        return;
    }
    Track& track = *press.track;
    const ScoreGeometry geometry = bar->geometry();
    const double top = bar->yPosition();
    const auto from = geometry.placeAt(float(press.at.x()), float(press.at.y() - top));
    if (!from) {
        return; // the label's strip
    }
    const ScoreLanes& lanes = bar->lanes();
    Performance& performance = *m_performance;
    if (press.note < 0) {
        if (track.full()) {
            emit trackFull();
        } else {
            m_undoStack->push(new PlaceNoteCommand(
                performance, &track, placedFrame(track, from->frame), lanes.noteOf(from->row)));
        }
    } else if (press.note < int(track.numNotes())) {
        const Note& note = *track.noteAt(unsigned(press.note));
        if (!press.dragged) {
            m_undoStack->push(new RemoveNoteCommand(performance, &track, note));
        } else if (dropped &&
                   (target.start != note.startTime() || target.frequency != note.frequency())) {
            // Dropped off the roll, or where it was, nothing moves.
            m_undoStack->push(
                new MoveNoteCommand(performance, &track, note, target.start, target.frequency));
        }
    }
    update();
}
