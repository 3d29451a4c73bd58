#pragma once

// How deep a test host is inside its own calls into the plug-in, per thread, and where the
// innermost callback of its run loop began. A plug-in may call the host's component handler only
// inside a callback of the host's run loop (a timer or a watched descriptor) or a key call of the
// view, with no other call of the host open inside it: a real host may hold its own locks through
// every other call and wait for them in the handler (Ardour does, through its preset loader). The
// test hosts mark their loop callbacks and the calls they make from inside the handler or the frame;
// a handler call anywhere else (inside a call the test makes directly, or on a thread the host never
// called on, such as the plug-in's own timer) is refused.

#include <mutex>
#include <string>
#include <vector>

namespace vst3test
{

struct HostCalls
{
  // Calls open on this thread.
  static int& depth()
  {
    thread_local int d = 0;
    return d;
  }
  // The depth at which the innermost loop callback began, -1 outside any.
  static int& loopAt()
  {
    thread_local int at = -1;
    return at;
  }
  static bool handlerAllowed() { return loopAt() >= 0 && depth() == loopAt() + 1; }
};

// One callback of the host's run loop, or a key call of the view.
struct LoopCallback
{
  LoopCallback() : mOuter(HostCalls::loopAt())
  {
    HostCalls::loopAt() = HostCalls::depth();
    ++HostCalls::depth();
  }
  ~LoopCallback()
  {
    --HostCalls::depth();
    HostCalls::loopAt() = mOuter;
  }
  LoopCallback(const LoopCallback&) = delete;
  LoopCallback& operator=(const LoopCallback&) = delete;

private:
  int mOuter;
};

// Any other call of the host into the plug-in made where the depth is counted.
struct NestedCall
{
  NestedCall() { ++HostCalls::depth(); }
  ~NestedCall() { --HostCalls::depth(); }
  NestedCall(const NestedCall&) = delete;
  NestedCall& operator=(const NestedCall&) = delete;
};

// The component handler's gate: lets a call through where the handler may be called, else notes
// it (any thread) and refuses it.
struct RefusedCalls
{
  bool allowed(const char* what)
  {
    if (HostCalls::handlerAllowed()) return true;
    std::lock_guard<std::mutex> lock(mMutex);
    mCalls.push_back(what);
    return false;
  }
  bool empty()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls.empty();
  }
  // The refused calls ("restart", "begin", ...), for messages.
  std::string text()
  {
    std::lock_guard<std::mutex> lock(mMutex);
    std::string s;
    for (const std::string& c : mCalls) s += c + " ";
    return s;
  }

private:
  std::mutex mMutex;
  std::vector<std::string> mCalls;
};

} // namespace vst3test
