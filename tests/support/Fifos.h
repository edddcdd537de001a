#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport
{
/** A FIFO where a file is expected, optionally fed by a writer thread as long as anyone reads
    it. A reader that opens it without care waits in open() for a writer, then takes whatever
    is fed, however much. Removed again with this object. */
class Fifo
{
public:
    explicit Fifo (juce::File where) : file (std::move (where))
    {
        file.getParentDirectory().createDirectory();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    ~Fifo()
    {
        stopping = true;
        if (feeder.joinable())
            feeder.join();
        ::unlink (file.getFullPathName().toRawUTF8());
    }

    bool wasMade() const { return made; }
    const juce::File& get() const { return file; }

    /** Feeds up to `total` bytes to whoever opens the FIFO for reading, then closes it. */
    void feed (juce::int64 total)
    {
        feeder = std::thread ([this, total]
        {
            // A reader that leaves makes write() fail rather than end the process.
            sigset_t pipeSignal;
            sigemptyset (&pipeSignal);
            sigaddset (&pipeSignal, SIGPIPE);
            pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

            int fd = -1;
            while (! stopping && fd < 0)
                if ((fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            if (fd < 0)
                return;

            static const char chunk[65536] = {};
            while (! stopping && fed < total)
            {
                const auto n = ::write (fd, chunk, (size_t) juce::jmin ((juce::int64) sizeof (chunk), total - fed));
                if (n > 0)
                    fed += n;
                else if (n < 0 && errno == EAGAIN)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                else
                    break;  // the reader has gone
            }
            ::close (fd);
        });
    }

    juce::int64 bytesFed() const { return fed.load(); }

    /** Lets a reader that waits in open() go on: a writer comes and goes at once. */
    void releaseReaders() const { releaseReadersOf (file); }

    /** The same for a FIFO wherever it went (a reader may have moved it before opening it). */
    static void releaseReadersOf (const juce::File& fifo)
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close (fd);
    }

private:
    juce::File file;
    bool made = false;
    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> fed { 0 };
    std::thread feeder;
};

/** Fails a test rather than let it hang: when still alive after `ms`, it records that it fired
    and calls `unblock` every 50 ms (a FIFO's releaseReaders) until it is destroyed. */
class Watchdog
{
public:
    Watchdog (int ms, std::function<void()> unblockWith) : unblock (std::move (unblockWith))
    {
        thread = std::thread ([this, ms]
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (woken.wait_for (lock, std::chrono::milliseconds (ms), [this] { return done; }))
                return;
            fired = true;
            while (! woken.wait_for (lock, std::chrono::milliseconds (50), [this] { return done; }))
                unblock();
        });
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        woken.notify_all();
        thread.join();
    }

    bool hasFired() const { return fired.load(); }

private:
    std::function<void()> unblock;
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::atomic<bool> fired { false };
    std::thread thread;
};
} // namespace testsupport
