/*
 * Plays the manager's side of an OSC session through liblo. The constructor opens a UDP server
 * with one catch-all handler, which turns each arriving message into strings at the back of
 * m_messages. That handler runs only while waitFor is polling the socket, and waitFor takes
 * messages out again by path. The client's address is learned from /nsm/server/announce, so send
 * and sendError return false until waitFor has let an announce in.
 */
#include "tests/e2e/OscSessionManager.h"

#include <QElapsedTimer>

#include <cstdint>
#include <cstring>

namespace e2e {

namespace {

// liblo packs arguments at 4-byte steps, under lo_arg's own alignment.
int32_t int32At(const lo_arg* argument) {
    int32_t value = 0;
    std::memcpy(&value, argument, sizeof value);
    return value;
}

} // namespace

OscSessionManager::OscSessionManager() {
    // A null port lets liblo pick a free one, so a client has to be given url().
    m_server = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    if (m_server != nullptr) {
        // Null path and null types match every message.
        lo_server_add_method(m_server, nullptr, nullptr, &OscSessionManager::received, this);
    }
}

OscSessionManager::~OscSessionManager() {
    if (m_client != nullptr) {
        lo_address_free(m_client);
    }
    if (m_server != nullptr) {
        lo_server_free(m_server);
    }
}

QString OscSessionManager::url() const {
    if (m_server == nullptr) {
        return QString();
    }
    // liblo allocates this string for the caller, so it is copied into the QString before being
    // freed.
    char* url = lo_server_get_url(m_server);
    const QString text = QString::fromUtf8(url);
    free(url);
    return text;
}

int OscSessionManager::received(const char* path, const char* types, lo_arg** argv, int argc,
                                lo_message message, void* self) {
    auto* manager = static_cast<OscSessionManager*>(self);
    Message kept{path, {}};
    for (int i = 0; i < argc; ++i) {
        if (types[i] == LO_STRING) {
            kept.text.emplace_back(reinterpret_cast<const char*>(argv[i]));
        } else if (types[i] == LO_INT32) {
            kept.text.push_back(std::to_string(int32At(argv[i])));
        } else {
            // A placeholder keeps later arguments at their own index: a float becomes "?f".
            kept.text.push_back(std::string("?") + types[i]);
        }
    }
    if (kept.path == "/nsm/server/announce") {
        // Replies and requests go back to where the announce came from.
        const lo_address source = lo_message_get_source(message);
        // A repeated announce replaces the address, so the old one is freed first.
        if (manager->m_client != nullptr) {
            lo_address_free(manager->m_client);
        }
        manager->m_client =
            lo_address_new(lo_address_get_hostname(source), lo_address_get_port(source));
    }
    manager->m_messages.push_back(std::move(kept));
    return 0;
}

std::optional<OscSessionManager::Message> OscSessionManager::waitFor(const std::string& path,
                                                                     int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The queue is searched before the clock is read, so a message already kept is found even
        // with a timeout of 0.
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
            if (it->path == path) {
                Message found = std::move(*it);
                m_messages.erase(it);
                return found;
            }
        }
        if (m_server == nullptr || clock.elapsed() >= timeoutMs) {
            return std::nullopt;
        }
        // Each wait lasts at most 100 ms, so the time limit can be overrun by about that much.
        lo_server_recv_noblock(m_server, 100);
    }
}

bool OscSessionManager::send(const std::string& path, const std::vector<std::string>& text) {
    if (m_client == nullptr) {
        return false;
    }
    lo_message message = lo_message_new();
    for (const std::string& s : text) {
        lo_message_add_string(message, s.c_str());
    }
    // Sending from m_server makes its port the source, so the client's replies arrive here.
    const int sent = lo_send_message_from(m_client, m_server, path.c_str(), message);
    lo_message_free(message);
    return sent >= 0;
}

bool OscSessionManager::sendError(const std::string& request, int code,
                                  const std::string& message) {
    if (m_client == nullptr) {
        return false;
    }
    return lo_send_from(m_client, m_server, LO_TT_IMMEDIATE, "/error", "sis", request.c_str(), code,
                        message.c_str()) >= 0;
}

} // namespace e2e
