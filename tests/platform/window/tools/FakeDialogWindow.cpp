// A stand-in for a dialog program that shows a window, for the window tests: a fake dialog script
// ends with `exec fake_dialog_window DIR N`, so this keeps the script's process id, as the real
// program's window does. It shows a small top-level window that names its process (_NET_WM_PID),
// waits until DIR/close.N exists (30 s at most), then prints DIR/out.N and exits with the code in
// DIR/code.N (0 when missing); with DIR/modal.N it asks to be modal. Test code only.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 3) return 2;
  const std::string dir = argv[1];
  const std::string n = argv[2];
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 100, 0, 0, 0xC0C0C0);
  const long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // DIR/modal.N: the window asks to be modal, as kdialog's attached dialogs do.
  if (access((dir + "/modal." + n).c_str(), F_OK) == 0)
  {
    const Atom modal = XInternAtom(d, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&modal), 1);
  }
  XStoreName(d, w, "Fake dialog");
  XMapWindow(d, w);
  XSync(d, False);
  for (int i = 0; i < 1500 && access((dir + "/close." + n).c_str(), F_OK) != 0; ++i)
  {
    while (XPending(d))
    {
      XEvent ev;
      XNextEvent(d, &ev);
    }
    usleep(20000);
  }
  XCloseDisplay(d);
  std::ifstream out(dir + "/out." + n);
  std::stringstream text;
  text << out.rdbuf();
  std::cout << text.str() << std::flush;
  int code = 0;
  std::ifstream(dir + "/code." + n) >> code;
  return code;
}
