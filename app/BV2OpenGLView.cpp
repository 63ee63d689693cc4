#include "app/BV2OpenGLView.h"

#include "app/BarLabelPainter.h"
#include "app/KeyHelp.h"
#include "app/KeyText.h"
#include "app/NoteKeys.h"
#include "app/PerformanceCommands.h"
#include "app/SceneSurface.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackNodes.h"
#include "audio/TrackSynthesizer.h"
#include "graphics/BarLayout.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "graphics/XGfx.h"
#include "model/NotePlacement.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"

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

#include <algorithm>
#include <cassert>
#include <cmath>

#include <stk/Stk.h>

namespace {

constexpr char16_t kAddTrack = u'+';
constexpr char16_t kPause = u' ';
constexpr float kVolumeStepDb = 3.0f;
constexpr unsigned int kNoteLength = 1000; // frames of the drawn block

} // namespace

BV2OpenGLView::BV2OpenGLView(QWidget* parent)
    : QWidget(parent), m_undoStack(new QUndoStack(this)), m_keyHelp(new KeyHelp(this)),
      m_audioFactory([this] {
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

    m_currentTrack = -1;
    instruments::prepare((resourcePath() + "/rawwaves/").toStdString());
    m_renderer = new Renderer;
    m_synthesizer = new Synthesizer;
    m_tracks = new std::vector<Track*>;

    m_audio = m_audioFactory();
    m_running.start();
    if (m_audio != nullptr && !m_audio->open(m_synthesizer)) {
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
    if (m_audio != nullptr) {
        m_audio->close();
        delete m_audio;
        m_audio = nullptr;
    }
    // Tracks taken out by edits that can still be redone or undone go with them.
    m_undoStack->clear();
    delete m_synthesizer;
    m_synthesizer = nullptr;
    delete m_renderer;
    m_renderer = nullptr;
    if (m_tracks != nullptr) {
        for (Track*& track : *m_tracks) {
            delete track;
            track = nullptr;
        }
        delete m_tracks;
        m_tracks = nullptr;
    }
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
}

void BV2OpenGLView::layOutBars() {
    if (m_renderer == nullptr || m_tracks == nullptr) {
        return; // not awake yet
    }
    // Every loop spans the whole width, so all playheads move at one speed,
    // and every bar fits the height or the current one stays in sight.
    const BarLayout layout(unsigned(m_tracks->size()), float(m_size.height), m_currentTrack,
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
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        if (auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i))) {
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
    m_renderer->interpolate(XGfx::delta());
    updateLabels();
    m_renderer->render();
}

void BV2OpenGLView::animationTimer() {
    if (const auto missing = instruments::takeMissingDrumSamples()) {
        QStringList files;
        for (const std::string& file : missing->files) {
            files << QString::fromStdString(file);
        }
        emit drumSamplesMissing(QString::fromStdString(missing->folder), files);
    }
    if (m_audio != nullptr) {
        m_audio->refreshTiming();
        if (m_latencyMode == LatencyMode::Low &&
            m_dropouts.observe(m_audio->underruns(), double(m_running.elapsed()) / 1000.0)) {
            emit dropoutsKeepComing();
        }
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

void BV2OpenGLView::keyDown(const QString& characters) {
    if (characters.isEmpty()) {
        return;
    }
    const char16_t character = characters.at(0).unicode();
    const int note = notekeys::noteNumber(character);
    const int count = int(m_tracks->size());
    switch (character) {
    case kAddTrack:
        m_undoStack->push(new AddTrackCommand(this));
        break;
    case keytext::kUpArrow:
        if (m_currentTrack < count - 1) {
            setCurrentTrack(m_currentTrack + 1);
        }
        break;
    case keytext::kDownArrow:
        if (m_currentTrack > 0) {
            setCurrentTrack(m_currentTrack - 1);
        }
        break;
    case keytext::kRightArrow:
        if (count > 0) {
            m_undoStack->push(
                new SwitchInstrumentCommand((*m_tracks)[std::size_t(m_currentTrack)]));
        }
        break;
    case notekeys::kMute:
        if (count > 0) {
            m_undoStack->push(new MuteCommand((*m_tracks)[std::size_t(m_currentTrack)]));
        }
        break;
    case notekeys::kSofter:
    case notekeys::kLouder:
        if (count > 0) {
            Track* track = (*m_tracks)[std::size_t(m_currentTrack)];
            const float step = character == notekeys::kLouder ? kVolumeStepDb : -kVolumeStepDb;
            const float volume =
                std::clamp(track->volumeDb() + step, Track::kSilentDb, Track::kLoudestDb);
            if (volume != track->volumeDb()) { // at either end a press changes nothing
                m_undoStack->push(new VolumeCommand(track, volume));
            }
        }
        break;
    case kPause:
        setPaused(!m_paused);
        break;
    case keytext::kForwardDelete:
    case keytext::kDeleteCharacter:
        deleteCurrentTrack();
        break;
    default:
        break;
    }
    if (note >= 0 && !m_tracks->empty()) {
        Track* track = (*m_tracks)[std::size_t(m_currentTrack)];
        if (track->full()) {
            emit trackFull();
        } else {
            m_undoStack->push(new AddNoteCommand(this, track, note));
        }
    }
    update();
}

void BV2OpenGLView::playNote(int noteNumber, double amplitude) {
    if (!m_tracks->empty()) {
        Track* track = (*m_tracks)[std::size_t(m_currentTrack)];
        if (track->full()) {
            emit trackFull();
        } else {
            m_undoStack->push(new AddNoteCommand(this, track, noteNumber, amplitude));
        }
    }
    update();
}

void BV2OpenGLView::insertNote(int noteNumber, double amplitude) {
    const double frequency = 8.1757989156 * std::pow(2.0, double(float(noteNumber)) / 12.0);
    Track* track = (*m_tracks)[std::size_t(m_currentTrack)];
    const unsigned int playhead = track->nextSample();
    if (!m_compensate) {
        track->addNote(playhead + noteplacement::kLead,
                       playhead + noteplacement::kLead + kNoteLength, frequency, amplitude);
        return;
    }
    // Heard at once, and stored where the performer heard the loop, so it
    // sounds there on every later pass.
    if (TrackSynthesizer* node = tracknodes::nodeOf(*m_synthesizer, track)) {
        node->strike(frequency, amplitude);
    }
    const unsigned int latency = m_audio != nullptr ? m_audio->outputLatencyFrames() : 0;
    const unsigned int start = noteplacement::heardPosition(playhead, latency, track->duration());
    track->addNote(start, start + kNoteLength, frequency, amplitude);
}

void BV2OpenGLView::deleteCurrentTrack() {
    const int count = int(m_tracks->size());
    if (m_currentTrack < 0 || m_currentTrack >= count) {
        return;
    }
    m_undoStack->push(new DeleteTrackCommand(this, (*m_tracks)[std::size_t(m_currentTrack)]));
}

int BV2OpenGLView::takeTrack(Track* track) {
    const auto found = std::find(m_tracks->begin(), m_tracks->end(), track);
    assert(found != m_tracks->end());
    const int current = int(found - m_tracks->begin());
    makeCurrent(); // the bar frees its texture in the scene's context

    // The bar goes, and the older bars below it move up into the gap.
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i));
        if (bar != nullptr && bar->track() == track) {
            m_renderer->removeChild(bar); // the layout below closes the gap
            break;
        }
    }
    // The sound node goes under the root's lock before the track leaves the list.
    tracknodes::unhang(*m_synthesizer, track);
    track->deselect();
    m_tracks->erase(m_tracks->begin() + current);

    // The current index named the taken track or one beside it: choose afresh.
    m_currentTrack = -1;
    if (current == 0 && !m_tracks->empty()) {
        setCurrentTrack(0);
    } else {
        setCurrentTrack(current - 1);
    }
    return current;
}

void BV2OpenGLView::putTrack(Track* track, int index) {
    assert(index >= 0 && index <= int(m_tracks->size()));
    if (m_currentTrack >= 0 && m_currentTrack < int(m_tracks->size())) {
        (*m_tracks)[std::size_t(m_currentTrack)]->deselect();
    }
    m_currentTrack = -1; // indices at and after the place move up by one
    m_tracks->insert(m_tracks->begin() + index, track);
    setCurrentTrack(index);

    // The bar takes its place in the list's order; the layout moves the others.
    const BarLayout layout(unsigned(m_tracks->size()), float(m_size.height), m_currentTrack,
                           m_scroll);
    m_renderer->insertChild(unsigned(index),
                            TrackBar::make(track, float(m_size.width), layout.height()));
    layOutBars();

    // Last: from the next audio frame on the track plays again, in step with
    // the loops that played on while it was away.
    track->setPaused(m_paused);
    const bool first = index == 0 && m_tracks->size() > 1;
    tracknodes::hangInStep(*m_synthesizer, track, *(*m_tracks)[first ? 1 : 0]);
}

std::vector<Track*> BV2OpenGLView::replaceTracks(std::vector<Track*> tracks) {
    makeCurrent(); // the bars free their textures in the scene's context
    m_synthesizer->removeAllChildren();
    m_renderer->removeAllChildren();
    std::vector<Track*> previous = std::move(*m_tracks);
    m_tracks->clear();
    for (Track* track : previous) {
        track->deselect();
    }
    m_currentTrack = -1;
    for (Track* track : tracks) {
        addTrack(track);
    }
    return previous;
}

void BV2OpenGLView::addTrack(Track* track) {
    if (track == nullptr) {
        track = new Track(unsigned(4.0 * stk::Stk::sampleRate()), 0);
    }
    m_tracks->push_back(track);
    setCurrentTrack(int(m_tracks->size()) - 1);

    const BarLayout layout(unsigned(m_tracks->size()), float(m_size.height), m_currentTrack,
                           m_scroll);
    // The new bar slides in from above; the layout moves the others down.
    m_renderer->addChild(TrackBar::make(track, float(m_size.width), layout.height()));
    layOutBars();

    // Last: from the next audio frame on the track plays (or waits, paused,
    // with the others), in step with the first, whatever the audio thread did
    // meanwhile.
    track->setPaused(m_paused);
    tracknodes::hangInStep(*m_synthesizer, track, *m_tracks->front());
}

void BV2OpenGLView::setPaused(bool paused) {
    m_paused = paused;
    // All at once, between two frames, so that the loops stop and start in step.
    const auto betweenFrames = m_synthesizer->holdChildren();
    for (Track* track : *m_tracks) {
        track->setPaused(m_paused);
    }
}

void BV2OpenGLView::setCurrentTrack(int index) {
    const int count = int(m_tracks->size());
    if (index < 0 || index >= count) {
        return;
    }
    if (m_currentTrack >= 0 && m_currentTrack < count) {
        (*m_tracks)[std::size_t(m_currentTrack)]->deselect();
    }
    m_currentTrack = index;
    (*m_tracks)[std::size_t(index)]->select();
    layOutBars(); // scrolls the current bar into sight
}

QString BV2OpenGLView::projectArchive() const {
    return QString::fromUtf8(writeProjectArchive(m_tracks));
}

void BV2OpenGLView::loadProjectArchive(const QString* archive) {
    if (archive == nullptr) {
        return;
    }
    std::string why;
    TrackList loaded = readProjectArchive(archive->toStdString(), &why);
    if (!loaded) {
        emit projectRefused(QString::fromStdString(why));
        return;
    }
    // Only now, with the whole text read, is the playing project touched;
    // the tracks it played wait in the history for an undo.
    m_undoStack->push(new LoadProjectCommand(this, loaded.release()));
}
