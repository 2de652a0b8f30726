// The environment block over POSIX.
#include "runtime/platform/os.h"

#include <unistd.h>

extern char** environ;

namespace platform {

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = environ; e && *e; e++) {
        std::string entry = *e;
        size_t eq = entry.find('=', 1);
        if (eq == std::string::npos) out.emplace_back(entry, "");
        else out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

}  // namespace platform
