#pragma once
// Counts what the audio thread must never do, for the test host: every allocation and release of
// memory and every blocking mutex lock made on the calling thread between begin and end, by the
// host program and the loaded plug-in alike (the C allocator and pthread_mutex_lock are
// interposed for the whole process). Not built with the sanitizers, whose runtimes own these.
namespace audioguard
{
struct Counts
{
    long allocations = 0;
    long releases = 0;
    long locks = 0;
};

// Whether the interposer is in this build.
bool available();
// Starts counting on this thread.
void begin();
// Stops counting on this thread and returns what was counted since begin.
Counts end();
} // namespace audioguard
