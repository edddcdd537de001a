#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

#include "framework/AtomicColour.h"
#include "framework/DeferredNotifier.h"
#include "framework/dsp/handoff/AudioReadable.h"

class HostViewReport;

/** Which range block of a value object is active. */
enum ParamRangeMode
{
    plainRangeMode = 0,
    beatRangeMode = 1,
    pitchRangeMode = 2
};

/** One of the three range blocks of a value object (plain, beat in measures, pitch in semitones). */
struct ParamRangeBlock
{
    bool enabled = false;
    juce::NormalisableRange<float> maxRange { 0.0f, 1.0f };
    juce::NormalisableRange<float> currentRange { 0.0f, 1.0f };
    // The widest range this system has given the block; ranges read from a stored state stay inside it.
    juce::Range<float> limits { 0.0f, 1.0f };
    int baseKey = 0;
    bool keySelectable = false;
    juce::String units;
    float defaultValue = 0.0f; // a proportion (0..1, before skew) of maxRange
};

/** The three range blocks of a value object, by ParamRangeMode. */
struct ParamRangeBlocks
{
    ParamRangeBlock plain, beat, pitch;

    ParamRangeBlock& operator[] (int mode) noexcept
    {
        return mode == beatRangeMode ? beat : (mode == pitchRangeMode ? pitch : plain);
    }
    const ParamRangeBlock& operator[] (int mode) const noexcept
    {
        return mode == beatRangeMode ? beat : (mode == pitchRangeMode ? pitch : plain);
    }
};

/** Snaps a value in measures to a beat division; see the table of divisions in the .cpp. */
double quantiseBeatDivision (double measures, int beatIndex);

/** The modulation members of a value object: written by the modulators on the audio thread,
    read by the processing blocks and (through the published atomics) by the editors. */
struct ParamModulation
{
    static constexpr int maxBlockSize = 8192;
    static constexpr int historySize = 64;

    // Written by the audio thread; other threads read them (and a load writes the offset).
    std::atomic<float> modulationOffset { 0.0f };
    float perSampleOffsets[maxBlockSize] {};
    std::atomic<float> publishedOffset { 0.0f };
    std::atomic<float> modulationSum { 0.0f };
    // Links that the editors made to this value: they count them, the audio thread reads them.
    std::atomic<int> linkCount { 0 };

    // Audio thread only: whether a modulator moved the value, and in which block it last did,
    // so that a value no modulator reaches any more gets its own value back.
    bool heldByModulation = false;
    juce::uint32 modulatedInBlock = 0;

    bool audioRateEnabled = false;
    std::unique_ptr<float[]> audioRateBuffer;
    std::unique_ptr<float[]> audioRateValues;
    int audioRateCapacity = 0;
    bool audioRateValuesReady = false;
    bool audioRateWritten = false;
    std::atomic<float> audioRateMax { 0.0f };
    std::atomic<float> audioRateMin { 0.0f };
    std::atomic<bool> audioRateResetPending { false };
    // What the editors draw of the audio-rate modulation, written by the audio thread: the
    // follower's colour and a ring of recent offsets, whose index is published after its entry.
    AtomicColour audioRateColour { juce::Colour (0xffffff00) };
    std::atomic<float> audioRateHistory[historySize] {};
    std::atomic<int> audioRateHistoryIndex { 0 };
};

