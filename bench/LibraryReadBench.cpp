// What reading a library file costs at the reader's bounds: thread CPU time
// (the least of several runs) and peak memory over the bytes, for the
// largest files of each shape the reader takes, the hostile ones it
// refuses, and the same hostile bytes given to libplist alone. Each case
// runs in a child process of its own, so that its peak memory is its own.
//
//   build/bench/library_read_bench             the table of shapes
//   build/bench/library_read_bench DIR...      every file under DIR once; the slowest

#include "library/SharedLibrary.h"
#include "tests/library/LibraryTexts.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// CPU time of the calling thread alone, so waiting and other processes' load do not count. Only
// the difference of two calls means anything.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Resident memory now and at its peak since the last reset, in kilobytes.
long statusKilobytes(const char* field) {
    // The field must carry its colon, as in "VmRSS:". It is matched at the start of a line and cut
    // off, and stol then skips the blanks and stops before the unit. With no such line the answer
    // is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return 0;
}

// Writing 5 to clear_refs sets the kernel's peak (VmHWM) back to the present resident size. The
// temporary stream closes at the end of the statement, so the reset is done on return.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

using librarytexts::repeated;

// The body goes in as it stands, so callers escape their own text. The wrapping adds 84 bytes,
// which cases near the cap must leave room for.
std::string list(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" + body +
           "</array></plist>\n";
}

// Builds whole groups of four characters for three bytes each, rounding down, so no padding is
// needed. A line break follows every 17th group: 14700 bytes give 4900 groups, 19600 characters
// and 288 breaks.
std::string base64(std::size_t bytes) {
    std::string text;
    text.reserve(bytes / 3 * 4 + bytes / 36 + 4);
    for (std::size_t i = 0; i < bytes / 3; ++i) {
        text += "QUJD";
        if (i % 17 == 16) {
            text += '\n';
        }
    }
    return text;
}

// Entries as Share writes them, each with a 70 x 70 picture's worth of TIFF.
std::string sharedEntries(std::size_t bytes) {
    const std::string entry = "<dict><key>project</key><string>22 serialization::archive 18 0 "
                              "0 0 2 0 0 0 0 1 0 0 0 0 176400 0 0 0 1 0 1 0 0 512 1512 2.75e+02 "
                              "1.0e+00</string><key>info</key><string>Song\nBy Ann</string>"
                              "<key>image</key><data>" +
                              base64(14700) + "</data></dict>";
    // The count rounds down, so the entries together never exceed the size asked for; the wrapping
    // comes on top.
    return list(repeated(entry, bytes / entry.size()));
}

struct Case {
    const char* name;
    // A function and not the text itself, so that each text is built only in the child that
    // measures it.
    std::function<std::string()> bytes;
    bool libplistAlone; // the bytes straight to plist_from_memory, no checks
};

const std::size_t kCap = SharedLibrary::kMaxBytes;

const std::vector<Case> kCases = {
    {"entries as shared, up to the size cap", [] { return sharedEntries(kCap - 1024); }, false},
    {"one data value up to the size cap",
     [] { return list("<data>" + base64((kCap - (1 << 20)) / 4 * 3) + "</data>"); }, false},
    {"one string up to the size cap",
     [] { return list("<string>" + std::string(kCap - 200, 'x') + "</string>"); }, false},
    {"2^21 <true/> (14 MB), refused",
     [] { return list(repeated("<true/>", (std::size_t{1} << 21) - 2)); }, false},
    {"nodes at the budget of the size cap: 1.3 million in 64 MB",
     [] {
         // Each string is 32 bytes with its tags, so these nodes fill 41.6 million bytes. One long
         // string then takes up the rest, less 200 bytes for the wrapping and its own tags. The
         // nodes must stay below the cap less 200, or the unsigned subtraction wraps round.
         const std::string nodes =
             repeated("<string>" + std::string(15, 'a') + "</string>", 1300000);
         return list(nodes + "<string>" + std::string(kCap - nodes.size() - 200, 'b') +
                     "</string>");
     },
     false},
    {"references at the size cap: one string of 16 million &lt; (64 MB)",
     [] { return list("<string>" + repeated("&lt;", (kCap - 200) / 4) + "</string>"); }, false},
    {"the window's largest title and name: 2 x 32767 &amp; (320 KB)",
     [] {
         return list("<dict><key>info</key><string>" + repeated("&amp;", 32767) + "\nBy " +
                     repeated("&amp;", 32767) + "</string></dict>");
     },
     false},
    {"  the same, libplist alone",
     [] {
         // Must stay the same text as the case above, or the two rows cannot be compared.
         return list("<dict><key>info</key><string>" + repeated("&amp;", 32767) + "\nBy " +
                     repeated("&amp;", 32767) + "</string></dict>");
     },
     true},
    {"tiny nodes at the budget: 290,000 <true/> (2 MB)",
     [] { return list(repeated("<true/>", 290000)); }, false},
    {"10^5 escaped tags in one string (1.3 MB)",
     [] { return list("<string>" + repeated("&lt;array&gt;", 100000) + "</string>"); }, false},
    {"  the same, libplist alone",
     [] { return list("<string>" + repeated("&lt;array&gt;", 100000) + "</string>"); }, true},
    {"28 million <true/> (200 MB), refused", [] { return list(repeated("<true/>", 28000000)); },
     false},
    {"  2^22 <true/> (29 MB), libplist alone",
     [] { return list(repeated("<true/>", std::size_t{1} << 22)); }, true},
};

