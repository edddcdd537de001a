#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <optional>

#include "framework/MidiParam.h"
#include "framework/ObjectWithParamArray.h"
#include "framework/dsp/handoff/AudioReadable.h"
#include "framework/dsp/handoff/LockFreeQueue.h"
#include "modulation/TransportTerms.h"

class MySharedData;

/** One link from a modulator to a parameter, with a depth from -1 to 1. */
struct ModLink
{
    juce::WeakReference<MidiParam> target;
    float scalar = 1.0f;
    /** Made by a processor for a modulator of its own (InternalPlugin::getModulatorFor): such a
        link is never in its target's link count. */
    bool processorsOwn = false;
    /** Whether the link is in its target's ParameterValueObject::linkCount now; AutoMod's link
        operations keep it, so a link that ends takes back exactly what it added. */
    bool counted = false;
};

/** The base of every modulator: it produces one control value per sample and adds it, scaled by
    each link's depth, to the modulation of the linked parameters.

    Kinds: 0 empty slot, 1 LFO, 2 envelope follower, 3 ADSR, 4 sequencer, 5 meta, 6 curve,
    7 MIDI (no class), 8 audio follower. The links are read by the audio thread without a lock:
    they are swapped, never edited in place. */
class AutoMod : public juce::ReferenceCountedObject,
                public juce::ChangeBroadcaster,
                public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutoMod>;
    using LinkList = juce::Array<ModLink>;

    enum Type
    {
        emptyType = 0,
        lfoType = 1,
        envelopeFollowerType = 2,
        adsrType = 3,
        sequencerType = 4,
        metaType = 5,
        curveType = 6,
        midiType = 7,
        audioType = 8
    };

    /** The per-block run state of a modulator in one hosting processor. */
    struct ModState : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ModState>;
        static constexpr int maxBlockSize = 8192;

        ModState();

        juce::int64 sampleCount = 0;
        float inputLevel = 0.0f;
        /** Per-sample values that never give their storage back: shrinking for a shorter block
            and growing again never touches the heap. */
        using Samples = juce::Array<float, juce::DummyCriticalSection, 2 * maxBlockSize>;
        Samples inputSamples;
        Samples output;
        int numSamples = 0;
        float position = 0.0f;
        int stage = 0;
        bool gate = false;
        float releaseLevel = 0.0f;
        float phase = 0.0f;
        /** The phase in full precision while `phase` still holds it rounded (a block boundary
            then never rounds a running phase); anyone may set `phase` alone. */
        double precisePhase = 0.0;
        /** The hosting processor's sample clock up to which this state has run; -1 until its
            first block. */
        juce::int64 clock = -1;
        float lastTarget = 0.0f;
        float holdCounter = 0.0f;
        /** The transport the hosting processor's host gave it for this block, set by the
            processor before the state runs; none for a state no processor runs. */
        std::optional<TransportTerms> transport;

        /** Sizes the output to n values without allocating (n is clamped to the reserved 8192). */
        void setOutputSize (int n) noexcept;
    };

    using StateArray = juce::ReferenceCountedArray<ModState, juce::CriticalSection>;
    using ModArray = juce::ReferenceCountedArray<AutoMod, juce::CriticalSection>;

    explicit AutoMod (int typeCode = emptyType);
    ~AutoMod() override;

    virtual void trigger (ModState::Ptr state, bool restart);
    virtual void trigger (bool restart) {}
    virtual void process (ModState::Ptr state) {}
    /** Whether process reads the state's inputLevel; the host works the level out only for a
        block with a modulator that does. */
    virtual bool readsInputLevel() const noexcept { return true; }
    /** Audio thread: runs the state's free-running clock on over samples in which the
        modulators were not evaluated (a load in progress, a busy list), as evaluating them
        would have, so a free-running modulator's timing never depends on such blocks. */
    virtual void advanceSkipped (ModState& state, juce::int64 numSamples) noexcept;
    virtual void loadState (juce::ValueTree tree);
    virtual void saveState (juce::ValueTree tree) {}
    /** Before playing, on the thread that prepares the processor (never the audio thread):
        makes ready what the kind would otherwise get ready in the background while it plays. */
    virtual void prepareToPlay() {}
    /** The kind's editor, owned by the caller, from the interface layer; null for kinds without
        one and where no interface is installed. Message thread only. */
    virtual juce::Component* createUI();

    void addModState (ModState::Ptr state);
    void removeModState (ModState::Ptr state);
    void setType (int typeCode);
    int getType() const noexcept { return type.load(); }
    juce::Path getTypeIcon() const;
    /** The short name the editors show when the modulator has no name of its own. */
    static juce::String getTypeName (int typeCode);
    void pushDisplayValue (ModState::Ptr state) noexcept;

    /** What the editors draw of the current state. The state is the audio thread's: it
        publishes these with each display value, and the editors read them on any thread. */
    struct ShownState
    {
        std::atomic<float> output { 0.0f }, phase { 0.0f }, target { 0.0f }, inputLevel { 0.0f }, position { 0.0f };
        std::atomic<int> stage { 0 };
    };
    ShownState shown;

    /** The name a rack slot shows: the modulator's own name, else its kind's short name. */
    juce::String getDisplayName() const;
    /** The last 70 display values, oldest first, after moving what the audio thread queued into
        the history ring (only when more than two values wait). Message thread. */
    juce::Array<float> getDisplayHistory();
    static constexpr int displayHistorySize = 70;

    // Links (message thread or load-save thread; the audio thread reads them through a Reader)
    //
    // Each link operation keeps the link counts of the targets' value objects: a parameter's
    // count is the number of links that reach it with a non-zero depth from modulators that
    // are not built in, still belong to their processor and are not empty slots, leaving out
    // the links a processor makes for its own modulators. Nothing else writes the counts.

    /** Who makes a link: the user (editors, stored states) or a processor for itself. */
    enum class LinkOrigin { user, processor };

    const LinkList& getLinks() const noexcept { return links.current(); }
    void addLink (MidiParam* target, float depth, LinkOrigin origin = LinkOrigin::user);
    /** Appends links as they are given (a stored state's), counting them like addLink. */
    void addLinks (const LinkList& more);
    /** Sets the depth of the first link to the value object, adding one when there is none. The
        processor's origin makes the link its own; the user's leaves an existing link's origin. */
    void setLinkDepthFor (ParameterValueObject* target, MidiParam* param, float depth,
                          LinkOrigin origin = LinkOrigin::user);
    void removeLinkAt (int index);
    void clearLinks();
    /** The modulator has left its processor's lists (removed or replaced): its links stay with
        it but no longer count, now or after any later edit. */
    void stopCountingLinks();
    bool isEnabled() const noexcept { return enabled.load(); }
    /** Audio thread: the transport a state runs on, the one its processor gave it for this
        block (in a host with several instances, each its own host's); the shared transport as
        last published for a state that no processor runs. */
    TransportTerms transportOf (const ModState* state) const noexcept;

    std::atomic<bool> enabled { true };
    juce::Colour colour;
    LockFreeQueue displayQueue;
    juce::Array<float> history;
    int historyIndex = 0;
    juce::String name;
    /** The processor's own modulator (set before it is linked): its links are not counted. */
    bool isBuiltIn = false;
    StateArray states;
    juce::CriticalSection lock;
    ModState::Ptr currentState;
    std::shared_ptr<MySharedData> sharedData;
    MidiParam* syncParam = nullptr;
    MidiParam* rangeParam = nullptr;
    MidiParam* loopModeParam = nullptr;
    juce::WeakReference<MidiParam> primaryTarget;
    /** The links as the audio thread reads them, through an AudioReadable::Reader. */
    const AudioReadable<LinkList>& getLinksToRead() const noexcept { return links; }

    /** Calls `visit (target, link)` for each link whose target still exists, reading the links
        as the audio thread does (never waiting). */
    template <typename Visit>
    void forEachLiveTarget (Visit&& visit) const noexcept
    {
        const AudioReadable<LinkList>::Reader reader (links);
        if (reader)
            for (const auto& link : *reader.get())
                if (auto* target = link.target.get())
                    visit (*target, link);
    }

