#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <limits>

/*  The one reader for binary value trees that come from outside (host state blobs, the
    settings and library files). JUCE's reader trusts every count and size in the stream,
    recurses once per level, looks every property up among those before it and takes text
    bytes as they stand. This reader builds the tree itself and keeps its limits while it
    reads, so the work it does is bounded by them: a stream beyond them, truncated or with a
    count its bytes cannot hold is refused where it goes wrong. Text (type and property
    names, string values) is decoded as UTF-8, with invalid sequences replaced. Bytes after
    the tree are ignored, as JUCE does, unless the limits say otherwise. */
namespace TreeReader
{
struct Limits
{
    size_t maxBytes = 64 * 1024 * 1024;
    /** Levels of nodes (and of arrays inside a value). */
    int maxDepth = 256;
    int maxPropertiesPerNode = 4096;
    /** The lookups those properties cost (the sum, over nodes, of the properties before each
        one): a tree must not cost more to build than its bytes are worth. */
    juce::int64 maxPropertyLookups = 1 << 24;
    int maxChildrenPerNode = std::numeric_limits<int>::max();
    int maxNodes = std::numeric_limits<int>::max();
    /** Properties of all nodes together: with the nodes, what building the tree costs. */
    int maxProperties = std::numeric_limits<int>::max();
    /** Different type and property names in the whole tree: each new one costs a search
        through every name in the process. */
    int maxDistinctNames = 65536;
    /** Bytes of those names together: each new one is compared with the process's names byte
        by byte, so long names that differ only at their ends cost in proportion to their bytes. */
    size_t maxDistinctNameBytes = std::numeric_limits<size_t>::max();
    /** Elements of all array values together. */
    int maxArrayItems = 1 << 20;
    /** Whether bytes may follow the tree (they are then ignored); when not, a stream with any
        is refused. */
    bool bytesAfterTheTree = true;
};

/** The tree, or an invalid tree with the reason in `error` (when given). */
juce::ValueTree read (const void* data, size_t numBytes, const Limits& limits = {}, juce::String* error = nullptr);

/** Asked every few hundred nodes, properties and values while the tree is built. */
using ShouldStop = std::function<bool()>;

/** The same, for a read that may have to end early (its thread is asked to exit): once
    `shouldStop` says so the read ends where it is, with an invalid tree and `stopped` set.
    A stopped read says nothing about the data; `error` is left alone then. Building a tree of
    tens of megabytes takes seconds on a loaded machine; asked this often, it ends within
    milliseconds, and what was built so far is freed on another thread (HandedOffWork), so the
    thread that stopped it does not wait for that either. */
juce::ValueTree read (const void* data, size_t numBytes, const Limits& limits, juce::String* error,
                      const ShouldStop& shouldStop, bool& stopped);
} // namespace TreeReader
