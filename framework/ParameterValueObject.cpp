#include "ParameterValueObject.h"

#include "framework/HostViewReport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>

namespace
{
/** The power of two nearest to x on a logarithmic scale (halves of the exponent away from zero). */
double nearestPowerOfTwo (double x)
{
    if (x <= 0.0)
        return 0.0;
    return std::pow (2.0, std::round (std::log2 (x)));
}

bool isNearZero (float value) { return std::abs (value) <= ParameterValueObject::nearZero; }

/** The lowest set bit of a 12-semitone mask at or above bit `from`, or the lowest set bit
    plus 12 (the next octave) when none is; -1 for an empty mask. */
int nextAllowedSemitone (int mask, int from)
{
    for (int bit = from; bit < 12; ++bit)
        if ((mask >> bit) & 1)
            return bit;
    for (int bit = 0; bit < 12; ++bit)
        if ((mask >> bit) & 1)
            return bit + 12;
    return -1;
}
} // namespace

double quantiseBeatDivision (double measures, int beatIndex)
{
    double x = std::abs (measures);
    if (! std::isfinite (x) || x < 0.00390625)
        x = 0.0; // below 1/256 of a measure counts as nothing

    double p = nearestPowerOfTwo (x);
    double c = x;

    switch (beatIndex)
    {
        case 2: // dotted
            if (x > 1.1 * p) p *= 2.0;
            c = 0.75 * p;
            break;
        case 3: // straight
            c = p;
            break;
        case 4: // triplets
            if (x > 1.1 * p) p *= 2.0;
            c = 2.0 * p / 3.0;
            break;
        case 5: // common: the nearest of straight, dotted and triplet divisions
            if (x >= 1.1 * p) p *= 2.0;
            if (x <= 0.52 * p)      c = x;
            else if (x <= 0.68 * p) c = 2.0 * p / 3.0;
            else if (x <= 0.8 * p)  c = 0.75 * p;
            else                    c = p;
            break;
        default: // indices this system never stores: leave the value as it is
            c = x;
            break;
    }

    return measures < 0.0 ? -c : c;
}

//==============================================================================
ParameterValueObject::ParameterValueObject()
{
    editRanges ([] (ParamRangeBlocks& blocks)
    {
        auto& pitch = blocks.pitch;
        pitch.maxRange = pitch.currentRange = juce::NormalisableRange<float> (-24.0f, 24.0f, 0.0f, 1.0f);
        pitch.limits = { -24.0f, 24.0f };
        pitch.units = "semis";
        auto& beat = blocks.beat;
        beat.maxRange = beat.currentRange = juce::NormalisableRange<float> (0.015625f, 4.0f, 0.0f, 1.0f);
        beat.limits = { 0.015625f, 4.0f };
        beat.units = "meas";
    });

    listenerDelivery = std::make_unique<DeferredNotifier> ([this] { callListeners(); });
    gestureMirror = std::make_unique<DeferredNotifier> ([this] { syncGestureValue(); });
    crossingCheck = std::make_unique<DeferredNotifier> ([this] { tellCrossingsOnceTheHostPauses(); });
}

ParameterValueObject::~ParameterValueObject() = default;

void ParameterValueObject::copyRangesFrom (const ParameterValueObject& other)
{
    const auto copied = other.getBlocks();
    editRanges ([&copied] (ParamRangeBlocks& blocks) { blocks = copied; });
}

void ParameterValueObject::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (listener);
}

void ParameterValueObject::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeFirstMatchingValue (listener);
}

void ParameterValueObject::notifyListeners (bool synchronous)
{
    if (synchronous)
        listenerDelivery->postOrRunNow();
    else
        listenerDelivery->post();
}

void ParameterValueObject::callListeners()
{
    const juce::ScopedLock sl (listenerLock);
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->valueObjectChanged (this);
}

void ParameterValueObject::addHostView (HostViewReport* view) noexcept
{
    if (view == nullptr)
        return;
    for (auto& slot : hostViews)
        if (slot.load() == view)
            return;
    for (auto& slot : hostViews)
    {
        HostViewReport* empty = nullptr;
        if (slot.compare_exchange_strong (empty, view))
            return;
    }
    jassertfalse; // more views than slots: the extra one is not told of the others' writes
}

