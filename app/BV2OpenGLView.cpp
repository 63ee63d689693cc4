#include "app/BV2OpenGLView.h"

#include "app/BarLabelPainter.h"
#include "app/KeyText.h"
#include "app/SceneSurface.h"
#include "audio/AudioStream.h"
#include "audio/Instruments.h"
#include "audio/TrackSynthesizer.h"
#include "graphics/BarLayout.h"
#include "graphics/Renderer.h"
#include "graphics/SceneSetup.h"
#include "graphics/TrackBar.h"
#include "graphics/TrackRenderer.h"
#include "graphics/XGfx.h"
#include "model/ProjectArchive.h"
#include "model/Track.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <iostream>

#include <stk/Stk.h>

namespace {

// Two piano-like rows on a US layout: the q row with the digits as black keys
// runs from F to C, the z row with the home row above it from C to E.
constexpr std::array<std::pair<char16_t, int>, 38> kKeyTable = {{
    {u'`', 39}, {u'q', 41}, {u'2', 42}, {u'w', 43}, {u'3', 44}, {u'e', 45}, {u'4', 46}, {u'r', 47},
    {u't', 48}, {u'6', 49}, {u'y', 50}, {u'7', 51}, {u'u', 52}, {u'i', 53}, {u'9', 54}, {u'o', 55},
    {u'0', 56}, {u'p', 57}, {u'-', 58}, {u'[', 59}, {u']', 60}, {u'z', 60}, {u's', 61}, {u'x', 62},
    {u'd', 63}, {u'c', 64}, {u'v', 65}, {u'g', 66}, {u'b', 67}, {u'h', 68}, {u'n', 69}, {u'j', 70},
    {u'm', 71}, {u',', 72}, {u'l', 73}, {u'.', 74}, {u';', 75}, {u'/', 76},
}};

constexpr char16_t kAddTrack = u'+';
constexpr unsigned int kNoteLead = 512;    // frames between the key and the strike
constexpr unsigned int kNoteLength = 1000; // frames of the drawn block

int noteNumber(char16_t character) {
    for (const auto& [key, note] : kKeyTable) {
        if (key == character) {
            return note;
        }
    }
    return -1;
}

} // namespace

BV2OpenGLView::BV2OpenGLView(QWidget* parent)
    : QWidget(parent), m_audioFactory([] { return new AudioStream; }) {
    setFocusPolicy(Qt::StrongFocus);
    m_surface = new SceneSurface(
        this, [this] { prepareOpenGL(); }, [this] { drawRect(); });
    m_surfaceContainer = QWidget::createWindowContainer(m_surface, this);
    // The view keeps the focus, so keys arrive as the toolkit's widget events.
    m_surfaceContainer->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surfaceContainer);
    connect(m_surface, &QOpenGLWindow::frameSwapped, this, &BV2OpenGLView::frameSwapped);
}

QString BV2OpenGLView::resourcePath() {
    return QDir(QCoreApplication::applicationDirPath() + "/../share/brindova").absolutePath();
}

void BV2OpenGLView::awakeFromNib() {
    m_size = {0.0, 0.0};
    // Qt's timers also fire while a modal dialog or a resize runs.
    timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, &BV2OpenGLView::animationTimer);
    timer->start();

    m_currentTrack = -1;
    m_rawwavePath = (resourcePath() + "/rawwaves/").toStdString();
    instruments::prepare(m_rawwavePath);
    m_renderer = new Renderer;
    m_synthesizer = new Synthesizer;
    m_tracks = new std::vector<Track*>;

    m_audio = m_audioFactory();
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

void BV2OpenGLView::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A widget shown over the scene needs a native window of its own, stacked
    // above the surface's; the surface would hide a plain one.
    if (event->type() == QEvent::ChildPolished) {
        auto* widget = qobject_cast<QWidget*>(event->child());
        if (widget != nullptr && widget != m_surfaceContainer) {
            widget->setAttribute(Qt::WA_NativeWindow);
            widget->raise();
        }
    }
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
    TrackSynthesizer::reportSampleFailure(std::cerr, m_rawwavePath);
    update();
}

