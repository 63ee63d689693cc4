/*
 * Starts the program as a child process with an environment made for it and its standard error
 * sent to a file. The constructor spawns it, signal() reaches it while it is held, and finish()
 * waits for its end and lets go of the id. An m_pid of -1 means there is no child, which the
 * destructor and signal() check.
 */
#include "tests/e2e/SpawnedProgram.h"

#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace e2e {

namespace {

// The pointers lead into the given strings, which have to outlive the list. The closing null is
// how posix_spawn finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) {
        list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& arguments, const std::string& errors,
                               Display display, const std::string& home)
    : m_errors(errors) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const bool noDisplay =
            display == Display::None &&
            (startsWith(variable, "DISPLAY=") || startsWith(variable, "WAYLAND_DISPLAY=") ||
             startsWith(variable, "PULSE_SERVER="));
        const bool drop = noDisplay || (!home.empty() && startsWith(variable, "HOME="));
        if (!drop) {
            environment.push_back(variable);
        }
    }
    if (!home.empty()) {
        // The inherited entry was dropped above, so the child sees just one HOME.
        environment.push_back("HOME=" + home);
    }
    if (display == Display::None) {
        environment.emplace_back("PULSE_SERVER=unix:/nonexistent/brindova");
        environment.emplace_back("JACK_NO_START_SERVER=1");
    }
    std::vector<std::string> all{BRINDOVA_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawn(&m_pid, all[0].c_str(), &actions, nullptr, pointers(all).data(),
                    pointers(environment).data()) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedProgram::~SpawnedProgram() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        finish();
    }
}

void SpawnedProgram::signal(int number) const {
    // Needed because kill() with -1 would signal every process the user may signal.
    if (m_pid > 0) {
        ::kill(m_pid, number);
    }
}

int SpawnedProgram::finish() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // Once waited for, the id may be given to another process, so it must not be used again.
    m_pid = -1;
    return status;
}

QStringList SpawnedProgram::errorLines() const {
    std::ifstream in(m_errors);
    QStringList lines;
    for (std::string line; std::getline(in, line);) {
        lines << QString::fromStdString(line);
    }
    return lines;
}

} // namespace e2e