/** The reference-counted value store behind one or more MidiParams: values, ranges,
    quantisation, colours and icons, gesture flags and modulation.

    It maps nothing by itself: MidiParam::setNormalisedValue is the one write path, which reads
    the active range block and the quantiser from here and stores its results here. Values are
    single atomics, so the audio thread, the message thread and the editors never lock. */
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public ParamModulation
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject*) = 0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    void copyRangesFrom (const ParameterValueObject& other);

    void addListener (Listener*);
    void removeListener (Listener*);
    /** Synchronous delivery runs the listeners at once when called on the message thread;
        from any other thread (the audio thread among them) delivery is posted, lock-free. */
    void notifyListeners (bool synchronous);

    // Host views: the host-visible parameters over this value (several share one: a wrapper and
    // the inner parameter, the host's bypass and the enable switch). A write through one of them
    // tells the others, deferred, so the host reads every view right and the writing thread
    // never takes a host listener's lock. Added and removed on the message thread.
    static constexpr int maxHostViews = 4;
    void addHostView (HostViewReport* view) noexcept;
    void removeHostView (HostViewReport* view) noexcept;
    /** Lock-free and allocation-free: posts every view but `writer` (which may be null). */
    void postHostViews (const HostViewReport* writer) noexcept;
    /** After a host write through `writer`: every other view has the host read the value again
        once the host's writes to this value have paused (or when it asks for the state), so a
        burst of automation asks once. Lock-free and allocation-free. */
    void postOtherViewsOnceTheHostPauses (const HostViewReport* writer) noexcept;
    /** Message thread: tells the host now what the posted views would tell it later. */
    void deliverPendingHostViews();
    bool hasPendingHostViews() const noexcept;
    /** Who changed the value last, as its host views see it: the plug-in itself (a control, a
        controller, a preset), a host through one of them, or a host's restore. It decides how
        the views tell the host (HostViewReport). Any thread, lock-free. */
    void noteHostWriteThrough (const HostViewReport* view) noexcept { lastHostWriter.store (view); }
    /** After a host write through `view` has been taken: whether it may have crossed a report
        (see Crossings below). Any thread, lock-free. */
    void noteHostWriteLanded (const HostViewReport* view, bool movedTheValue) noexcept;
    /** A change of the plug-in's own, taken when the host's restores stood at `marksWhenTaken`
        (restoreMarks(), read before the value was written). */
    void noteOwnChange (juce::uint32 marksWhenTaken) noexcept
    {
        ownChangeRestoreCount.store (marksWhenTaken);
        // Marked before the change counts as the plug-in's: a restore that ends from here on
        // finds the mark, or the change's own report finds the restore ended (see endHostRestore).
        if (isHostRestoreUnderWay())
            ownChangeDuringRestore.store (true);
        else if (marksWhenTaken == restoreMarks())
            ownChangeDuringRestore.store (false); // taken after any restore: its report tells the value in use
        lastHostWriter.store (nullptr);
    }
    bool lastChangedByThePlugin() const noexcept { return lastHostWriter.load() == nullptr; }
    bool lastSetByAHostRestore() const noexcept { return lastHostWriter.load() == restoredByTheHost(); }
    /** Whether a restore of the host's began or ended after the plug-in's last own change was
        taken: the change came before the restore, or while it was under way. The restore replaced
        it, or, had the change landed after the restore's own write, the host holds another value
        than the one in use. Any thread, lock-free. */
    bool ownChangeTakenBeforeARestore() const noexcept { return ownChangeRestoreCount.load() != restoreMarks(); }
    /** Before a write that is no change of the plug-in's own (the restore's, the host's): a
        change noted during a restore before this write is replaced by it, so the host need
        not read the value again for it. Any thread, lock-free. */
    void noteOtherWrite() noexcept
    {
        if (isHostRestoreUnderWay())
            ownChangeDuringRestore.store (false);
    }
    /** Once no restore is under way: whether a change of the plug-in's own was noted while one
        was. The mark is taken: it asks for one report. Any thread, lock-free. */
    bool takeOwnChangeDuringRestore() noexcept { return ownChangeDuringRestore.exchange (false); }
    /** A change of the plug-in's own: every host view but `writer` (which may be null) tells
        the host, and no earlier host write holds that report back. `marksWhenTaken` is
        restoreMarks() as it stood before the value was written (by default: now). A state
        applied in the background is no edit of anyone's: its values are read back by the host
        when the application ends, and nothing is posted (false). Lock-free and allocation-free. */
    bool postOwnChange (const HostViewReport* writer) noexcept { return postOwnChange (writer, marksOfAChangeTakenNow()); }
    bool postOwnChange (const HostViewReport* writer, juce::uint32 marksWhenTaken) noexcept
    {
        if (ScopedBackgroundWrites::current() != 0)
            return false;
        noteOwnChange (marksWhenTaken);
        postHostViews (writer);
        return true;
    }

    // Crossings. A host that queues its own writes and hands them on later (JUCE's host does, on
    // its next tick, when it writes from a thread of its own) may take a report sent meanwhile
    // through the same view over a write it made before the report reached it: it then shows the
    // report's value while the value in use is its own later-arriving write. A host write that
    // arrives soon after a report through its view, other than on an audio thread, is therefore
    // taken as possibly crossed, and the view has the host read the value again once the host's
    // writes through it have paused for a while (or at once when the host asks for the state).
    // Every other host write follows a write of the host's own, whose order it knows, and is
    // never told back.
    /** Marks the calling thread as one the host processes audio on (any thread, lock-free). A
        host hands such a thread its writes in the order it made them, after any report it took:
        they are never taken as crossed. */
    static void noteAudioThread() noexcept;
    /** Message thread: a view has just told the host the value as an edit. */
    void noteReportSent (const HostViewReport* view) noexcept;
    /** Message thread: whether `view` should have the host read the value again now, though
        the host wrote it last, because that write may have crossed its report. */
    bool takeCrossingDue (const HostViewReport* view) noexcept;
    /** How long the host's writes through a view must pause before a crossing is told. */
    static constexpr juce::uint32 hostWritePauseMs = 200;
    /** How long after a report a host write may still have been made before the host had it
        (a host's queue is handed on within a tick or two, later on a busy machine). */
    static constexpr juce::uint32 crossingWindowMs = 1000;
    bool lastWrittenByHostThrough (const HostViewReport* view) const noexcept
    {
        return view != nullptr && lastHostWriter.load() == view;
    }

    // Write order against a state applied in the background. A restore writes the host's
    // values at once and applies the rest later on a worker; a write of the host or the user
    // made after the restore began must not be undone by that worker.
    /** Marks a write of the host or the user (any thread, lock-free). */
    void noteDirectWrite() noexcept;
    /** The stamp a restore takes once it has written its values at once. */
    static juce::uint32 currentWriteStamp() noexcept;
    /** While one lives, value writes on this thread are a background application of a state
        restored at `stamp`: each skips a value the host or the user wrote since. Nested scopes
        keep the earliest stamp. */
    class ScopedBackgroundWrites
    {
    public:
        explicit ScopedBackgroundWrites (juce::uint32 stamp) noexcept;
        ~ScopedBackgroundWrites();
        /** The stamp in force on this thread, 0 outside any scope. */
        static juce::uint32 current() noexcept;
    private:
        juce::uint32 previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedBackgroundWrites)
    };
    /** False when this thread applies a state in the background and the host or the user has
        written this value since that state was restored. */
    bool mayBeWrittenHere() const noexcept;
    /** True when the host or the user wrote this value after `stamp`. */
    bool writtenDirectlySince (juce::uint32 stamp) const noexcept { return lastDirectWrite.load() > stamp; }

    // A host's restore of a state into this value. The restored value is not told: the host
    // reads it back from the restore (a VST3 host gives the edit controller the state and hears
    // the values changed), and a report would reach it as the user's edit, crossing whatever
    // the host writes right after the restore. What was still waiting to be told when the
    // restore began, or was posted during it, is dropped: the restore replaces the value, and
    // the host reads the one in use back. A change the plug-in took before the restore ended
    // (begun before the restore began, or while it was under way) never reaches the host as an
    // edit, however late its report comes: the host reads the value in use again once the
    // restore has ended (a change that landed after the restore's own write is that value).
    //
    // A report to the host and a restore exclude each other: a report is sent only inside a
    // ReportToHost that found no restore under way, and beginHostRestore, once it has marked
    // the restore, waits for the reports under way to end (waitForReportsToHost). So a report
    // either ends before the restore goes on, or finds it begun and sends nothing; one the host
    // still holds in its own call when the restore begins sends no edit after it
    // (ReportToHost::restoreBegunSince), only the end of a gesture it opened.
    void beginHostRestore() noexcept;
    /** Ends the restore: the value counts as the host's, until the next change of anyone's.
        A restore that took nothing (`restored` false: the state was refused) leaves the value as
        it was; a change of the plug-in's that it dropped has the host read the value again. */
    void endHostRestore (bool restored = true) noexcept;
    bool isHostRestoreUnderWay() const noexcept { return restoresUnderWay.load() > 0; }
    /** How many times a restore has begun or ended: read before a change of the plug-in's own
        is written, and again when it is reported. */
    juce::uint32 restoreMarks() const noexcept { return restoreCount.load(); }
    /** restoreMarks() as a change of the plug-in's own taken now counts them, read before the
        change is written. Inside a BlockOfChanges the change counts as taken when the block
        began: if a restore of the instance began or ended since, the marks are ones from before
        the last mark, so the change is one taken before a restore (never an edit). */
    juce::uint32 marksOfAChangeTakenNow() const noexcept
    {
        const auto marks = restoreMarks();
        return BlockOfChanges::restoreSinceItBegan() ? marks - 1 : marks;
    }

    /** While one lives on a thread (the audio thread, for one process call of the host's), the
        plug-in's own changes made on it (a learnt controller's move, anything taken from the
        call's MIDI) count as taken when it began. The host handed the call's events before a
        restore it began meanwhile, however late the audio thread gets to them: a restore of the
        instance that began or ended since the block began (`instanceRestores` moved: the
        instance counts each restore's beginning and end before its values mark them) makes them
        no edit, and the host reads the value in use again. Nested blocks keep the outermost.
        One atomic load at the start and one per change: lock-free and allocation-free. */
    class BlockOfChanges
    {
    public:
        explicit BlockOfChanges (const std::atomic<juce::uint32>& instanceRestores) noexcept;
        /** A block whose changes count from `marksAtStart`, the instance's restore marks read
            where the host's call began (before the wrapper passed its events on). */
        BlockOfChanges (const std::atomic<juce::uint32>& instanceRestores, juce::uint32 marksAtStart) noexcept;
        ~BlockOfChanges();
        /** Whether the instance's restores moved since the outermost block on this thread began
            (false outside any block). */
        static bool restoreSinceItBegan() noexcept;
    private:
        const std::atomic<juce::uint32>* previousRestores;
        juce::uint32 previousAtStart;
        JUCE_DECLARE_NON_COPYABLE (BlockOfChanges)
    };

    /** While one lives, a report of this value may be sent to the host (mayTell()): no restore
        was under way when it began, and a restore that begins meanwhile waits for it to end.
        Any thread (the message thread sends reports); allocation-free; `object` may be null. */
    class ReportToHost
    {
    public:
        explicit ReportToHost (ParameterValueObject* object) noexcept;
        ~ReportToHost();
        bool mayTell() const noexcept { return allowed; }
        /** Whether a host's restore has begun since this report began: the value it was to
            tell is dropped, whatever of the report is still to come (the host may hold the
            report in one of its calls for as long as it likes). */
        bool restoreBegunSince() const noexcept
        {
            // Under way counts too: a restore counted just before this report read the count
            // may have been marked under way just after the report looked.
            return object != nullptr && (object->restoreMarks() != restoresAtStart || object->isHostRestoreUnderWay());
        }
    private:
        ParameterValueObject* object;
        bool allowed = true;
        juce::uint32 restoresAtStart = 0;
        JUCE_DECLARE_NON_COPYABLE (ReportToHost)
    };
    /** After beginHostRestore: waits until no report of this value is under way on another
        thread, at most until `deadlineMs` (juce::Time::getMillisecondCounter); whether none is.
        A host that waits in its own call for the thread restoring would otherwise never let
        the report end. Past the deadline it waits on while the reporting thread is runnable
        (at work, or waiting for a core on a busy machine: not held by the host), up to
        reportRunnableWaitMs in all. */
    static constexpr juce::uint32 reportRunnableWaitMs = 10000;
    bool waitForReportsToHost (juce::uint32 deadlineMs) const noexcept;

    // Values
    /** Plain values within this distance of 0 are stored as 0. */
    static constexpr float nearZero = 1.0e-8f;
    float getValue() const noexcept { return plainValue.load (std::memory_order_relaxed); }
    void setValue (float newPlainValue, bool notify);
    float quantise (float plain) const;
    void setDefaultValue (float value, bool isProportion);
    float getDefaultValue() const;

    // Ranges and quantisation. The range blocks change as one unit: a writer (the message
    // thread, a load's worker) edits a copy of all three and swaps it in, so a reader on any
    // thread, the audio thread among them, sees every range whole, from before or after an
    // edit, without a lock or an allocation.
    /** The active block's ranges: any thread. */
    juce::NormalisableRange<float> getMaxRange() const noexcept;
    juce::NormalisableRange<float> getCurrentRange() const noexcept;
    /** Reads the blocks as one unit: any thread. Nothing inside may change the ranges. */
    template <typename Read>
    auto readRanges (Read&& read) const noexcept
    {
        const AudioReadable<ParamRangeBlocks>::Reader reader (ranges);
        return read (*reader.get());
    }
    /** A copy of the blocks (copies text: not on the audio thread). */
    ParamRangeBlocks getBlocks() const;
    ParamRangeBlock getBlock (int blockMode) const { return getBlocks()[blockMode]; }
    /** Writers, never the audio thread: edits the blocks and publishes them as one unit. */
    template <typename Edit>
    void editRanges (Edit&& edit)
    {
        ranges.update (std::forward<Edit> (edit));
    }
    void setFullRange (float start, float end);
    void setCurrentRange (float start, float end);
    void resetCurrentRange();
    void setSkew (double skew);
    void setModeRange (int modeToSet, const juce::NormalisableRange<float>& range, int baseKeyToSet, bool isKeySelectable);
    void setBeatQuantisation (int index);
    void setPitchQuantisation (int mask);
    void setBaseKey (int key);
    void setUnits (const juce::String& newUnits);

    // Colours and icons
    void setColour (juce::Colour newColour, bool solidLightFill);
    juce::Colour getColour() const { return colour.withAlpha (1.0f); }
    void setIcon (const juce::Path& path) { icon = path; }
    void setAltIcon (const juce::Path& path) { altIcon = path; }
    /** The icon that buttons draw (the alternative one while the value is on): its path,
        fill and stroke fill. */
    void setIcon (const juce::Path& path, const juce::FillType& fillType, const juce::FillType& strokeFill)
    {
        icon = path;
        iconFill = fillType;
        iconStroke = strokeFill;
    }
    void setAltIcon (const juce::Path& path, const juce::FillType& fillType, const juce::FillType& strokeFill)
    {
        altIcon = path;
        altIconFill = fillType;
        altIconStroke = strokeFill;
    }

    // Gesture: the live flag is an atomic (the audio thread sets it for MIDI triggers); the
    // juce::Value mirror that the controls listen to is written on the message thread only, and
    // there every host view of the value follows it (the host hears the user hold the control
    // through each parameter that shows it). A gesture begun and ended off the message thread
    // reaches no host: each change in it is a gesture of its own there.
    void beginGesture();
    void endGesture();
    bool isGestureActive() const noexcept { return gestureActive.load(); }

    // Modulation (audio thread unless said otherwise)
    bool hasModLinks() const noexcept { return linkCount > 0; }
    void publishModulation() noexcept;
    void clearModulationBuffer (int numSamples) noexcept;
    /** Message thread, before audio runs: marks the object as taking an audio-rate source and
        allocates its per-sample arrays, so the audio thread never allocates. */
    void enableAudioRate();
    void prepareAudioRateBuffer (int numSamples) noexcept;
    void renderAudioRateValues (int numSamples) noexcept;
    /** Any thread: clears the audio-rate modulation. The display values go at once; the
        arrays, which the audio thread writes, are cleared by it (takePendingReset). */
    void resetModulation() noexcept;
    /** Audio thread, before a block's modulation: carries out a reset asked for since the last. */
    void takePendingReset() noexcept;
    /** Audio thread: adds an offset to the drawn history. */
    void pushHistory (float offset) noexcept;

    juce::Path icon, altIcon;
    juce::FillType iconFill { juce::Colours::transparentBlack };
    juce::FillType lightFill { juce::Colours::white };
    juce::FillType altIconFill { juce::Colours::transparentBlack };
    juce::FillType iconStroke { juce::Colours::white };
    juce::FillType altIconStroke { juce::Colours::white };
    juce::FillType fill { juce::Colours::white };
    juce::Colour colour { 0x00ffffff };
    juce::String units;
    // The quantisation and the active block: a load or the editor sets them while the audio
    // thread maps values through them.
    std::atomic<int> beatIndex { 0 };
    std::atomic<int> pitchMask { 1 };
    std::atomic<bool> wholeNumbers { false };
    std::atomic<float> normalisedValue { 0.0f };
    std::atomic<bool> valueSet { false };
    std::atomic<float> plainValue { 0.0f };
    std::atomic<int> mode { plainRangeMode };
    juce::Value gestureValue { juce::var (false) };
    juce::Value activeValue { juce::var (true) };
    bool debugView = false;
    /** Set while a sequencer modulator records this value (the knob's ring turns red). */
    std::atomic<bool> recording { false };