void BV2OpenGLView::keyPressEvent(QKeyEvent* event) {
    keyDown(keytext::fromEvent(*event));
}

void BV2OpenGLView::keyDown(const QString& characters) {
    if (characters.isEmpty()) {
        return;
    }
    const char16_t character = characters.at(0).unicode();
    const int note = noteNumber(character);
    const int count = int(m_tracks->size());
    switch (character) {
    case kAddTrack:
        addTrack();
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
            Track* track = (*m_tracks)[std::size_t(m_currentTrack)];
            track->setInstrumentID((track->instrumentID() + 1) & 1);
        }
        break;
    case keytext::kForwardDelete:
    case keytext::kDeleteCharacter:
        deleteCurrentTrack();
        break;
    default:
        break;
    }
    if (note >= 0 && !m_tracks->empty()) {
        insertNote(note);
    }
    update();
}

void BV2OpenGLView::insertNote(int noteNumber) {
    const double frequency = 8.1757989156 * std::pow(2.0, double(float(noteNumber)) / 12.0);
    Track* track = (*m_tracks)[std::size_t(m_currentTrack)];
    const unsigned int playhead = track->nextSample();
    track->addNote(playhead + kNoteLead, playhead + kNoteLead + kNoteLength, frequency, 1.0);
}

void BV2OpenGLView::deleteCurrentTrack() {
    const int count = int(m_tracks->size());
    if (m_currentTrack < 0 || m_currentTrack >= count) {
        return;
    }
    const int current = m_currentTrack;
    Track* track = (*m_tracks)[std::size_t(current)];
    makeCurrent(); // the bar frees its texture in the scene's context

    // The bar goes, and the older bars below it move up into the gap.
    for (unsigned int i = 0; i < m_renderer->numChildren(); ++i) {
        auto* bar = dynamic_cast<TrackRenderer*>(m_renderer->childAt(i));
        if (bar != nullptr && bar->track() == track) {
            m_renderer->removeChild(bar); // the layout below closes the gap
            break;
        }
    }
    // The sound node goes under the root's lock before the track it points to.
    for (unsigned int i = 0; i < m_synthesizer->numChildren(); ++i) {
        auto* node = dynamic_cast<TrackSynthesizer*>(m_synthesizer->childAt(i));
        if (node != nullptr && node->track() == track) {
            m_synthesizer->removeChild(node);
            break;
        }
    }
    delete track;
    (*m_tracks)[std::size_t(current)] = nullptr;
    m_tracks->erase(m_tracks->begin() + current);

    if (current == 0 && !m_tracks->empty()) {
        setCurrentTrack(0);
    } else {
        setCurrentTrack(current - 1);
    }
}

void BV2OpenGLView::addTrack(Track* track) {
    if (track == nullptr) {
        track = new Track(unsigned(4.0 * stk::Stk::sampleRate()), 0);
    }
    m_tracks->push_back(track);
    // Every loop runs in step with the first.
    track->setNextSample(m_tracks->front()->nextSample());
    setCurrentTrack(int(m_tracks->size()) - 1);

    const BarLayout layout(unsigned(m_tracks->size()), float(m_size.height), m_currentTrack,
                           m_scroll);
    // The new bar slides in from above; the layout moves the others down.
    m_renderer->addChild(TrackBar::make(track, float(m_size.width), layout.height()));
    layOutBars();

    // Last: from the next audio frame on the track plays.
    m_synthesizer->addChild(new TrackSynthesizer(track));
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
    std::vector<Track*>* loaded = readProjectArchive(archive->toStdString(), &why);
    if (loaded == nullptr) {
        emit projectRefused(QString::fromStdString(why));
        return;
    }
    // Only now, with the whole text read, is the playing project touched.
    makeCurrent(); // the bars free their textures in the scene's context
    m_synthesizer->removeAllChildren();
    m_renderer->removeAllChildren();
    for (Track*& track : *m_tracks) {
        delete track;
        track = nullptr;
    }
    m_tracks->clear();
    m_currentTrack = -1;
    for (Track* track : *loaded) {
        addTrack(track);
    }
    delete loaded; // its tracks now belong to the view
}
