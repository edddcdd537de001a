// Any bytes through the binary value-tree reader with the limits a host state gets: it must
// refuse or build a tree within them whose text is valid UTF-8; the tree is written again and
// must read back to the same bytes.
#include "framework/TreeReader.h"
#include "framework/Utf8Text.h"

#include <cstring>

namespace
{
bool isValid (const juce::String& text) { return Utf8Text::isValid (text.toRawUTF8(), std::strlen (text.toRawUTF8())); }

void check (const juce::ValueTree& tree, int depth, const TreeReader::Limits& limits)
{
    if (depth >= limits.maxDepth || ! isValid (tree.getType().toString()))
        __builtin_trap();
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! isValid (name.toString()) || (tree[name].isString() && ! isValid (tree[name].toString())))
            __builtin_trap();
    }
    for (const auto& child : tree)
        check (child, depth + 1, limits);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    TreeReader::Limits limits;
    limits.maxDepth = 32;
    limits.maxPropertiesPerNode = 1024;
    limits.maxChildrenPerNode = 16384;
    limits.maxNodes = 262144;
    limits.maxDistinctNames = 8192;
    juce::String error;
    const auto tree = TreeReader::read (data, size, limits, &error);
    if (! tree.isValid())
    {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    check (tree, 0, limits);

    // Compared as bytes: a NaN property is never equal to itself.
    juce::MemoryOutputStream written, rewritten;
    tree.writeToStream (written);
    TreeReader::read (written.getData(), written.getDataSize(), limits).writeToStream (rewritten);
    if (written.getMemoryBlock() != rewritten.getMemoryBlock())
        __builtin_trap();
    return 0;
}
