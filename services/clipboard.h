// The clipboard: an in-process store, mirrored to the desktop's clipboard through wl-copy and
// wl-paste (with WAYLAND_DISPLAY) or xclip (with DISPLAY). Text goes as
// text/plain;charset=utf-8 with LF line ends, a file list as text/uri-list. Without a display
// the store alone is the clipboard. Adds the read-clipboard and write-clipboard routines.
#pragma once

namespace clipboard {

void init();  // adds the routines

}  // namespace clipboard
