#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A JACK dummy server of the test's own, which it kills and starts again as
// a crashed or restarted server would go and come.
class JackServer {
public:
    explicit JackServer(QString name) : m_name(std::move(name)) {}
    // A killed server stays in JACK's shared registry, which holds only a few;
    // one started again under its name and stopped takes its entry away.
    ~JackServer() {
        if (m_server.state() == QProcess::NotRunning && !start()) {
            return;
        }
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            kill();
        }
    }

    bool start() {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start("jackd", {"-r", "-n", m_name, "-d", "dummy", "-r", "44100", "-p", "512",
                                 "-P", "2", "-C", "2"});
        if (!m_server.waitForStarted(5000)) {
            return false;
        }
        // JACK 1 and JACK 2 keep their socket in different places.
        const QString sockets[] = {QString("/dev/shm/jack-%1/%2/jack_0").arg(getuid()).arg(m_name),
                                   QString("/dev/shm/jack_%1_%2_0").arg(m_name).arg(getuid())};
        for (int i = 0; i < 100; ++i) {
            if (QFile::exists(sockets[0]) || QFile::exists(sockets[1])) {
                QThread::msleep(200);
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }
    // At once, as a crash would end it.
    void kill() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

private:
    QString m_name;
    QProcess m_server;
};

// A keyboard on the test's own JACK client. After its server died the client
// is left as it is: closing a client of a dead server is what is tested here.
jack_client_t* openKeyboard() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("brindova-test-keyboard", JackNoStartServer, &status);
    if (client == nullptr) {
        return nullptr;
    }
    jack_port_register(client, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_activate(client);
    return client;
}

bool connectedToProgram(jack_client_t* keyboard) {
    jack_port_t* keys = jack_port_by_name(keyboard, "brindova-test-keyboard:keys");
    const char** to = jack_port_get_connections(keys);
    const bool connected = to != nullptr && to[0] != nullptr;
    jack_free(static_cast<void*>(to));
    return connected;
}

struct ServerLoss {
    const char* name;
    bool serverComesBack;
};

class LosingTheJackServer : public ::testing::TestWithParam<ServerLoss> {};

// The program plays through JACK and listens to a JACK MIDI keyboard; the
// server dies under it. Whether it comes back or not, quitting ends the
// program cleanly.
TEST_P(LosingTheJackServer, TheProgramStillQuitsCleanly) {
    const QString name = QString("brindova-loss-%1").arg(getpid());
    qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
    qputenv("JACK_NO_START_SERVER", "1");
    JackServer server(name);
    ASSERT_TRUE(server.start());
    jack_client_t* keyboard = openKeyboard();
    ASSERT_NE(keyboard, nullptr);

    e2e::ProgramRun program(QString(), {"--audio", "jack"});
    ASSERT_TRUE(program.waitForWindow()) << program.process().readAllStandardError().toStdString();
    for (int i = 0; i < 60 && !connectedToProgram(keyboard); ++i) {
        QThread::msleep(100);
    }
    ASSERT_TRUE(connectedToProgram(keyboard)) << "the program did not connect the keyboard";
    program.key({"n"});
    QThread::msleep(500);

    server.kill();
    QThread::msleep(1500);
    ASSERT_EQ(program.process().state(), QProcess::Running);
    if (GetParam().serverComesBack) {
        ASSERT_TRUE(server.start());
        QString err;
        for (int i = 0; i < 100 && !err.contains("Sound output is back"); ++i) {
            program.process().waitForReadyRead(50);
            err += QString::fromLocal8Bit(program.process().readAllStandardError());
        }
        EXPECT_TRUE(err.contains("Sound output is back")) << err.toStdString();
    }
    EXPECT_EQ(program.quit(), 0) << program.process().readAllStandardError().toStdString();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
}

INSTANTIATE_TEST_SUITE_P(, LosingTheJackServer,
                         ::testing::Values(ServerLoss{"ServerRestarted", true},
                                           ServerLoss{"ServerStaysAway", false}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
