#pragma once

// A session manager of the test's own, as far as a client sees one: an OSC
// server over UDP that takes a client's announce and sends it the requests a
// New Session Manager server sends, keeping every message that comes back.
// Polled from the test's thread; liblo runs no thread of its own here.

#include <QString>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <lo/lo.h>

namespace e2e {

class OscSessionManager {
public:
    struct Message {
        std::string path;
        std::vector<std::string> text; // integers written out
    };

    OscSessionManager();
    ~OscSessionManager();
    OscSessionManager(const OscSessionManager&) = delete;
    OscSessionManager& operator=(const OscSessionManager&) = delete;

    // What NSM_URL holds: osc.udp://host:port/
    QString url() const;
    // The first message to `path` that came or comes within the time; the
    // others wait for their own turn.
    std::optional<Message> waitFor(const std::string& path, int timeoutMs = 10000);
    // To the client that announced itself: a message of string arguments.
    bool send(const std::string& path, const std::vector<std::string>& text);
    // An /error answer to `request`.
    bool sendError(const std::string& request, int code, const std::string& message);

private:
    static int received(const char* path, const char* types, lo_arg** argv, int argc,
                        lo_message message, void* self);

    lo_server m_server = nullptr;
    lo_address m_client = nullptr;
    std::deque<Message> m_messages;
};

} // namespace e2e
