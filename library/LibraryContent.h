#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <unordered_map>
#include <vector>

/*  What one read of the library's saved files found, built by the reader thread apart from the
    live trees, and taken into them by the manager on the message thread in one short step.

    Everything that costs time with a large library (reading, parsing, clearing what lasts one
    run, taking tens of thousands of entries out of their parsed tree, indexing them) is done
    by prepare() on the reader's thread, where nobody waits for it. What is left for takeIn()
    is proportional to the trees' count, not their size: a tree nobody can hold yet is put in
    place of the live one whole; a tree handed out whole (a product's presets or packs, the
    sample product's "Samples") keeps its identity and gets its entries appended, which costs
    a fraction of a microsecond each once they have left their parsed tree.

    Entries the live trees got before the read was taken in (an answer of the service, a
    purchase, a preset a processor learnt while the files were still being read) are never
    lost: each takes the place of the saved entry it stands for (same "id", else "name", else
    "path"), keeping what it says and gaining what only the saved one knew; a purchase is
    never taken back. Those with no saved counterpart are appended. */
class LibraryContent
{
public:
    /** The saved entries of one list by every key they can be found by. */
    using EntryIndex = std::unordered_map<juce::String, juce::ValueTree>;

    /** One list of entries whose live tree keeps its identity: the parsed tree, emptied, and
        the entries taken out of it in their order. */
    struct List
    {
        juce::ValueTree holder;
        juce::Array<juce::ValueTree> entries;
        EntryIndex index;
    };

    /** One content file that read. */
    struct File
    {
        juce::ValueTree tree;       // named after its file
        bool replacesLive = false;  // put in the live tree's place whole (entries left in it)
        EntryIndex index;           // for a tree that replaces the live one
        std::vector<List> lists;    // for one kept in place: "Samples" itself, or each product of "Presets" and "Packs"
    };

    std::vector<File> files;

    /** A content file that does not read: why, and the name it is to be kept under once the
        library writes its own (found by the reader: looking at the folder is no step for the
        message thread). */
    struct Unreadable
    {
        juce::String name, why;
        juce::File keptAs;
    };
    std::vector<Unreadable> unreadable;
    /** The content files that are not there. */
    juce::StringArray missing;

    /** The folder list: its folders that exist, the notices it kept from an earlier run, and
        whether it is to be written when the library goes (made at this start, or unreadable). */
    juce::StringArray paths;
    juce::StringArray keptNotices;
    bool pathListMade = false;
    bool pathListUnreadable = false;

    /** Readies the parsed content file of that name to be taken in; false when `shouldStop`
        said so first (what it built is then left to the caller to free). Reader thread. */
    static bool prepare (const juce::String& name, juce::ValueTree stored, File& file,
                         const std::function<bool()>& shouldStop);

    /** Takes a prepared file into the library: `live` is the current tree of its name, which
        stays in place when it is kept, or is replaced in `root` (and `live` set to the saved
        one). Message thread, under the library's lock. */
    static void takeIn (File& file, juce::ValueTree& live, juce::ValueTree root);

    /** Whether a content file's live tree is held by others, so that it must keep its identity. */
    static bool isKeptInPlace (const juce::String& name);
};
