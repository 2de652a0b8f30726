// The description of the operating system: the os-info routine.
#pragma once

namespace os_info {

void init();  // adds the routine to the registry

}  // namespace os_info