namespace
{
std::atomic<juce::uint32> writeClock { 1 };
// Initial-exec: read on the audio thread too, and a plug-in's dynamic thread-local storage
// would be allocated on a thread's first access.
thread_local juce::uint32 backgroundStamp __attribute__ ((tls_model ("initial-exec"))) = 0;
thread_local bool processesAudio __attribute__ ((tls_model ("initial-exec"))) = false;
// The instance's restore count a block of changes on this thread compares against, and its
// value when the outermost block began (BlockOfChanges).
thread_local const std::atomic<juce::uint32>* blockRestores __attribute__ ((tls_model ("initial-exec"))) = nullptr;
thread_local juce::uint32 blockRestoresAtStart __attribute__ ((tls_model ("initial-exec"))) = 0;
// Reports to the host this thread is sending: a restore it makes from inside one (a host that
// restores from within its own call) does not wait for them.
thread_local int reportsOnThisThread __attribute__ ((tls_model ("initial-exec"))) = 0;
// The system's id of this thread, asked once (0 until then).
thread_local int systemThreadId __attribute__ ((tls_model ("initial-exec"))) = 0;

int currentSystemThreadId() noexcept
{
    if (systemThreadId == 0)
        systemThreadId = (int) ::syscall (SYS_gettid);
    return systemThreadId;
}

/** Whether the thread of this process is runnable: running, or waiting for a core. A thread
    asleep (in a wait of the host's, say) or gone is not. */
bool isRunnable (int threadId) noexcept
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/self/task/%d/stat", threadId);
    const int file = ::open (path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[512];
    const auto got = ::read (file, text, sizeof (text) - 1);
    ::close (file);
    if (got <= 0)
        return false;
    text[got] = '\0';
    // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const char* nameEnd = std::strrchr (text, ')');
    return nameEnd != nullptr && nameEnd[1] == ' ' && nameEnd[2] == 'R';
}
} // namespace

void ParameterValueObject::removeHostView (HostViewReport* view) noexcept
{
    for (int i = 0; i < maxHostViews; ++i)
    {
        auto* expected = view;
        if (hostViews[i].compare_exchange_strong (expected, nullptr))
        {
            reportSentAtMs[i].store (0);
            crossedAtMs[i].store (0);
            otherViewWrittenAtMs[i].store (0);
        }
    }
}

int ParameterValueObject::slotOf (const HostViewReport* view) const noexcept
{
    for (int i = 0; i < maxHostViews; ++i)
        if (view != nullptr && hostViews[i].load() == view)
            return i;
    return -1;
}

namespace
{
/** Never 0, which marks "no crossing", nor dueNow. */
juce::uint32 crossingClockMs() noexcept
{
    return juce::jmax ((juce::uint32) 2, juce::Time::getMillisecondCounter());
}
} // namespace

void ParameterValueObject::noteHostWriteLanded (const HostViewReport* view, bool movedTheValue) noexcept
{
    const int slot = slotOf (view);
    if (slot < 0)
        return;
    const auto reportedAt = reportSentAtMs[slot].exchange (0);
    const auto now = crossingClockMs();
    // A write that left the value in use where it was shows the host what we hold either way.
    if (reportedAt == 0 || ! movedTheValue || processesAudio || now - reportedAt > crossingWindowMs)
    {
        // This write followed the host's own last one: what the host shows is this value again.
        crossedAtMs[slot].store (0);
        return;
    }
    crossedAtMs[slot].store (now);
    crossingCheck->post();
}

void ParameterValueObject::noteReportSent (const HostViewReport* view) noexcept
{
    if (const int slot = slotOf (view); slot >= 0)
    {
        crossedAtMs[slot].store (0); // what the host holds now is the value in use
        reportSentAtMs[slot].store (crossingClockMs());
    }
}

