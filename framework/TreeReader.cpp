#include "framework/TreeReader.h"

#include "framework/DocumentNames.h"
#include "framework/HandedOffWork.h"
#include "framework/Utf8Text.h"

#include <cstring>
#include <string_view>

namespace TreeReader
{
namespace
{
/** Refusal carried up from anywhere in the reader; never leaves this file. */
struct Refused
{
    const char* reason;
};

/** The read was asked to stop; never leaves this file either. */
struct Stopped {};

/** Nodes, properties and values between two questions whether to stop: well under a
    millisecond of work, while the question itself stays rare. */
constexpr unsigned stepsBetweenStopChecks = 512;

/** The markers JUCE's var writes before each value. */
enum Marker { intMarker = 1, trueMarker, falseMarker, doubleMarker, stringMarker,
              int64Marker, arrayMarker, binaryMarker, undefinedMarker };

class Reader
{
public:
    Reader (const void* data, size_t size, const Limits& l, const ShouldStop& stop)
        : bytes (static_cast<const juce::uint8*> (data)), end (size), limits (l), shouldStop (stop) {}

    juce::ValueTree run()
    {
        built = readNode (0);
        readChildren (built, 0);
        if (! limits.bytesAfterTheTree && remaining() > 0)
            throw Refused { "bytes after the tree" };
        return std::move (built);
    }

    /** What was built before the read ended early (every node is in it as soon as it is read). */
    juce::ValueTree takeBuilt() { return std::move (built); }

private:
    size_t remaining() const { return end - position; }

    /** Counts one step of the build and, every so often, asks whether to go on. */
    void step()
    {
        if (++steps % stepsBetweenStopChecks == 0 && shouldStop && shouldStop())
            throw Stopped {};
    }

    /** A node with its properties; its children follow (readChildren). Each node is added to
        its parent before its own children are read, so adding it costs the same at any depth. */
    juce::ValueTree readNode (int depth)
    {
        if (depth >= limits.maxDepth)
            throw Refused { "nested too deeply" };
        if (++numNodes > limits.maxNodes)
            throw Refused { "too many nodes" };
        step();

        juce::ValueTree node (readName());

        const int count = readCount();
        if (count > limits.maxPropertiesPerNode)
            throw Refused { "too many properties in a node" };
        for (int i = 0; i < count; ++i)
        {
            if ((propertyLookups += i) > limits.maxPropertyLookups || ++numProperties > limits.maxProperties)
                throw Refused { "too many properties" };
            const auto name = readName();
            auto value = readVar (depth);
            // JUCE never writes a name twice. Setting one again compares the two values, which
            // for empty binary data hands memcmp a null pointer: binary values are looked up
            // first, the others are told apart by the count not growing.
            if (value.isBinaryData() && node.hasProperty (name))
                throw Refused { "a property named twice" };
            node.setProperty (name, std::move (value), nullptr);
            if (node.getNumProperties() != i + 1)
                throw Refused { "a property named twice" };
        }
        return node;
    }

    /** The children of a node, depth first; the depth limit bounds the recursion. */
    void readChildren (juce::ValueTree& node, int depth)
    {
        const int numChildren = readCount();
        if (numChildren > limits.maxChildrenPerNode)
            throw Refused { "too many children in a node" };
        for (int i = 0; i < numChildren; ++i)
        {
            auto child = readNode (depth + 1);
            node.appendChild (child, nullptr);
            readChildren (child, depth + 1);
        }
    }

    /** A type or property name, pooled once per distinct name in this read. */
    juce::Identifier readName()
    {
        const auto text = readTerminated();
        if (text.empty())
            throw Refused { "an empty name" };
        juce::Identifier name;
        if (! names.find (text, name))
            throw Refused { "too many different names (or bytes of them)" };
        return name;
    }

    std::string_view readTerminated()
    {
        const auto* start = bytes + position;
        const auto* terminator = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));
        if (terminator == nullptr)
            throw Refused { "the data ends inside a name" };
        position += (size_t) (terminator - start) + 1;
        return { reinterpret_cast<const char*> (start), (size_t) (terminator - start) };
    }

    int readCompressedInt()
    {
        if (remaining() < 1)
            throw Refused { "the data ends early" };
        const auto sizeByte = bytes[position++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > 4 || remaining() < (size_t) numBytes)
            throw Refused { "a bad number" };

        juce::uint32 magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) bytes[position++] << (8 * i);
        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            throw Refused { "a bad number" };
        return (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
    }

    /** A count of entries, each of which takes at least one byte of what is left. */
    int readCount()
    {
        const int count = readCompressedInt();
        if (count < 0 || (size_t) count > remaining())
            throw Refused { "a count the data cannot hold" };
        return count;
    }