// Crosses a pipe as raw bytes, so it may hold plain values only, no strings or pointers.
struct Figures {
    double seconds;
    long peakOverBytesKb;
    bool taken;
};

// The bytes are in memory before the baseline is taken, so the peak counts only what reading adds.
// Time is the least of the repetitions, the peak covers them all, and `taken` is the last one's
// answer.
Figures measure(const std::string& bytes, bool libplistAlone, int repetitions) {
    Figures figures{1e9, 0, false};
    resetPeak();
    const long before = statusKilobytes("VmRSS:");
    for (int i = 0; i < repetitions; ++i) {
        const double start = threadSeconds();
        if (libplistAlone) {
            // Stays null when the parse fails, which is how a refusal is told. Freeing the tree
            // falls within the timed span.
            plist_t root = nullptr;
            plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
            figures.taken = root != nullptr;
            plist_free(root);
        } else {
            figures.taken = SharedLibrary::fromBytes(bytes.data(), bytes.size()) != nullptr;
        }
        figures.seconds = std::min(figures.seconds, threadSeconds() - start);
    }
    figures.peakOverBytesKb = statusKilobytes("VmHWM:") - before;
    return figures;
}

// Runs `work` in a child, which writes its figures back through a pipe.
template <typename Work> bool inChild(Work work, Figures* figures) {
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Figures mine = work();
        const ssize_t written = write(fds[1], &mine, sizeof mine);
        // _exit leaves out the parent's exit handlers and its unflushed output, which would
        // otherwise be printed twice.
        _exit(written == sizeof mine ? 0 : 1);
    }
    // Must come before the read: while the parent holds a write end, a child that dies without
    // writing would leave the read waiting instead of at end of file.
    close(fds[1]);
    const bool got = read(fds[0], figures, sizeof *figures) == sizeof *figures;
    close(fds[0]);
    int status = 0;
    // Reaps the child. Its exit status is not consulted; a complete set of figures is what counts
    // as success.
    waitpid(child, &status, 0);
    return got;
}

int table() {
    std::printf("%-66s %9s %10s %12s %6s\n", "case", "MB", "CPU s", "peak-file MB", "taken");
    for (const Case& c : kCases) {
        Figures figures{};
        std::size_t size = 0;
        // The text lives only in the child, so its size comes back by a pipe of its own, few
        // enough bytes to wait there until the child has ended.
        int sizePipe[2];
        if (pipe(sizePipe) != 0) {
            return 1;
        }
        const bool ok = inChild(
            [&] {
                // Built before measure starts, which keeps the cost of generating it out of the
                // time.
                const std::string bytes = c.bytes();
                const std::size_t n = bytes.size();
                (void)!write(sizePipe[1], &n, sizeof n);
                return measure(bytes, c.libplistAlone, c.libplistAlone ? 1 : 3);
            },
            &figures);
        (void)!read(sizePipe[0], &size, sizeof size);
        close(sizePipe[0]);
        close(sizePipe[1]);
        if (!ok) {
            std::printf("%-66s (failed)\n", c.name);
            continue;
        }
        // Peak memory beyond the bytes themselves (generated before).
        std::printf("%-66s %9.1f %10.3f %12.1f %6s\n", c.name, double(size) / (1 << 20),
                    figures.seconds, double(figures.peakOverBytesKb) / 1024,
                    figures.taken ? "yes" : "no");
    }
    return 0;
}

// Measures in this process, one run per file, and uses only the time. Refused files count as well.
int corpus(int argc, char** argv) {
    double slowest = 0;
    std::string slowestName;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            const Figures figures = measure(bytes, false, 1);
            ++count;
            // The first file always enters, even at zero seconds, and of equals the last one
            // stays.
            if (figures.seconds >= slowest) {
                slowest = figures.seconds;
                slowestName = entry.path().string();
            }
        }
    }
    std::printf("%d files read; the slowest took %.4f s of CPU: %s\n", count, slowest,
                slowestName.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return argc > 1 ? corpus(argc, argv) : table();
}
