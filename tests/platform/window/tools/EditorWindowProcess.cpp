// An editor's window in a process of its own, as hosts that run plug-ins apart from themselves
// have, for the window tests: made inside the window PARENT (an X11 window id), it prints
// "ready ID" (its own window's id) and serves its events until it is killed. Test code only.

#include "platform/window/X11Window.h"
#include "DropTaker.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using iplug::igraphics::X11Window;

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  DropTaker listener; // killed while it serves the host's window: what it takes never matters
  std::string error;
  const auto window = X11Window::Create(std::strtoul(argv[1], nullptr, 0), 200, 150, &listener, error);
  if (!window)
  {
    std::printf("failed %s\n", error.c_str());
    return 1;
  }
  std::printf("ready %lu\n", window->WindowId());
  std::fflush(stdout);
  for (;;)
  {
    pollfd p{window->ConnectionFd(), POLLIN, 0};
    poll(&p, 1, -1);
    window->Dispatch();
  }
}
