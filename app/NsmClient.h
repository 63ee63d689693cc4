#pragma once

// The program's side of a New Session Manager session: the OSC messages of
// its API 1.2 over UDP, through a liblo server that has no thread of its
// own. Its socket is watched on the main thread, which reads what came and
// hands each request on as a signal once the reading is done, so a handler
// that runs an event loop of its own never reads the socket again from
// inside it. Every request is answered with reply() or fail().

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include <lo/lo.h>

class QSocketNotifier;

class NsmClient : public QObject {
    Q_OBJECT

public:
    // The API's error codes.
    enum Error {
        General = -1,
        IncompatibleApi = -2,
        NoSuchFile = -5,
        NoSessionOpen = -6,
        NotNow = -8,
        BadProject = -9,
    };
    static constexpr char kOpen[] = "/nsm/client/open";
    static constexpr char kSave[] = "/nsm/client/save";

    // The client of the server `url` (NSM_URL); null and *why when the
    // address cannot be used.
    static std::unique_ptr<NsmClient> connectTo(const QByteArray& url, QString* why);
    ~NsmClient() override;
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    // Introduces the program; the server answers with announced() or
    // refused(), and later asks to open.
    void announce(const QString& name, const QString& capabilities, const QString& executable,
                  int pid);
    void reply(const char* request, const QString& message);
    void fail(const char* request, Error code, const QString& message);
    // Says whether the project differs from what was last saved; only a
    // change is sent.
    void setDirty(bool dirty);

signals:
    void announced(const QString& managerName);
    void refused(const QString& message);
    // `path`: where the project's own files go, a name to add an extension to.
    void openAsked(const QString& path, const QString& displayName, const QString& clientId);
    void saveAsked();

private:
    struct Request {
        QString path;
        QStringList text;
    };
    NsmClient(lo_server server, lo_address manager);
    static int received(const char* path, const char* types, lo_arg** argv, int argc,
                        lo_message message, void* self);
    void readSocket();
    void handle(const Request& request);

    lo_server m_server;
    lo_address m_manager;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Request> m_pending;
    bool m_dirty = false;
};
