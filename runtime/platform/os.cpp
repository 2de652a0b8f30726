// The command line, the environment block and the system's description over POSIX.
#include "runtime/platform/os.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "runtime/platform/file-system.h"
#include "runtime/platform/platform.h"

extern char** environ;

namespace platform {

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = environ; e && *e; e++) {
        std::string entry = *e;
        // The search starts at 1, so "=A=b" gives the name "=A" and the value "b".
        size_t eq = entry.find('=', 1);
        if (eq == std::string::npos) out.emplace_back(entry, "");
        else out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

std::string command_line() {
    std::string out;
    for (int i = 0; i < argc && argv[i]; i++) {
        std::string a = argv[i];
        if (i) out += ' ';
        // An argument that needs no quotes is copied as it is, backslashes included: a\b stays
        // a\b, while "a \b" with its space becomes "a \\b". An empty argument comes out as a bare
        // pair of quotes, so it still counts as one.
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
            out += a;
            continue;
        }
        out += '"';
        for (char c : a) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

namespace {

// A value of os-release: unquoted, or in single or double quotes (double quotes take
// backslash escapes).
std::string os_release_value(const std::string& v) {
    if (v.size() < 2 || (v[0] != '"' && v[0] != '\'')) return v;
    char q = v[0];
    std::string out;
    // Ends at the matching quote and ignores what follows it; without a closing quote the rest of
    // the line is taken.
    for (size_t i = 1; i < v.size() && v[i] != q; i++) {
        // Steps over the backslash so that the next character is copied literally, even a double
        // quote, which would otherwise end the value.
        if (q == '"' && v[i] == '\\' && i + 1 < v.size()) i++;
        out += v[i];
    }
    return out;
}

}  // namespace

std::string os_release_name(const std::string& os_release) {
    std::istringstream in(os_release);
    std::string line, pretty, name;
    while (std::getline(in, line)) {
        // rfind from position 0 is a prefix test, so the NAME= branch cannot match a PRETTY_NAME=
        // line. When a key is repeated, its last line counts.
        if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = os_release_value(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0) name = os_release_value(line.substr(5));
    }
    if (!pretty.empty()) return pretty;
    if (!name.empty()) return name;
    return "Linux";
}

std::string arch_name(const std::string& m) {
    if (m == "x86_64" || m == "amd64") return "x86-64";
    if (m == "aarch64" || m == "arm64") return "ARM64";
    if (m == "ia64") return "IA-64";
    // Matches i386 to i686.
    if (m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.substr(2) == "86") return "x86-32";
    // Must come after the arm64 test, which this prefix would also match; armv7l ends up here.
    if (m.rfind("arm", 0) == 0) return "ARM";
    return "Unknown";
}

void parse_kernel_release(const char* s, int32_t version[3]) {
    // "6.1.0-18-amd64": up to three dot-separated numbers; a missing one is 0.
    for (int i = 0; i < 3; i++) version[i] = 0;
    // For "6.1.0-18-amd64" this stores 6, 1 and 0 and stops at the "-". Text that does not start
    // with a digit leaves all three at 0.
    for (int i = 0; i < 3 && std::isdigit(static_cast<unsigned char>(*s)); i++) {
        int64_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(*s))) {
            // Stops growing once n reaches 255 but still consumes the digits, so a long number
            // cannot overflow and the next part is found: 300 is stored as 255.
            if (n < 255) n = n * 10 + (*s - '0');
            s++;
        }
        version[i] = static_cast<int32_t>(n > 255 ? 255 : n);  // a tuple holds bytes
        if (*s != '.') break;
        s++;
    }
}

int32_t parse_kernel_build(const char* s) {
    // "#1 SMP PREEMPT_DYNAMIC ...": the number after "#", else 0.
    if (*s != '#') return 0;
    // 64 bits leave room for the one multiplication that may pass 0x7FFFFFFF before growth stops;
    // the return then clamps it.
    int64_t n = 0;
    for (s++; std::isdigit(static_cast<unsigned char>(*s)); s++)
        if (n < 0x7FFFFFFF) n = n * 10 + (*s - '0');
    return static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
}

os_description_t os_description() {
    os_description_t d;
    std::string text;
    // The first path that opens is the only one read, even if it turns out empty.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        int fd = files::open_file(path, files::mode_read);
        if (fd < 0) continue;
        char buf[4096];
        // Ends at the end of the file, on any negative result, or once about 1 MB is held, so an
        // oversized file is not read whole. With no text at all the name falls back to "Linux".
        for (int64_t n; (n = files::read_data(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20);)
            text.append(buf, static_cast<size_t>(n));
        files::close_file(fd);
        break;
    }
    d.name = os_release_name(text);
    struct utsname u;
    if (uname(&u) == 0) {
        d.arch = arch_name(u.machine);
        parse_kernel_release(u.release, d.version);
        d.build = parse_kernel_build(u.version);
    } else {
        // The version and build keep their zeros from the struct's defaults.
        d.arch = "Unknown";
    }
    return d;
}

}  // namespace platform
