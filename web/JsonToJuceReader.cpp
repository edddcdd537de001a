/*
 * Turns JSON text into a juce::ValueTree in two stages: the text is read whole into a juce::var
 * under depth and entry limits, and only after a complete read is that var walked into the target
 * tree. convertObject and convertArray recurse into each other, and both ask keepGoing before each
 * member or element. The stop question, step count and stopped flag are members set anew for each
 * conversion, so one instance can run only one conversion at a time.
 */
#include "web/JsonToJuceReader.h"

#include "framework/HandedOffWork.h"
#include "framework/JsonReader.h"
#include "framework/PropertyIds.h"

#include <cmath>
#include <limits>

namespace
{
bool isArray (const juce::var& v) { return v.isArray(); }

/** Members and elements converted between two questions whether to stop. */
constexpr unsigned stepsBetweenStopChecks = 256;

/** "id", "user_id", "presetId" and the like: numbers that name a record. */
bool isIdKey (const juce::String& name)
{
    return name == "id" || name.endsWith ("_id") || name.endsWith ("Id");
}

/** An id must be a whole number that an int holds; anything else would wrap into another
    record's number. */
bool isReadableId (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isString()))
        return true; // not a number: consumers read it as no id
    if (value.isString() && ! value.toString().trim().containsOnly ("-0123456789"))
        return true;
    const double number = value.isString() ? value.toString().trim().getDoubleValue() : (double) value;
    // A double holds each int exactly, so the range test has no rounding: 2147483647 passes,
    // 2147483648 does not, and 12.5 fails against its floor of 12.
    return std::isfinite (number) && number == std::floor (number)
           && number >= (double) std::numeric_limits<int>::min() && number <= (double) std::numeric_limits<int>::max();
}
} // namespace

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    // run() works on this object's members, so the thread must have ended before they are
    // destroyed.
    stop();
}

void JsonToJuceReader::stop()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree targetTree)
{
    return parse (json, targetTree, {}) == Outcome::converted;
}

JsonToJuceReader::Outcome JsonToJuceReader::parse (const juce::String& json, juce::ValueTree targetTree,
                                                   const std::function<bool()>& askedToStop)
{
    target = targetTree;
    text = json;

    JsonReader::Limits limits;
    limits.maxDepth = maxDepth;
    limits.maxEntries = maxEntries;
    juce::var parsed;
    bool readStopped = false;
    // readStopped tells the two failures apart; both return before the tree gets its first change.
    if (JsonReader::parse (json, parsed, limits, askedToStop, readStopped).failed())
        return readStopped ? Outcome::stopped : Outcome::refused;

    value = parsed;
    shouldStop = askedToStop;
    steps = 0;
    stopped = false;
    convertObject (value, target, 0);
    shouldStop = nullptr;
    if (! stopped)
        return Outcome::converted;

    // Whoever stopped the conversion waits for this thread: the parsed answer is freed elsewhere.
    parsed = juce::var();
    // parsed and value share one reference-counted answer. With parsed emptied first, this hands
    // over the last reference held here.
    HandedOffWork::release (std::exchange (value, juce::var()));
    return Outcome::stopped;
}

bool JsonToJuceReader::keepGoing()
{
    // The count runs across all nesting levels, so steps 256, 512 and so on ask, however small the
    // single objects are. Once stopped is set, the question is not asked again and the loops at
    // each level end.
    if (! stopped && ++steps % stepsBetweenStopChecks == 0 && shouldStop && shouldStop())
        stopped = true;
    return ! stopped;
}

bool JsonToJuceReader::convertObject (const juce::var& v, juce::ValueTree& tree, int depth)
{
    if (! v.isObject() && ! isArray (v))
        return false;

    if (isArray (v))
        return convertArray (v, tree, depth);

    auto* object = v.getDynamicObject();
    if (object == nullptr)
        return false;

    const auto members = object->getProperties(); // a copy: the answer is read, never changed
    for (int i = members.size(); --i >= 0 && keepGoing();)
    {
        const auto name = members.getName (i).toString();
        const auto& member = members.getValueAt (i);
        if (isIdKey (name) && ! isReadableId (member))
            continue;

        if (isArray (member) || member.isObject())
        {
            juce::ValueTree child { juce::Identifier (name) };
            // A ValueTree is a handle to shared data, so the child can be attached first and
            // filled afterwards; a stopped conversion may leave it partly filled.
            tree.appendChild (child, nullptr);
            if (isArray (member))
                convertArray (member, child, depth + 1);
            else
                convertObject (member, child, depth + 1);
        }
        else
        {
            tree.setProperty (juce::Identifier (name), member, nullptr);
        }
    }
    return true;
}

bool JsonToJuceReader::convertArray (const juce::var& array, juce::ValueTree& tree, int depth)
{
    if (auto* elements = array.getArray())
    {
        for (int i = 0; i < elements->size() && keepGoing(); ++i)
        {
            const auto& element = elements->getReference (i);
            if (isArray (element))
            {
                juce::ValueTree child (ID::array);
                tree.appendChild (child, nullptr);
                convertArray (element, child, depth + 1);
            }
            else if (element.isObject())
            {
                juce::ValueTree child (ID::object);
                tree.appendChild (child, nullptr);
                convertObject (element, child, depth + 1);
            }
            else
            {
                // The name is the position among all elements, not among the scalars: [5, {"a":
                // 1}, 7] gives the properties "0" and "2" and one child.
                tree.setProperty (juce::Identifier (juce::String (i)), element, nullptr);
            }
        }
    }
    return true;
}

void JsonToJuceReader::run()
{
    shouldStop = [this] { return threadShouldExit(); };
    steps = 0;
    stopped = false;
    if (lock != nullptr)
    {
        const juce::ScopedLock sl (*lock);
        convertObject (value, target, 0);
    }
    else
    {
        convertObject (value, target, 0);
    }
}

juce::ValueTree JsonToJuceReader::toTree (const juce::String& json, const juce::Identifier& type)
{
    juce::ValueTree tree (type);
    // tree and the reader's target are handles to the same data, so what was filled in outlives
    // the temporary reader.
    JsonToJuceReader().parse (json, tree);
    return tree;
}
