#include "modulation/WavetableManager.h"

namespace
{
// The render thread polls this often when idle: requests from the audio thread only raise a
// flag (waking the thread would take a lock), so they are picked up at the next poll. A stop
// wakes it at once.
constexpr int idleWaitMs = 50;
} // namespace

std::shared_ptr<WavetableManager> WavetableManager::getInstance()
{
    static WavetableManager instance;
    instance.startWhenSafe();
    return std::shared_ptr<WavetableManager> (&instance, [] (WavetableManager*) {});
}

WavetableManager::WavetableManager()
    : juce::Thread ("WavetableRenderThread"),
      defaultTable (std::make_shared<WavetableGrid>())
{
    fillWithSine (*defaultTable);
}

WavetableManager::~WavetableManager()
{
    stop();
    masterReference.clear();
}

void WavetableManager::stop()
{
    // Never killed: a killed render thread crashed the process at exit. It runs at background
    // priority, which a busy machine may starve, but it looks for the request between frames
    // and bands, so it ends as soon as it gets the processor.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void WavetableManager::startWhenSafe()
{
    if (started.exchange (true))
        return;

    juce::WeakReference<WavetableManager> service (this);
    juce::MessageManager::callAsync ([service]
    {
        if (auto* manager = service.get(); manager != nullptr && ! manager->isThreadRunning())
            manager->startThread (juce::Thread::Priority::background);
    });
}

void WavetableManager::requestTable (int waveType)
{
    if (! isSlotType (waveType))
    {
        addRequest ({ algorithmicName (waveType), 1, waveType, {} });
        return;
    }

    // Each type leaves `absent` exactly once, so it is rendered exactly once. The plain load
    // first keeps the every-block calls of the LFOs from writing to the shared slot.
    auto& state = slots[(size_t) waveType].state;
    if (int expected = absent; state.load (std::memory_order_relaxed) == absent)
        state.compare_exchange_strong (expected, queued);
}

void WavetableManager::addRequest (const WavetableRequest& request)
{
    if (request.isAlgorithmic != 0 && isSlotType (request.index) && request.name == algorithmicName (request.index))
    {
        requestTable (request.index);
        notify();
        return;
    }

    {
        const juce::ScopedLock queueScope (queueLock);

        if (request.name.isEmpty() || request.name == nameInRender)
            return;

        {
            const juce::ScopedReadLock tableScope (tableLock);
            if (tables.count (request.name) != 0)
                return;
        }

        for (const auto& queuedRequest : requests)
            if (queuedRequest.name == request.name)
                return;

        requests.push_back (request);
    }

    notify();
}

std::shared_ptr<WavetableGrid> WavetableManager::getTable (const juce::String& name) const
{
    const juce::ScopedReadLock tableScope (tableLock);
    const auto found = tables.find (name);
    return found != tables.end() ? found->second : defaultTable;
}

std::shared_ptr<WavetableGrid> WavetableManager::getTable (int waveType) const
{
    if (! isSlotType (waveType))
        return getTable (algorithmicName (waveType));

    const auto& slot = slots[(size_t) waveType];
    return slot.state.load (std::memory_order_acquire) == stored ? slot.grid : defaultTable;
}

bool WavetableManager::isStored (int waveType) const noexcept
{
    return isSlotType (waveType) && slots[(size_t) waveType].state.load (std::memory_order_acquire) == stored;
}

void WavetableManager::renderNow (int waveType)
{
    if (! isSlotType (waveType))
        return;

    auto& state = slots[(size_t) waveType].state;
    for (;;)
    {
        int seen = state.load (std::memory_order_acquire);
        if (seen == stored)
            return;
        if ((seen == absent || seen == queued) && state.compare_exchange_strong (seen, rendering))
        {
            renderSlot (waveType, {}); // whole: a stop asked of the render thread is not ours
            ++numRendered;
            sendChangeMessage();
            return;
        }
        if (seen == rendering)
            juce::Thread::sleep (1); // the render thread has it; it stores it shortly
    }
}

bool WavetableManager::renderSlot (int waveType, const std::function<bool()>& shouldStop)
{
    auto grid = std::make_shared<WavetableGrid>();
    if (! renderAlgorithmicTable (*grid, waveType, shouldStop))
    {
        // Not done: the slot waits for its render again, and readers keep the sine meanwhile.
        slots[(size_t) waveType].state.store (queued, std::memory_order_release);
        return false;
    }
    grid->ready = true;
    store (algorithmicName (waveType), grid);

    auto& slot = slots[(size_t) waveType];
    slot.grid = std::move (grid);
    slot.state.store (stored, std::memory_order_release);
    return true;
}

bool WavetableManager::renderNextRequest()
{
    if (int waveType = 0; takeQueuedSlot (waveType))
    {
        if (! renderSlot (waveType, [this] { return threadShouldExit(); }))
            return false;
    }
    else if (WavetableRequest request; takeQueuedRequest (request))
    {
        auto grid = render (request);
        if (grid == nullptr)
        {
            putBack (request);
            return false;
        }
        store (request.name, std::move (grid));

        const juce::ScopedLock queueScope (queueLock);
        nameInRender.clear();
    }
    else
    {
        return false;
    }

    ++numRendered;
    sendChangeMessage();
    return true;
}

void WavetableManager::run()
{
    while (! threadShouldExit())
        if (! renderNextRequest())
            wait (idleWaitMs);
}

bool WavetableManager::takeQueuedSlot (int& waveType)
{
    for (int type = 0; type < numAlgorithmicTypes; ++type)
    {
        int expected = queued;
        if (slots[(size_t) type].state.compare_exchange_strong (expected, rendering))
        {
            waveType = type;
            return true;
        }
    }

    return false;
}

bool WavetableManager::takeQueuedRequest (WavetableRequest& request)
{
    const juce::ScopedLock queueScope (queueLock);

    if (requests.empty())
        return false;

    request = requests.front();
    requests.erase (requests.begin());
    nameInRender = request.name;
    return true;
}

void WavetableManager::putBack (const WavetableRequest& request)
{
    const juce::ScopedLock queueScope (queueLock);
    requests.insert (requests.begin(), request);
    nameInRender.clear();
}

std::shared_ptr<WavetableGrid> WavetableManager::render (const WavetableRequest& request)
{
    auto grid = std::make_shared<WavetableGrid>();
    const auto askedToExit = [this] { return threadShouldExit(); };

    const bool done = request.isAlgorithmic != 0 ? renderAlgorithmicTable (*grid, request.index, askedToExit)
                                                 : renderTableFromFile (*grid, request.filePath, askedToExit);
    if (! done)
        return nullptr;
    grid->ready = true;
    return grid;
}

void WavetableManager::store (const juce::String& name, std::shared_ptr<WavetableGrid> grid)
{
    const juce::ScopedWriteLock tableScope (tableLock);
    tables.emplace (name, std::move (grid));  // never replaces: readers may still hold the stored set
}