bool ParameterValueObject::takeCrossingDue (const HostViewReport* view) noexcept
{
    const int slot = slotOf (view);
    auto expected = dueNow;
    return slot >= 0 && crossedAtMs[slot].compare_exchange_strong (expected, 0);
}

void ParameterValueObject::tellCrossings (bool evenWhileTheHostWrites)
{
    bool stillWriting = false;
    const auto paused = [&] (juce::uint32 since)
    {
        const bool done = evenWhileTheHostWrites || crossingClockMs() - since >= hostWritePauseMs;
        stillWriting = stillWriting || ! done;
        return done;
    };
    for (int i = 0; i < maxHostViews; ++i)
    {
        bool tell = false;
        if (auto crossedAt = crossedAtMs[i].load(); crossedAt != 0 && crossedAt != dueNow && paused (crossedAt))
            tell = crossedAtMs[i].compare_exchange_strong (crossedAt, dueNow);
        if (auto writtenAt = otherViewWrittenAtMs[i].load(); writtenAt != 0 && paused (writtenAt))
            tell = otherViewWrittenAtMs[i].compare_exchange_strong (writtenAt, 0) || tell;
        if (tell)
            if (auto* view = hostViews[i].load())
                view->postOrRunNow();
    }
    if (stillWriting)
        crossingCheck->post(); // looked at again on a later tick
}

void ParameterValueObject::forgetCrossings() noexcept
{
    for (int i = 0; i < maxHostViews; ++i)
    {
        reportSentAtMs[i].store (0);
        crossedAtMs[i].store (0);
        otherViewWrittenAtMs[i].store (0);
    }
}

void ParameterValueObject::noteAudioThread() noexcept
{
    processesAudio = true;
}

void ParameterValueObject::noteDirectWrite() noexcept
{
    lastDirectWrite.store (writeClock.fetch_add (1) + 1);
}

const void* ParameterValueObject::restoredByTheHost() noexcept
{
    static const char mark = 0;
    return &mark;
}

void ParameterValueObject::beginHostRestore() noexcept
{
    // Counted first: a change of the plug-in's taken from here on is one the restore came
    // before; one taken earlier is dropped, however late its report.
    restoreCount.fetch_add (1);
    restoresUnderWay.fetch_add (1); // a report that begins from here on sends nothing
    forgetCrossings(); // what waited to be told is dropped: the restore replaces the value
}

void ParameterValueObject::endHostRestore (bool restored) noexcept
{
    if (restored)
    {
        lastHostWriter.store (restoredByTheHost()); // reports still posted find it the host's
        forgetCrossings(); // the host reads the restored value back from the restore itself
    }
    // Counted before the restore stops being under way: a change of the plug-in's taken until
    // here, its report however late, is one the restore came after, and the host reads the value
    // in use again instead of hearing an edit.
    restoreCount.fetch_add (1);
    const bool lastToEnd = restoresUnderWay.fetch_sub (1) == 1;
    // A change of ours noted while the restore was under way had its report dropped; the host
    // holds the restored value, while the change may have landed after the restore's write: it
    // reads the value again. (A change noted after the restore's last look here posts itself.)
    if (lastToEnd && ownChangeDuringRestore.load())
        postHostViews (nullptr);
    // A refused state leaves the value in use; the host may not have heard a change of ours the
    // restore dropped, and reads it again (the change was taken before the restore: no edit).
    else if (! restored && lastChangedByThePlugin())
        postHostViews (nullptr);
}

ParameterValueObject::ReportToHost::ReportToHost (ParameterValueObject* objectToReport) noexcept
    : object (objectToReport)
{
    ++reportsOnThisThread;
    if (object == nullptr)
        return;
    // Raised before the restore is looked at, as beginHostRestore marks the restore before it
    // looks at the reports (both sequentially consistent): one of the two sees the other.
    object->reportsToHost.fetch_add (1);
    object->reportingThread.store (currentSystemThreadId());
    restoresAtStart = object->restoreMarks();
    allowed = ! object->isHostRestoreUnderWay();
}

ParameterValueObject::ReportToHost::~ReportToHost()
{
    if (object != nullptr)
        object->reportsToHost.fetch_sub (1);
    --reportsOnThisThread;
}

