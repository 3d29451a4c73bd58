#pragma once
// Files dragged into the editor's window and out of it (XDND): drops taken on our window or on the
// host's top-level window, which we serve as a proxy where it takes no drops itself, the list read
// whole or in increments (INCR); drags out to other programs' drop targets. It knows the window
// and its listener and nothing of the drawing. UI thread.

#include "platform/window/X11Window.h"

#include <X11/Xlib.h>

#include <string>
#include <utility>
#include <vector>

namespace iplug::igraphics
{

inline constexpr int kXdndVersion = 5;

struct X11DragDrop
{
  Display* display = nullptr;
  Window window = 0;
  X11WindowListener* listener = nullptr;
  // The window's size as the X server last reported it: drops are taken over the window only, not
  // where a larger size the host has not given yet would reach (over the rest of the host's
  // top-level, where a control of the new layout would take files the user cannot see).
  int width = 0;
  int height = 0;

  struct Atoms
  {
    Atom xdndAware, xdndEnter, xdndPosition, xdndStatus, xdndLeave, xdndDrop, xdndFinished, xdndSelection,
      xdndTypeList, xdndActionCopy, uriList, targets, dropProperty, xdndProxy, incr, awareMark, wmState;
  } atom{};

  // File managers (GTK and Qt sources) look for a drop target on the top-level window under the
  // pointer only, never on a child like ours. Where the host's top-level takes no drops itself we
  // make it one that sends everything to our window (XdndProxy). topLevelWatched is the top-level
  // whose drop properties we follow, topLevelServed the one we made a proxy, while we are.
  // Whose the properties there are is on the server, for editors of other processes too: a proxy
  // is live while its window's own XdndProxy names itself, and an XdndAware an editor set carries
  // our mark (KELPA_XDND_AWARE) beside it. A host that makes its window a drop target later
  // writes its own XdndAware, which is then its to keep and loses the mark: our own writes not
  // yet heard of come first, in order, window by window (one made before we left a top-level may
  // be heard of after we came back to it). The top-level is decided again whenever a window above
  // ours is moved or marked managed (WM_STATE, which a window manager may set after it framed it).
  Window topLevelWatched = 0;
  Window topLevelServed = 0;
  std::vector<std::pair<Window, int>> ownAwareWrites;

  // Incoming drop. dropTarget is the window the source talks to (ours, or the top-level we serve),
  // which every answer names. A drop over another drop target inside the served top-level (a
  // second editor) is passed on to it: passedTo, with the enter message it was given.
  Window dropSource = 0;
  Window dropTarget = 0;
  Window passedTo = 0;
  XClientMessageEvent dropEnter{};
  bool dropOffersUris = false;
  float dropX = 0.f;
  float dropY = 0.f;
  bool dropWaiting = false;
  double dropStarted = 0.0;
  // A list sent in increments (INCR, as GTK sends one over 256 KB): what arrived so far, and
  // whether the read limit cut it.
  bool dropIncremental = false;
  bool dropCut = false;
  std::string dropText;

  // Outgoing drag.
  bool dragging = false;
  bool dragDropped = false;
  double dragEnded = 0.0;
  std::string dragData;
  Window dragTarget = 0;
  Window dragRecipient = 0; // the target's proxy, or the target
  bool dragAccepted = false;
  Time dragTime = CurrentTime;

  // Makes the new window w a drop target.
  void attach(Display* d, Window w, X11WindowListener* l);
  // Ends what is under way (a drag out, a drop being read) and stops serving the top-level.
  void close();
  // Periodic housekeeping; now in seconds (see X11Window::Tick).
  void tick(double now);

  void handleClientMessage(XClientMessageEvent& ev);
  void handlePropertyNotify(XPropertyEvent& ev);
  void handleSelectionNotify(XSelectionEvent& ev);
  void handleSelectionRequest(XSelectionRequestEvent& ev);
  // The drop message ev, sent to our window or to the top-level we serve, handled by us.
  void takeDropMessage(XClientMessageEvent& ev);
  // Positions over the served top-level go to the drop target under them: ours, another inside
  // it, or none (refused).
  void routeDropMessage(XClientMessageEvent& ev);
  void passDropMessage(Window to, XClientMessageEvent ev);
  void readIncrement();
  void dropListRead(std::string text);
  void finishDrop(bool ok);
  // Serves the host's top-level as a drop target, or stops, as its properties now say.
  void serveTopLevel();
  // Within serveTopLevel, while no other client's requests come between.
  void takeTopLevel(Window top);
  void stopServingTopLevel();
  // Whether the drop proxy window proxy lives (its own XdndProxy names itself).
  bool proxyLive(Window proxy);
  // The served top-level's XdndAware (or w's) is the host's now: our mark goes.
  void disownTopLevelAware();
  void disownAware(Window w);
  // Whether the host wrote an XdndAware of its own on w that we have not heard of yet.
  bool hostAwareUnheard(Window w);
  // Whether the new XdndAware of w that we hear of is one we wrote (and it is heard of now).
  bool heardOwnAwareWrite(Window w);
  // See X11Window::StartFileDrag.
  bool startFileDrag(const std::vector<std::string>& paths);
  void dragMotion(int rootX, int rootY, Time t);
  void dragRelease(Time t);
  void endDrag();
  // The deepest window below from under the root point that declares itself a drop target.
  Window findDndTarget(Window from, int rootX, int rootY);
  // A client message to `to` about window `about` (the target a proxy stands for; else `to`).
  void sendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4, Window about = 0);
};

} // namespace iplug::igraphics
