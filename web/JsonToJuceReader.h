#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>

/*  Turns a JSON answer into a value tree: scalar members become properties, nested
    objects and arrays become children named by their keys, array elements become
    children "array"/"object" or properties "0", "1", ...

    Object members are visited from the last to the first, so properties and children
    stand in the reverse order of the JSON text; consumers rely on that order.

    The conversion always runs on the caller's thread; run() only exists so a stored
    value can be converted in the background under an optional lock. The thread is never
    started; should it run, it is asked to stop and waited for, never killed. */
class JsonToJuceReader : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** Answers nested deeper, or with more entries in one object or array, are refused
        while they are read (framework/JsonReader): no real answer comes near. */
    static constexpr int maxDepth = 64;
    static constexpr int maxEntries = 20000;

    /** Fills `target` (shared, not copied) from the text. False when the text is not a
        JSON object or array, is nested or sized beyond the limits above or holds an integer
        too large to read; the tree is then left as it was. Ids ("id", "..._id", "...Id")
        that are no whole number within the int range are left out. */
    bool parse (const juce::String& json, juce::ValueTree target);

    /** What a conversion that may have to end early came to. */
    enum class Outcome { converted, refused, stopped };

    /** parse for a thread that may be asked to exit: `shouldStop` is asked every few hundred
        values while the text is read and every few hundred members while it is converted, so
        the call ends within a millisecond or so of the request however large the answer.
        A stopped conversion is not done: `target` may then hold part of the answer, and the
        caller drops it. What it built apart from the target is freed on another thread. */
    Outcome parse (const juce::String& json, juce::ValueTree target, const std::function<bool()>& shouldStop);

    bool convertObject (const juce::var& value, juce::ValueTree& target, int depth);
    bool convertArray (const juce::var& array, juce::ValueTree& target, int depth);

    /** Stops the thread should it run: asked, then waited for (the conversion watches for it). */
    void stop();

    void run() override;

    /** Convenience: a new tree of the given type filled from the text (empty when not JSON). */
    static juce::ValueTree toTree (const juce::String& json, const juce::Identifier& type);

private:
    /** One member or element converted; every so often, asks whether to go on. */
    bool keepGoing();

    juce::CriticalSection* lock = nullptr;
    juce::ValueTree target;
    juce::String text;
    juce::var value;
    std::function<bool()> shouldStop;  // the converting thread's own, set for one conversion
    unsigned steps = 0;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
