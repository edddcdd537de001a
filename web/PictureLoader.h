#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <functional>
#include <memory>

class HttpExchange;

/*  Fetches and decodes pictures off the message thread, for every view that shows one:
    a small pool of "Picture loader" threads, shared by the whole process, so a list of many
    pictures costs a few threads and a queue, never a thread per picture.

    Each request names an owner (any object held by a std::shared_ptr); when the owner is gone
    before its turn the request is skipped, and when it is gone by the time the picture is
    ready the answer is dropped. Answers arrive on the message thread. */
class PictureLoader : public juce::DeletedAtShutdown
{
public:
    using Done = std::function<void (juce::Image)>;

    /** Decodes a picture file (a plain file only, see Pictures::load); `done` gets an invalid
        image when it is refused. */
    static void loadFile (const juce::File& file, std::weak_ptr<void> owner, Done done);

    /** A picture of the service, given by its address: taken from the picture cache
        (API_Adaptor::getPictureCacheFileForUrl) or, as earlier versions kept it, the download
        cache when a picture is there, else fetched (only from the service's own host, like
        every download; at most NetworkLimits::maxPictureBytes within fetchDeadlineMs, no
        redirects) and kept in the picture cache once it has decoded. Nothing outside the
        picture cache is ever written. Anything else (another host, a local path, another
        scheme) gives an invalid image. */
    static void fetch (const juce::URL& address, std::weak_ptr<void> owner, Done done);

    /** The same, scaled down on the loader's thread (keeping its shape) so that neither side
        exceeds `maxSide`: a view that shows a picture small gets it small. */
    static void fetch (const juce::URL& address, int maxSide, std::weak_ptr<void> owner, Done done);

    /** Decodes a picture file scaled down, like fetch, so that neither side exceeds `maxSide`. */
    static void loadFile (const juce::File& file, int maxSide, std::weak_ptr<void> owner, Done done);

    /** Any other picture work (reading and reshaping a file the user chose, say) on the
        loader's threads: `done` gets what `work` returns. `work` must keep to the picture
        limits, as the decoder does, so that it ends in bounded time. */
    static void run (std::function<juce::Image()> work, std::weak_ptr<void> owner, Done done);

    static constexpr int numThreads = 2;
    static constexpr int fetchDeadlineMs = 20000;
    /** Beyond this many waiting requests the oldest are answered with no picture. */
    static constexpr int maxWaiting = 256;

    PictureLoader();
    ~PictureLoader() override;

    JUCE_DECLARE_SINGLETON (PictureLoader, false)

private:
    struct Job
    {
        juce::URL address;
        juce::File file;
        int maxSide = 0;
        std::function<juce::Image()> work;
        std::weak_ptr<void> owner;
        Done done;
    };
    class Worker;

    void add (Job job);
    static juce::Image perform (const Job& job, HttpExchange& exchange);
    bool next (Job& job);
    static void deliver (const Job& job, juce::Image image);

    juce::CriticalSection lock;
    std::deque<Job> waiting;
    juce::WaitableEvent workToDo;
    std::atomic<bool> stopping { false };
    juce::OwnedArray<Worker> workers;
};
