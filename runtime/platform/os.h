// The process's surroundings: the command line, the environment block and the operating
// system's description.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Every environment variable as (name, value), in the order the process holds them. The name
// ends at the first "=" that is not the entry's first character.
std::vector<std::pair<std::string, std::string>> environment();

// The command line as one text, rebuilt from argv (Linux keeps no raw line): the arguments
// joined by spaces, each one holding a space, tab, double quote or nothing written in double
// quotes with its double quotes and backslashes escaped by a backslash. argv itself stays in
// platform::argv for whoever wants the arguments unmangled.
std::string command_line();

struct os_description_t {
    std::string name;  // PRETTY_NAME (else NAME) of /etc/os-release, else "Linux"
    std::string arch;  // "x86-32", "ARM", "IA-64", "x86-64", "ARM64" or "Unknown"
    int32_t version[3] = {0, 0, 0};  // the kernel's release: major, minor, patch
    int32_t build = 0;               // the kernel's build count (the "#N" of its version text)
};

os_description_t os_description();

// Helpers of os_description, apart so that tests can feed them any text.
std::string os_release_name(const std::string& os_release);  // the file's content
std::string arch_name(const std::string& machine);           // uname's machine
void parse_kernel_release(const char* release, int32_t version[3]);
int32_t parse_kernel_build(const char* version_text);

}  // namespace platform
