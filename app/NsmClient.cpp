/*
 * Carries OSC messages between the program and the session manager. The notifier calls
 * readSocket() when the socket has something to read; liblo then hands each message to received(),
 * which queues it in m_pending, and handle() turns the queue into signals or error answers once
 * the socket is drained. Outgoing messages are sent from the server's own socket, so the manager's
 * answers come back to it.
 */
#include "app/NsmClient.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kApiMajor = 1;
constexpr int kApiMinor = 2;
constexpr char kAnnounce[] = "/nsm/server/announce";
constexpr char kClientPrefix[] = "/nsm/client/";

// liblo reports a failed receive here: a malformed datagram is dropped.
void loError(int number, const char* message, const char* where) {
    std::fprintf(stderr, "brindova: session message dropped (%d): %s %s\n", number,
                 message != nullptr ? message : "", where != nullptr ? where : "");
}

// liblo packs arguments at 4-byte steps, under lo_arg's own alignment.
int32_t int32At(const lo_arg* argument) {
    // Copied into a real int32_t, since a direct read through the pointer could be misaligned.
    int32_t value = 0;
    std::memcpy(&value, argument, sizeof value);
    return value;
}

} // namespace

// Each failure sets *why, which must not be null, and returns null; on success *why is left as it
// was.
std::unique_ptr<NsmClient> NsmClient::connectTo(const QByteArray& url, QString* why) {
    if (lo_url_get_protocol_id(url.constData()) != LO_UDP) {
        *why = QObject::tr("the session manager's address %1 is not an OSC address over UDP")
                   .arg(QString::fromUtf8(url));
        return nullptr;
    }
    lo_address manager = lo_address_new_from_url(url.constData());
    if (manager == nullptr) {
        *why = QObject::tr("the session manager's address %1 cannot be read")
                   .arg(QString::fromUtf8(url));
        return nullptr;
    }
    // A null port lets the system pick a free one.
    lo_server server = lo_server_new_with_proto(nullptr, LO_UDP, loError);
    if (server == nullptr) {
        // No client owns the address yet, so it is freed here; once the client is made, its
        // destructor frees both.
        lo_address_free(manager);
        *why = QObject::tr("no port could be opened to talk to the session manager");
        return nullptr;
    }
    return std::unique_ptr<NsmClient>(new NsmClient(server, manager));
}

NsmClient::NsmClient(lo_server server, lo_address manager) : m_server(server), m_manager(manager) {
    // Null for path and types matches every message, so handle() also sees requests it does not
    // know.
    lo_server_add_method(m_server, nullptr, nullptr, &NsmClient::received, this);
    m_notifier =
        std::make_unique<QSocketNotifier>(lo_server_get_socket_fd(m_server), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readSocket(); });
}

NsmClient::~NsmClient() {
    // The notifier goes before the server, whose socket it watches.
    m_notifier.reset();
    lo_server_free(m_server);
    lo_address_free(m_manager);
}

void NsmClient::announce(const QString& name, const QString& capabilities,
                         const QString& executable, int pid) {
    // The format must match the arguments one for one: three strings, then three 32-bit integers.
    // The UTF-8 temporaries live until the call returns.
    lo_send_from(m_manager, m_server, LO_TT_IMMEDIATE, kAnnounce, "sssiii",
                 name.toUtf8().constData(), capabilities.toUtf8().constData(),
                 executable.toUtf8().constData(), kApiMajor, kApiMinor, pid);
}

void NsmClient::reply(const char* request, const QString& message) {
    lo_send_from(m_manager, m_server, LO_TT_IMMEDIATE, "/reply", "ss", request,
                 message.toUtf8().constData());
}

void NsmClient::fail(const char* request, Error code, const QString& message) {
    lo_send_from(m_manager, m_server, LO_TT_IMMEDIATE, "/error", "sis", request, int(code),
                 message.toUtf8().constData());
}

void NsmClient::setDirty(bool dirty) {
    // m_dirty starts false, so a first setDirty(false) sends nothing.
    if (dirty == m_dirty) {
        return;
    }
    m_dirty = dirty;
    lo_send_from(m_manager, m_server, LO_TT_IMMEDIATE,
                 dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean", "");
}

// Called from inside lo_server_recv_noblock: only noted here.
int NsmClient::received(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                        void* self) {
    Request request{QString::fromUtf8(path), {}};
    for (int i = 0; i < argc; ++i) {
        switch (types[i]) {
        case LO_STRING:
            request.text << QString::fromUtf8(reinterpret_cast<const char*>(argv[i]));
            break;
        case LO_INT32:
            request.text << QString::number(int32At(argv[i]));
            break;
        default:
            // An empty text keeps the place of an argument of another type, so later indexes still
            // hold: types "sfs" give three texts, the middle one empty.
            request.text << QString();
            break;
        }
    }
    static_cast<NsmClient*>(self)->m_pending.push_back(std::move(request));
    // Zero tells liblo that the message is handled.
    return 0;
}

void NsmClient::readSocket() {
    // Reads without waiting until nothing is left, so one activation can queue several messages.
    while (lo_server_recv_noblock(m_server, 0) > 0) {
    }
    std::vector<Request> pending;
    // The queue is emptied before any handler runs: if one leads back into readSocket(), new
    // requests go into m_pending and not into the vector being walked.
    pending.swap(m_pending);
    for (const Request& request : pending) {
        handle(request);
    }
}

void NsmClient::handle(const Request& request) {
    const QStringList& text = request.text;
    if (request.path == QLatin1String("/reply")) {
        // The first text names the request being answered. Replies to anything but the
        // announcement, or with fewer than three texts, are dropped.
        if (text.size() >= 3 && text[0] == QLatin1String(kAnnounce)) {
            emit announced(text[2]);
        }
    } else if (request.path == QLatin1String("/error")) {
        if (text.size() >= 3 && text[0] == QLatin1String(kAnnounce)) {
            emit refused(text[2]);
        }
    } else if (request.path == QLatin1String(kOpen)) {
        if (text.size() != 3) {
            fail(kOpen, General, tr("open takes a path, a display name and a client id"));
            return;
        }
        emit openAsked(text[0], text[1], text[2]);
    } else if (request.path == QLatin1String(kSave)) {
        emit saveAsked();
    } else if (request.path == QLatin1String("/nsm/client/session_is_loaded")) {
        // A notice, answered by nothing.
    } else if (request.path.startsWith(QLatin1String(kClientPrefix))) {
        // The known requests share this prefix, so they have to be tested first or they would be
        // refused here. A path outside the prefix gets no answer.
        const QByteArray path = request.path.toUtf8();
        fail(path.constData(), General, tr("Brindova does not do %1").arg(request.path));
    }
}
