#pragma once

#include <functional>

namespace iplug::igraphics
{

// The host's event loop as the window services need it: file descriptors to watch. The editor
// view implements it on the host's run loop, tests on a poll loop of their own.
class IUiLoop
{
public:
  virtual ~IUiLoop() = default;
  // UI thread: onReadable runs on the UI thread whenever fd has data or has been closed, until
  // UnwatchFd. False when the loop cannot watch it.
  virtual bool WatchFd(int fd, std::function<void()> onReadable) = 0;
  virtual void UnwatchFd(int fd) = 0;
};

} // namespace iplug::igraphics
