#pragma once
// What the program sets up in its process before anything else runs.
namespace wb {

// Sockets usable: a send to a peer that has gone must not end the process
// (SIGPIPE ignored), and one stream socket can be made and closed.
bool InitSockets();

// Whether a display to open windows on is named (X11 or Wayland, or a Qt
// platform chosen explicitly).
bool HaveDisplay();

} // namespace wb