protected:
    /** The kinds that generate values start with a state of their own. It stays referenced
        here, so making another state current never frees it on the audio thread. */
    void createOwnState();
    /** Audio thread: makes a state current when the lock is free (tried, never waited for).
        The state stays referenced by its list or as the own state, so nothing is freed here. */
    void makeStateCurrent (ModState* state) noexcept;
    ModState::Ptr ownState;

private:
    /** Whether a link belongs in its target's count now (see the link operations). */
    bool linkCounts (const ModLink& link) const;
    /** Raises or lowers the targets' counts so each link's `counted` matches linkCounts. */
    void updateLinkCounts (LinkList& list) const;
    static void uncount (ModLink& link);

    std::atomic<int> type { emptyType };
    AudioReadable<LinkList> links;
    bool countingLinks = true; // written and read under the links' writer lock

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoMod)
};

/** Makes the state array as long as the modulator array, registering new states with the
    modulator at their index. */
void syncModStates (AutoMod::StateArray& states, AutoMod::ModArray& mods);

/** Moves one block of modulator values into the link targets: per-sample offsets for targets
    that take them, and the last value times depth into each target's modulation sum. */
void applyModulators (AutoMod::ModArray& mods, AutoMod::StateArray& states, AutoMod::StateArray& fallback,
                      int numSamples, bool resizeOutputs, bool writePerSample,
                      ParameterValueObject* onlyTarget = nullptr) noexcept;
