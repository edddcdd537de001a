#include "web/PictureLoader.h"

#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "web/API_Adaptor.h"
#include "web/HttpExchange.h"
#include "web/Pictures.h"
#include "web/ServicePolicy.h"

JUCE_IMPLEMENT_SINGLETON (PictureLoader)

namespace
{
juce::Image fetchPicture (const juce::URL& address, HttpExchange& exchange)
{
    // Pictures are kept apart from downloads, in a folder only this loader writes: a link that
    // names a download's file (a bought clip) finds no picture there and fetches it into its
    // own file. Pictures kept by earlier versions in the download cache are still shown; that
    // file is only ever read.
    const auto cached = API_Adaptor::getPictureCacheFileForUrl (address);
    for (const auto& file : { cached, API_Adaptor::getCacheFileForUrl (address, false) })
        if (file != juce::File() && file.existsAsFile())
            if (auto image = Pictures::load (file); image.isValid())
                return image;

    if (! ServicePolicy::isAllowedDownloadUrl (address, API_Adaptor::getServiceBaseUrl()))
        return {};

    juce::MemoryOutputStream bytes;
    if (exchange.transfer (address, false, PictureLoader::fetchDeadlineMs, NetworkLimits::maxPictureBytes, bytes) == 0)
        return {};
    auto image = Pictures::decode (bytes.getData(), bytes.getDataSize());

    // Only a picture that decoded is kept (written aside and moved into place whole), and only
    // inside the picture cache, links resolved: what lies there was written here.
    if (image.isValid() && cached != juce::File() && SafeFiles::resolvesInside (userPictureCacheFolder, cached))
        if (const auto written = SafeFiles::writeFileAtomically (cached, bytes.getData(), bytes.getDataSize()); written.failed())
            juce::Logger::writeToLog ("Picture not kept: " + written.getErrorMessage());
    return image;
}

juce::Image shrunkTo (const juce::Image& image, int maxSide)
{
    if (maxSide <= 0 || ! image.isValid() || juce::jmax (image.getWidth(), image.getHeight()) <= maxSide)
        return image;
    const auto scale = (double) maxSide / juce::jmax (image.getWidth(), image.getHeight());
    return image.rescaled (juce::jmax (1, juce::roundToInt (image.getWidth() * scale)),
                           juce::jmax (1, juce::roundToInt (image.getHeight() * scale)),
                           juce::Graphics::mediumResamplingQuality);
}
} // namespace

class PictureLoader::Worker : public juce::Thread
{
public:
    explicit Worker (PictureLoader& o) : juce::Thread ("Picture loader"), owner (o) { startThread(); }

    void abort()
    {
        signalThreadShouldExit();
        exchange.cancel();
    }

private:
    void run() override
    {
        Job job;
        while (! threadShouldExit())
        {
            if (! owner.next (job))
            {
                owner.workToDo.wait (500);
                continue;
            }
            if (job.owner.expired())
                continue;  // nobody waits for it any more
            const auto image = perform (job, exchange);
            if (! threadShouldExit())
                deliver (job, image);
        }
        // One wake-up of the shared event reaches one waiting worker: it is passed on, so the
        // other leaves its wait now too rather than at its next look.
        owner.workToDo.signal();
    }

    PictureLoader& owner;
    HttpExchange exchange;
};

PictureLoader::PictureLoader()
{
    for (int i = 0; i < numThreads; ++i)
        workers.add (new Worker (*this));
}

PictureLoader::~PictureLoader()
{
    stopping = true;
    for (auto* worker : workers)
        worker->abort();  // all at once, so they wind down together
    workToDo.signal();
    for (auto* worker : workers)
        worker->waitForThreadToExit (-1);  // a fetch was cancelled, a decode is bounded by the limits
    workers.clear();
    clearSingletonInstance();
}

void PictureLoader::loadFile (const juce::File& file, std::weak_ptr<void> owner, Done done)
{
    loadFile (file, 0, std::move (owner), std::move (done));
}

void PictureLoader::loadFile (const juce::File& file, int maxSide, std::weak_ptr<void> owner, Done done)
{
    getInstance()->add ({ {}, file, maxSide, {}, std::move (owner), std::move (done) });
}

void PictureLoader::run (std::function<juce::Image()> work, std::weak_ptr<void> owner, Done done)
{
    getInstance()->add ({ {}, {}, 0, std::move (work), std::move (owner), std::move (done) });
}

void PictureLoader::fetch (const juce::URL& address, std::weak_ptr<void> owner, Done done)
{
    fetch (address, 0, std::move (owner), std::move (done));
}

void PictureLoader::fetch (const juce::URL& address, int maxSide, std::weak_ptr<void> owner, Done done)
{
    getInstance()->add ({ address, {}, maxSide, {}, std::move (owner), std::move (done) });
}

juce::Image PictureLoader::perform (const Job& job, HttpExchange& exchange)
{
    if (job.work)
        return job.work();
    return shrunkTo (job.file != juce::File() ? Pictures::load (job.file) : fetchPicture (job.address, exchange), job.maxSide);
}

void PictureLoader::add (Job job)
{
    if (stopping)
        return;
    std::deque<Job> dropped;
    {
        const juce::ScopedLock sl (lock);
        waiting.push_back (std::move (job));
        while ((int) waiting.size() > maxWaiting)
        {
            dropped.push_back (std::move (waiting.front()));
            waiting.pop_front();
        }
    }
    for (auto& old : dropped)
        deliver (old, {});
    workToDo.signal();
}

bool PictureLoader::next (Job& job)
{
    const juce::ScopedLock sl (lock);
    if (waiting.empty())
        return false;
    job = std::move (waiting.front());
    waiting.pop_front();
    if (! waiting.empty())
        workToDo.signal();  // the other worker may take the next one
    return true;
}

void PictureLoader::deliver (const Job& job, juce::Image image)
{
    juce::MessageManager::callAsync ([owner = job.owner, done = job.done, image]
    {
        if (! owner.expired() && done)
            done (image);
    });
}
