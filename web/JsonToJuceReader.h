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
    value can be converted in the background under an optional lock. */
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

    bool convertObject (const juce::var& value, juce::ValueTree& target, int depth);
    bool convertArray (const juce::var& array, juce::ValueTree& target, int depth);

    void run() override;

    /** Convenience: a new tree of the given type filled from the text (empty when not JSON). */
    static juce::ValueTree toTree (const juce::String& json, const juce::Identifier& type);

private:
    juce::CriticalSection* lock = nullptr;
    juce::ValueTree target;
    juce::String text;
    juce::var value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonToJuceReader)
};
