#include "framework/HandedOffWork.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace
{
/** The queue and its thread. A plain std::thread: it must outlive JUCE's shutdown of the
    module (a host unloads the plug-in after the last instance went) and needs none of it. */
class Worker
{
public:
    void run (std::function<void()> job)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (! closed)
            {
                jobs.push_back (std::move (job));
                ++queued;
                if (! running)
                {
                    if (thread.joinable())
                        thread.join();  // the last one has left its loop already: it is ending
                    running = true;
                    thread = std::thread ([this] { work(); });
                }
                return;
            }
        }
        job();  // the process is going: done here, never dropped
    }

    bool waitUntilDone (const std::function<bool()>& shouldStop)
    {
        std::unique_lock<std::mutex> lock (mutex);
        const auto target = queued;
        while (finished < target)
        {
            if (shouldStop && shouldStop())
                return false;
            done.wait_for (lock, std::chrono::milliseconds (5));
        }
        return true;
    }

    bool isBusy()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return finished < queued;
    }

    /** Does what is queued and joins the thread; later jobs run on their callers' threads. */
    void close()
    {
        std::thread last;
        {
            std::lock_guard<std::mutex> lock (mutex);
            closed = true;
            last = std::move (thread);
        }
        if (last.joinable())
            last.join();
    }

private:
    /** Runs until the queue is empty, then ends: the thread (named, so that it can be seen from
        outside the process) lives only while there is work. */
    void work()
    {
        ::pthread_setname_np (::pthread_self(), threadName);
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            if (jobs.empty())
            {
                running = false;
                return;
            }
            auto job = std::move (jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what it held is freed here, off the lock
            lock.lock();
            ++finished;
            done.notify_all();
        }
    }

    static constexpr const char* threadName = "Handed-off Work";  // within the 15 bytes a name keeps

    std::mutex mutex;
    std::condition_variable done;
    std::deque<std::function<void()>> jobs;
    unsigned long long queued = 0, finished = 0;
    bool closed = false, running = false;
    std::thread thread;
};

/** Never destroyed: a job handed off from another static's destructor still finds it. */
Worker& worker()
{
    static auto* instance = new Worker();
    return *instance;
}

/** Joins the worker at static destruction (the process's exit, or the module's unload). Made
    with the first job, so it goes before the statics that job's objects need. */
struct JoinAtExit
{
    ~JoinAtExit() { worker().close(); }
};

void makeSureItIsJoinedAtExit()
{
    static JoinAtExit joiner;
}
} // namespace

namespace HandedOffWork
{
void run (std::function<void()> job)
{
    makeSureItIsJoinedAtExit();
    worker().run (std::move (job));
}

bool waitUntilDone (const std::function<bool()>& shouldStop)
{
    return worker().waitUntilDone (shouldStop);
}

bool isBusy()
{
    return worker().isBusy();
}
} // namespace HandedOffWork
