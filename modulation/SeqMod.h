#pragma once

#include "framework/dsp/handoff/TripleBuffer.h"
#include "modulation/AutoMod.h"

#include <array>
#include <atomic>

/*  The step sequencer (kind 4): a looping sequence of 4 to 64 steps over "Length" measures.
    Each step glides toward a destination ("Dest": the next step, the previous one, the maximum,
    the minimum or zero) with one of four shapes ("Shape", "Skew") by an amount ("Amt").

    The sequence is a table of N values (128 unless a loaded state says otherwise, at least 1
    and at most maxTableSize): the start entry of each step holds the step's value (-1..1), the
    other entries the glide that rebuildShapeTable computes. The editor draws into it and the
    processor may record a parameter into it; both work under stepLock, and every change
    publishes a copy that the audio thread plays, so the audio thread never waits for a stroke
    or a rebuild. Output: bipolar the table value, unipolar (value + 1) / 2. */
class SeqMod : public AutoMod,
               public juce::ChangeListener
{
public:
    static constexpr int defaultTableSize = 128;
    static constexpr int maxTableSize = 1024;

    enum Shape { linear = 1, bezier = 2, quad = 3, exponential = 4 };
    enum Destination { toNext = 1, toPrevious = 2, toMax = 3, toMin = 4, toZero = 5 };

    SeqMod();
    ~SeqMod() override;

    // Editor (message thread)
    void fillSteps (float value);
    float getValueAt (float position);
    /** Where the last block the audio thread ran left the sequence, 0..1 (for the play dot). */
    float getCurrentPosition() const noexcept;
    void setValueAt (float position, float value);
    void setDrawing (bool isDrawing);
    /** True while a drawing stroke is in progress (for the editor's play dot). */
    bool isDrawing() const;
    void setRecordedFlag (bool flag) { recordedFlag = flag; }

    // Processor
    void setRecordTarget (MidiParam* target);

    /** The table index of the start of the step that holds a position (any value: positions
        outside 0..1 wrap, values that are not numbers count as 0). */
    int stepIndexAt (double position) const noexcept;
    /** The sequence position of a state, 0..1 (synced to the transport or free-running). */
    float getPosition (const ModState* state) const noexcept;
    /** Recomputes every glide entry from the step values and publishes the table. */
    void rebuildShapeTable();

    /** The lock of the table, for views that read several entries as one picture. */
    juce::CriticalSection& getStepLock() noexcept { return stepLock; }
    int getTableSize() const;
    float getTableEntry (int index) const;

    void process (ModState::Ptr state) override;
    void loadState (juce::ValueTree tree) override;
    void saveState (juce::ValueTree tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { rebuildShapeTable(); }

    std::atomic<bool> recordArmed { false };
    std::atomic<bool> recordedFlag { false };
    std::atomic<int> shapeCode { 1 }, destCode { 1 };
    std::atomic<float> armedValue { -1.0f };

    MidiParam* stepsParam = nullptr;
    MidiParam* shapeParam = nullptr;
    MidiParam* skewParam = nullptr;
    MidiParam* destParam = nullptr;
    MidiParam* amtParam = nullptr;
    MidiParam* lengthParam = nullptr;

private:
    struct TableCopy
    {
        std::array<float, maxTableSize> values {};
        int size = 0;
    };

    int stepCount() const noexcept;
    static int stepIndexAt (double position, int steps, int tableSize) noexcept;
    float entryOr0 (int index) const noexcept;
    void rebuildLocked() noexcept;
    void publishLocked() noexcept;
    void setValueLocked (float position, float value) noexcept;
    void recordGesture (const ModState& state) noexcept;
    void setTable (const juce::Array<float>& values);

    juce::CriticalSection stepLock;
    juce::Array<float> table;              // editor side, under stepLock
    bool drawing = false;                  // under stepLock
    int lastDrawnIndex = -1;               // under stepLock
    std::atomic<MidiParam*> recordTarget { nullptr };
    TripleBuffer<TableCopy> published;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SeqMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeqMod)
};