bool ParameterValueObject::waitForReportsToHost (juce::uint32 deadlineMs) const noexcept
{
    if (reportsOnThisThread > 0)
        return reportsToHost.load() == 0; // never wait for this thread's own report
    // A report is a few calls into the host: it usually ends within microseconds, so the first
    // half millisecond passes yielding, and the rest sleeping. Bounded by time, not by a count of
    // yields: on a busy machine each yield hands the core to the other runnable threads, and a
    // hundred of them took the whole deadline while the report still waited for a core.
    // Past the deadline a report whose thread is runnable is waited for still: on a loaded
    // machine the message thread can wait seconds for a core in the middle of a report, and
    // the rest of it would reach the host after the restore. One held by the host sleeps.
    const auto started = juce::Time::getMillisecondCounter();
    const auto yieldUntil = juce::Time::getMillisecondCounterHiRes() + 0.5;
    while (reportsToHost.load() != 0)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadlineMs && (now - started >= reportRunnableWaitMs || ! isRunnable (reportingThread.load())))
            return reportsToHost.load() == 0;
        if (juce::Time::getMillisecondCounterHiRes() < yieldUntil)
            std::this_thread::yield();
        else
            juce::Thread::sleep (1);
    }
    return true;
}

juce::uint32 ParameterValueObject::currentWriteStamp() noexcept
{
    return writeClock.load();
}

ParameterValueObject::ScopedBackgroundWrites::ScopedBackgroundWrites (juce::uint32 stamp) noexcept
    : previous (backgroundStamp)
{
    if (stamp != 0 && (previous == 0 || stamp < previous))
        backgroundStamp = stamp;
}

ParameterValueObject::ScopedBackgroundWrites::~ScopedBackgroundWrites()
{
    backgroundStamp = previous;
}

juce::uint32 ParameterValueObject::ScopedBackgroundWrites::current() noexcept
{
    return backgroundStamp;
}

ParameterValueObject::BlockOfChanges::BlockOfChanges (const std::atomic<juce::uint32>& instanceRestores) noexcept
    : BlockOfChanges (instanceRestores, instanceRestores.load())
{
}

ParameterValueObject::BlockOfChanges::BlockOfChanges (const std::atomic<juce::uint32>& instanceRestores,
                                                      juce::uint32 marksAtStart) noexcept
    : previousRestores (blockRestores), previousAtStart (blockRestoresAtStart)
{
    if (blockRestores != nullptr)
        return; // an inner processor's block: the changes count from the host's call
    blockRestores = &instanceRestores;
    blockRestoresAtStart = marksAtStart;
}

ParameterValueObject::BlockOfChanges::~BlockOfChanges()
{
    blockRestores = previousRestores;
    blockRestoresAtStart = previousAtStart;
}

bool ParameterValueObject::BlockOfChanges::restoreSinceItBegan() noexcept
{
    return blockRestores != nullptr && blockRestores->load() != blockRestoresAtStart;
}

bool ParameterValueObject::mayBeWrittenHere() const noexcept
{
    return backgroundStamp == 0 || ! writtenDirectlySince (backgroundStamp);
}

void ParameterValueObject::deliverPendingHostViews()
{
    tellCrossings (true); // the host is about to read the value or keep it in a state
    for (auto& slot : hostViews)
        if (auto* view = slot.load())
            view->deliverNowIfPending();
}

bool ParameterValueObject::hasPendingHostViews() const noexcept
{
    for (int i = 0; i < maxHostViews; ++i)
        if (auto* view = hostViews[i].load();
            view != nullptr && (view->isPending() || crossedAtMs[i].load() != 0 || otherViewWrittenAtMs[i].load() != 0))
            return true;
    return false;
}

void ParameterValueObject::postOtherViewsOnceTheHostPauses (const HostViewReport* writer) noexcept
{
    const auto now = crossingClockMs();
    bool any = false;
    for (int i = 0; i < maxHostViews; ++i)
        if (auto* view = hostViews[i].load(); view != nullptr && view != writer)
        {
            otherViewWrittenAtMs[i].store (now);
            any = true;
        }
    if (any)
        crossingCheck->post();
}

