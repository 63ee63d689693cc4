#include "app/BV2OpenGLView.h"

#include "app/BarLabelPainter.h"
#include "app/DrumKeys.h"
#include "app/FileName.h"
#include "app/KeyHelp.h"
#include "app/KeyText.h"
#include "app/NoteKeys.h"
#include "app/PerformanceCommands.h"
#include "app/SceneSurface.h"
#include "app/SoundStatus.h"
#include "app/TimingSettings.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackSynthesizer.h"
#include "graphics/BarLayout.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "graphics/XGfx.h"
#include "model/Track.h"
#include "model/TrackList.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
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
    showLevels(XGfx::delta());
    m_renderer->interpolate(XGfx::delta());
    updateLabels();
    m_renderer->render();
    // Down the view's right edge, over every bar.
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
            bar->meter().show(hung ? found->second->level().takePeak() : 0.0f, 0.0f, dt);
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
}

void BV2OpenGLView::tracksLeaving() {
    makeCurrent(); // the bars free their textures in the scene's context
    m_renderer->removeAllChildren();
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
