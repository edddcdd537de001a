#include "web/JsonToJuceReader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
bool isArray (const juce::var& v) { return v.isArray(); }

bool isDigit (char c) { return c >= '0' && c <= '9'; }

/** Walks the text once, without recursing, before JUCE's parser (which recurses per level
    and wraps integers silently) sees it. Strings are skipped whole, so brackets inside them
    never count. */
juce::Result checkJson (const char* p, const char* end)
{
    std::array<int, JsonToJuceReader::maxDepth + 1> entries {};
    int depth = 0;
    for (; p < end; ++p)
    {
        const char c = *p;
        if (c == '"')
        {
            for (++p; p < end && *p != '"'; ++p)
                if (*p == '\\')
                    ++p;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > JsonToJuceReader::maxDepth)
                return juce::Result::fail ("nested too deeply");
            entries[(size_t) depth] = 0;
        }
        else if (c == ']' || c == '}')
        {
            depth = juce::jmax (0, depth - 1);
        }
        else if (c == ',')
        {
            if (++entries[(size_t) depth] >= JsonToJuceReader::maxEntries)
                return juce::Result::fail ("too many entries");
        }
        else if (isDigit (c))
        {
            const auto* start = p;
            while (p + 1 < end && isDigit (p[1]))
                ++p;
            const bool fraction = p + 1 < end && (p[1] == '.' || p[1] == 'e' || p[1] == 'E');
            if (! fraction && p + 1 - start > 18)
                return juce::Result::fail ("a number too large to read");
            while (p + 1 < end && (isDigit (p[1]) || (p[1] != 0 && std::strchr (".eE+-", p[1]) != nullptr)))
                ++p;
        }
    }
    return juce::Result::ok();
}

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
    return std::isfinite (number) && number == std::floor (number)
           && number >= (double) std::numeric_limits<int>::min() && number <= (double) std::numeric_limits<int>::max();
}
} // namespace

JsonToJuceReader::JsonToJuceReader() : juce::Thread ("json reader thread") {}

JsonToJuceReader::~JsonToJuceReader()
{
    stopThread (2000);
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree targetTree)
{
    target = targetTree;
    text = json;

    const auto* utf8 = json.toRawUTF8();
    juce::var parsed;
    if (json.isEmpty() || checkJson (utf8, utf8 + std::strlen (utf8)).failed() || juce::JSON::parse (json, parsed).failed())
        return false;

    value = parsed;
    convertObject (value, target, 0);
    return true;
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
    for (int i = members.size(); --i >= 0;)
    {
        const auto name = members.getName (i).toString();
        const auto& member = members.getValueAt (i);
        if (isIdKey (name) && ! isReadableId (member))
            continue;

        if (isArray (member) || member.isObject())
        {
            juce::ValueTree child { juce::Identifier (name) };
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
        for (int i = 0; i < elements->size(); ++i)
        {
            const auto& element = elements->getReference (i);
            if (isArray (element))
            {
                juce::ValueTree child ("array");
                tree.appendChild (child, nullptr);
                convertArray (element, child, depth + 1);
            }
            else if (element.isObject())
            {
                juce::ValueTree child ("object");
                tree.appendChild (child, nullptr);
                convertObject (element, child, depth + 1);
            }
            else
            {
                tree.setProperty (juce::Identifier (juce::String (i)), element, nullptr);
            }
        }
    }
    return true;
}

void JsonToJuceReader::run()
{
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
    JsonToJuceReader().parse (json, tree);
    return tree;
}