void ParameterValueObject::postHostViews (const HostViewReport* writer) noexcept
{
    for (auto& slot : hostViews)
        if (auto* view = slot.load(); view != nullptr && view != writer)
            view->post();
}

//==============================================================================
void ParameterValueObject::setValue (float newPlainValue, bool notify)
{
    if (newPlainValue == getValue())
        return;

    plainValue.store (isNearZero (newPlainValue) ? 0.0f : newPlainValue, std::memory_order_relaxed);

    if (notify)
        notifyListeners (true);
}

float ParameterValueObject::quantise (float plain) const
{
    if (beatIndex != 0)
        return (float) quantiseBeatDivision ((double) plain, beatIndex);

    if (pitchMask <= 1 || ! std::isfinite (plain))
        return plain;

    int key = readRanges ([] (const ParamRangeBlocks& blocks) { return blocks.pitch.baseKey; });
    while ((float) key > plain)
        key -= 12;

    // Truncates toward zero; a value a rounding error short of a whole semitone (a step written
    // as a normalised position and read back) counts as that semitone.
    const int whole = (int) (plain + std::copysign (1.0e-4f, plain));
    const int semitone = ((whole - key) % 12 + 12) % 12;
    const int target = nextAllowedSemitone (pitchMask & 0xfff, semitone);
    if (target < 0)
        return plain;

    return (float) (whole - semitone + target);
}

int ParameterValueObject::modeForDefault() const noexcept
{
    return beatIndex != 0 ? beatRangeMode : (pitchMask == 1 ? plainRangeMode : pitchRangeMode);
}

void ParameterValueObject::setDefaultValue (float value, bool isProportion)
{
    if (! isProportion)
    {
        const auto range = getMaxRange();
        const float width = range.end - range.start;
        value = width != 0.0f ? (value - range.start) / width : 0.0f;
    }
    const int blockMode = modeForDefault();
    editRanges ([&] (ParamRangeBlocks& blocks) { blocks[blockMode].defaultValue = value; });
}

float ParameterValueObject::getDefaultValue() const
{
    const int blockMode = modeForDefault();
    return readRanges ([blockMode] (const ParamRangeBlocks& blocks) { return blocks[blockMode].defaultValue; });
}

//==============================================================================
juce::NormalisableRange<float> ParameterValueObject::getMaxRange() const noexcept
{
    const int blockMode = mode;
    return readRanges ([blockMode] (const ParamRangeBlocks& blocks) { return blocks[blockMode].maxRange; });
}

juce::NormalisableRange<float> ParameterValueObject::getCurrentRange() const noexcept
{
    const int blockMode = mode;
    return readRanges ([blockMode] (const ParamRangeBlocks& blocks) { return blocks[blockMode].currentRange; });
}

ParamRangeBlocks ParameterValueObject::getBlocks() const
{
    return readRanges ([] (const ParamRangeBlocks& blocks) { return blocks; });
}

void ParameterValueObject::setFullRange (float start, float end)
{
    const int blockMode = mode;
    editRanges ([=] (ParamRangeBlocks& blocks)
    {
        auto& block = blocks[blockMode];
        block.maxRange.start = block.currentRange.start = start;
        block.maxRange.end = block.currentRange.end = end;
        // Widen only: a full range narrowed from the editor must not stop a later load restoring a wider one.
        block.limits = block.limits.getUnionWith (juce::Range<float>::between (start, end));
    });
}

void ParameterValueObject::setCurrentRange (float start, float end)
{
    const int blockMode = mode;
    editRanges ([=] (ParamRangeBlocks& blocks)
    {
        blocks[blockMode].currentRange.start = start;
        blocks[blockMode].currentRange.end = end;
    });
}

void ParameterValueObject::resetCurrentRange()
{
    const int blockMode = mode;
    editRanges ([=] (ParamRangeBlocks& blocks) { blocks[blockMode].currentRange = blocks[blockMode].maxRange; });
}

