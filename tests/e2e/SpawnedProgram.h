#pragma once

// The real program started with its arguments as bytes, as a shell passes
// them: QProcess would re-encode them as UTF-8, which changes a name that is
// not. Its error output goes into a file.

#include <QStringList>

#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e {

class SpawnedProgram {
public:
    enum class Display { None, Inherited };
    // Display::None: no display and no sound server to be had, as for an
    // export; Inherited: the test's own, for the window. `home`: its HOME,
    // when not empty.
    SpawnedProgram(const std::vector<std::string>& arguments, const std::string& errors,
                   Display display = Display::None, const std::string& home = std::string());
    ~SpawnedProgram(); // kills it if it still runs
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    void signal(int number) const;
    // Waits for it to end; its wait status.
    int finish();
    QStringList errorLines() const;

private:
    pid_t m_pid = -1;
    std::string m_errors;
};

} // namespace e2e