private:
    void callListeners();
    void clampValueIntoCurrentRange();
    int modeForDefault() const noexcept;
    void syncGestureValue();

    AudioReadable<ParamRangeBlocks> ranges;
    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock; // never taken by the audio thread
    std::atomic<HostViewReport*> hostViews[maxHostViews] {};
    // Per host view: when a report went out since the host last wrote through it, and when a
    // host write may have crossed such a report (0: none; dueNow: tell at once).
    std::atomic<juce::uint32> reportSentAtMs[maxHostViews] {};
    std::atomic<juce::uint32> crossedAtMs[maxHostViews] {};
    // Per host view: when a host write through another view last moved the value, while the
    // view has not told the host yet (0: nothing to tell).
    std::atomic<juce::uint32> otherViewWrittenAtMs[maxHostViews] {};
    static constexpr juce::uint32 dueNow = 1;
    int slotOf (const HostViewReport* view) const noexcept;
    /** Message thread: has each view a host write may have crossed, or whose value a host
        write through another view moved, tell the host the value, once the host's writes have
        paused (or at once). */
    void tellCrossings (bool evenWhileTheHostWrites);
    void tellCrossingsOnceTheHostPauses() { tellCrossings (false); }
    void forgetCrossings() noexcept;
    /** The view the host wrote through last, restoredByTheHost(), or null: the plug-in's own change. */
    std::atomic<const void*> lastHostWriter { nullptr };
    static const void* restoredByTheHost() noexcept;
    std::atomic<juce::uint32> lastDirectWrite { 0 }, restoresUnderWay { 0 };
    // Restores begun and ended, and their count when the plug-in's last own change was taken;
    // whether one was noted while a restore was under way; reports to the host under way.
    std::atomic<juce::uint32> restoreCount { 0 }, ownChangeRestoreCount { 0 };
    std::atomic<bool> ownChangeDuringRestore { false };
    std::atomic<int> reportsToHost { 0 };
    // The system's id of the thread that began the last report (written by each ReportToHost,
    // read by a restore that waits): whether that thread still runs or waits in the host.
    std::atomic<int> reportingThread { 0 };
    std::atomic<bool> gestureActive { false }, gestureOnMessageThread { false };
    std::unique_ptr<DeferredNotifier> listenerDelivery, gestureMirror, crossingCheck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