void ParameterValueObject::setSkew (double skew)
{
    const int blockMode = mode;
    editRanges ([=] (ParamRangeBlocks& blocks) { blocks[blockMode].maxRange.skew = (float) skew; });
}

void ParameterValueObject::setBaseKey (int key)
{
    editRanges ([key] (ParamRangeBlocks& blocks) { blocks.pitch.baseKey = key; });
}

void ParameterValueObject::setModeRange (int modeToSet, const juce::NormalisableRange<float>& range,
                                         int baseKeyToSet, bool isKeySelectable)
{
    if (modeToSet != plainRangeMode && modeToSet != beatRangeMode && modeToSet != pitchRangeMode)
        return;

    editRanges ([&] (ParamRangeBlocks& blocks)
    {
        auto& block = blocks[modeToSet];
        if (modeToSet != plainRangeMode)
        {
            block.enabled = true;
            block.units = modeToSet == pitchRangeMode ? "semis" : "meas";
        }
        if (modeToSet == pitchRangeMode)
        {
            block.baseKey = baseKeyToSet;
            block.keySelectable = isKeySelectable;
        }
        block.maxRange = block.currentRange = range;
        block.limits = juce::Range<float>::between (range.start, range.end);
    });
}

void ParameterValueObject::clampValueIntoCurrentRange()
{
    const auto range = getCurrentRange();
    const float value = getValue();
    const float clamped = value < range.start ? range.start : juce::jmin (value, juce::jmax (range.start, range.end));
    if (clamped != value)
        setValue (clamped, true);
}

void ParameterValueObject::setBeatQuantisation (int index)
{
    if (index == 6 || index == 9) // "all ints": only the whole-number flag
    {
        wholeNumbers = true;
        return;
    }

    beatIndex = index;

    if (index != 0)
    {
        mode = beatRangeMode;
        editRanges ([] (ParamRangeBlocks& blocks)
        {
            blocks.beat.enabled = true;
            blocks.beat.units = "meas";
        });
        pitchMask = 1;
        setUnits ("meas");
    }
    else
    {
        mode = plainRangeMode;
        setUnits (getBlock (plainRangeMode).units);
    }

    clampValueIntoCurrentRange();
}

void ParameterValueObject::setPitchQuantisation (int mask)
{
    pitchMask = mask;

    if (mask == 1)
    {
        mode = plainRangeMode;
        setUnits (getBlock (plainRangeMode).units);
    }
    else
    {
        editRanges ([] (ParamRangeBlocks& blocks)
        {
            auto& pitch = blocks.pitch;
            pitch.enabled = true;
            pitch.units = "semis";
            pitch.currentRange.start = pitch.maxRange.start;
            pitch.currentRange.end = pitch.maxRange.end;
        });
        mode = pitchRangeMode;
        setUnits ("semis");
        beatIndex = 0;
    }

    clampValueIntoCurrentRange();
}

void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    if (newUnits == units)
        return;
    units = newUnits;
    editRanges ([&newUnits] (ParamRangeBlocks& blocks) { blocks.plain.units = newUnits; });
}

//==============================================================================
void ParameterValueObject::setColour (juce::Colour newColour, bool solidLightFill)
{
    colour = newColour;
    fill = juce::FillType (newColour);
    lightFill = juce::FillType (solidLightFill ? newColour : newColour.withMultipliedAlpha (0.33f));
}

void ParameterValueObject::beginGesture()
{
    gestureOnMessageThread.store (juce::MessageManager::existsAndIsCurrentThread());
    gestureActive.store (true);
    gestureMirror->postOrRunNow();
}

void ParameterValueObject::endGesture()
{
    gestureActive.store (false);
    gestureMirror->postOrRunNow();
}

void ParameterValueObject::syncGestureValue()
{
    const bool active = gestureActive.load();
    if ((bool) gestureValue.getValue() != active)
        gestureValue = active;
    // A gesture begun on another thread (a controller's move on the audio thread) is no host
    // gesture: its change reaches the host as one of its own, were the mirror to find it still
    // running.
    if (active && ! gestureOnMessageThread.load())
        return;
    for (auto& slot : hostViews)
        if (auto* view = slot.load())
            view->followGesture (active);
}

