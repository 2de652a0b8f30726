// The process's surroundings: the environment block and the operating system's description.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Every environment variable as (name, value), in the order the process holds them. The name
// ends at the first "=" that is not the entry's first character.
std::vector<std::pair<std::string, std::string>> environment();

}  // namespace platform