    const juce::uint8* take (size_t numBytes)
    {
        if (numBytes > remaining())
            throw Refused { "the data ends inside a value" };
        const auto* start = bytes + position;
        position += numBytes;
        return start;
    }

    template <typename Number>
    Number readLittleEndian()
    {
        Number value;
        std::memcpy (&value, take (sizeof (Number)), sizeof (Number));
        return juce::ByteOrder::swapIfBigEndian (value);
    }

    juce::var readVar (int depth)
    {
        step();
        const int numBytes = readCompressedInt();
        if (numBytes < 0 || (size_t) numBytes > remaining())
            throw Refused { "a value the data cannot hold" };
        if (numBytes == 0)
            return {};

        const auto payloadEnd = position + (size_t) numBytes;
        const auto marker = bytes[position++];
        const auto payload = (size_t) numBytes - 1;
        const auto expectSize = [payload] (size_t size)
        {
            if (payload != size)
                throw Refused { "a value of the wrong size" };
        };

        switch (marker)
        {
            case intMarker:       expectSize (4); return (int) readLittleEndian<juce::uint32>();
            case int64Marker:     expectSize (8); return (juce::int64) readLittleEndian<juce::uint64>();
            case doubleMarker:
            {
                expectSize (8);
                const auto bits = readLittleEndian<juce::uint64>();
                double value;
                std::memcpy (&value, &bits, sizeof (value));
                return value;
            }
            case trueMarker:      expectSize (0); return true;
            case falseMarker:     expectSize (0); return false;
            case undefinedMarker: expectSize (0); return juce::var::undefined();
            case stringMarker:
            {
                const auto* text = reinterpret_cast<const char*> (take (payload));
                const auto* nul = static_cast<const char*> (std::memchr (text, 0, payload));
                return Utf8Text::fromBytes (text, nul != nullptr ? (size_t) (nul - text) : payload);
            }
            case binaryMarker:    return juce::MemoryBlock (take (payload), payload);
            case arrayMarker:     return readArray (payloadEnd, depth);
            default:              take (payload); return {}; // kinds JUCE does not know, skipped as JUCE does
        }
    }

    juce::var readArray (size_t payloadEnd, int depth)
    {
        if (depth + 1 >= limits.maxDepth)
            throw Refused { "nested too deeply" };

        const auto outerEnd = end;
        end = payloadEnd; // the items must fit inside the array's own size
        const int numItems = readCount();
        if ((numArrayItems += numItems) > limits.maxArrayItems)
            throw Refused { "too many items in arrays" };
        juce::Array<juce::var> items;
        items.ensureStorageAllocated (numItems);
        for (int i = 0; i < numItems; ++i)
            items.add (readVar (depth + 1));
        if (position != payloadEnd)
            throw Refused { "an array of the wrong size" };
        end = outerEnd;
        return juce::var (std::move (items));
    }

    juce::ValueTree built;
    const juce::uint8* bytes;
    size_t end;
    const Limits& limits;
    const ShouldStop& shouldStop;
    unsigned steps = 0;
    size_t position = 0;
    int numNodes = 0, numProperties = 0;
    juce::int64 numArrayItems = 0;
    juce::int64 propertyLookups = 0;
    DocumentNames names { limits.maxDistinctNames, limits.maxDistinctNameBytes };
};
} // namespace

juce::ValueTree read (const void* data, size_t numBytes, const Limits& limits, juce::String* error)
{
    bool stopped = false;
    return read (data, numBytes, limits, error, {}, stopped);
}

juce::ValueTree read (const void* data, size_t numBytes, const Limits& limits, juce::String* error,
                      const ShouldStop& shouldStop, bool& stopped)
{
    stopped = false;
    const auto refuse = [error] (const char* reason)
    {
        if (error != nullptr)
            *error = reason;
        return juce::ValueTree();
    };

    if (data == nullptr || numBytes == 0)
        return refuse ("no data");
    if (numBytes > limits.maxBytes)
        return refuse ("larger than allowed");
    Reader reader (data, numBytes, limits, shouldStop);
    try
    {
        return reader.run();
    }
    catch (const Refused& refused)
    {
        return refuse (refused.reason);
    }
    catch (const Stopped&)
    {
        // Whoever stopped the read waits for this thread: what it built (tens of thousands of
        // nodes, whose freeing takes longer than the read took to stop) is freed elsewhere.
        stopped = true;
        HandedOffWork::release (reader.takeBuilt());
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return refuse ("out of memory");
    }
}
} // namespace TreeReader
