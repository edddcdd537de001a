#pragma once

#include <functional>
#include <memory>
#include <utility>

/*  Work a close hands off so that the thread that closes (a host's own thread, waiting for an
    instance's destructor) never waits for it: writing a library file that changed, and freeing
    what a large library or a read cut short built (tens of thousands of nodes take a good part
    of a second to free on a loaded machine).

    One thread per process runs the jobs, in the order they were handed off; it is named
    "Handed-off Work" and lives only while there are jobs. Nothing handed off
    is ever dropped: the thread is joined, its queue done, when the process exits or the module
    is unloaded (static destruction, which a host's exit() and a module's unload both run), so a
    write handed off at the last close is on disk before the process is gone. Whoever reads a
    file a job may still be writing waits for the jobs first (waitUntilDone). */
namespace HandedOffWork
{
/** Queues the job. After the process-wide thread has been joined (static destruction), the job
    runs on the calling thread instead. Any thread. */
void run (std::function<void()> job);

/** Has the object freed on the process-wide thread. */
template <typename Object>
void release (Object&& object)
{
    auto held = std::make_shared<std::decay_t<Object>> (std::forward<Object> (object));
    run ([held = std::move (held)]() mutable { held.reset(); });
}

/** Waits until every job handed off so far is done; false when `shouldStop` said so first
    (asked every few milliseconds). Never call it from a job. */
bool waitUntilDone (const std::function<bool()>& shouldStop = {});

/** True while jobs are queued or running. */
bool isBusy();
} // namespace HandedOffWork