//==============================================================================
void ParameterValueObject::publishModulation() noexcept
{
    const float offset = modulationOffset.load (std::memory_order_relaxed);
    if (publishedOffset.load (std::memory_order_relaxed) != offset)
        publishedOffset.exchange (offset);
}

void ParameterValueObject::clearModulationBuffer (int numSamples) noexcept
{
    publishedOffset.exchange (0.0f);
    std::fill_n (perSampleOffsets, juce::jlimit (0, maxBlockSize, numSamples), 0.0f);
}

void ParameterValueObject::enableAudioRate()
{
    audioRateEnabled = true;
    if (audioRateBuffer == nullptr)
    {
        audioRateBuffer = std::make_unique<float[]> (maxBlockSize);
        audioRateCapacity = maxBlockSize;
    }
    if (audioRateValues == nullptr)
        audioRateValues = std::make_unique<float[]> (maxBlockSize);
}

void ParameterValueObject::prepareAudioRateBuffer (int numSamples) noexcept
{
    // The arrays are allocated by enableAudioRate before audio starts; the audio thread never does.
    if (audioRateBuffer == nullptr)
        return;

    std::fill_n (audioRateBuffer.get(), juce::jlimit (0, audioRateCapacity, numSamples), 0.0f);
    audioRateValuesReady = false;
}

void ParameterValueObject::renderAudioRateValues (int numSamples) noexcept
{
    if (! audioRateEnabled || audioRateBuffer == nullptr || audioRateValues == nullptr || audioRateValuesReady)
        return;

    const int n = juce::jlimit (0, audioRateCapacity, numSamples);
    const auto range = getMaxRange();
    const float base = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (getValue()));
    const int stride = juce::jmax (1, n / 8);
    float blockMax = 0.0f, blockMin = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float offset = audioRateBuffer[(size_t) i];
        if (! std::isfinite (offset))
            offset = 0.0f;

        blockMax = juce::jmax (blockMax, offset);
        blockMin = juce::jmin (blockMin, offset);
        if (i % stride == 0)
            pushHistory (offset);

        audioRateValues[(size_t) i] = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, base + offset));
    }

    audioRateMax.exchange (blockMax);
    audioRateMin.exchange (blockMin);
    audioRateValuesReady = true;
}

void ParameterValueObject::pushHistory (float offset) noexcept
{
    const int index = audioRateHistoryIndex.load (std::memory_order_relaxed);
    audioRateHistory[index % historySize].store (offset, std::memory_order_relaxed);
    // The count runs on for the readers; long before it would overflow it steps back by whole
    // rings, so it stays positive and keeps its place in the ring.
    constexpr int wrapAt = historySize << 24;
    const int next = index + 1 < wrapAt ? index + 1 : historySize + (index + 1) % historySize;
    audioRateHistoryIndex.store (next, std::memory_order_release);
}

void ParameterValueObject::resetModulation() noexcept
{
    audioRateMax.exchange (0.0f);
    audioRateMin.exchange (0.0f);
    audioRateResetPending.store (true, std::memory_order_release);
}

void ParameterValueObject::takePendingReset() noexcept
{
    if (! audioRateResetPending.load (std::memory_order_relaxed)
        || ! audioRateResetPending.exchange (false, std::memory_order_acquire))
        return;

    audioRateWritten = false;
    audioRateHistoryIndex.store (0, std::memory_order_relaxed);
    for (auto& entry : audioRateHistory)
        entry.store (0.0f, std::memory_order_relaxed);
    audioRateMax.exchange (0.0f);
    audioRateMin.exchange (0.0f);
    if (audioRateBuffer != nullptr)
        std::fill_n (audioRateBuffer.get(), audioRateCapacity, 0.0f);
    if (audioRateValues != nullptr)
        std::fill_n (audioRateValues.get(), maxBlockSize, 0.0f);
    audioRateValuesReady = false;
}
