#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Finds plug-in files below folders without ever walking in circles. Each folder is walked
    once, by its real path, so symbolic links that lead back into the tree (or to each other)
    add nothing, and a link to a folder above a searched folder or above the folder the link
    sits in is not followed (it would walk everything around the tree); links that lead out of
    the tree are. The walk also stops after a bounded number of folders, entries and levels.
    Even so a large tree takes a while, so the plug-in list's window walks on a thread of its
    own (PluginFolderWalk). */
struct PluginFolderSearch
{
    struct Limits
    {
        int maxFolders = 20000;
        int maxEntries = 200000;
        int maxDepth = 32;
    };

    /** Told how far the walk is (folders walked, entries seen) now and then; false stops it. */
    using Progress = std::function<bool (int folders, int entries)>;

    /** The paths below the folders that `isPlugin` accepts (plug-ins are not walked into),
        each once, in the order found. */
    static juce::StringArray find (const juce::FileSearchPath& folders, bool recursive,
                                   const std::function<bool (const juce::String&)>& isPlugin, Limits limits,
                                   const Progress& progress = {});
};

#if JUCE_PLUGINHOST_VST3
/** JUCE's VST3 format with PluginFolderSearch in place of its own folder walk, which follows
    every symbolic link and never ends on a loop of them, and which takes a folder for a
    plug-in only when it is a VST3 bundle. */
class BoundedVST3Format : public juce::VST3PluginFormat
{
public:
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool) override;
    /** A file named *.vst3, or a folder so named that is a bundle. */
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override;

    /** Whether a folder has the layout of a VST3 bundle on Linux:
        Contents/<architecture>-linux/<its name without ".vst3">.so. */
    static bool isBundle (const juce::File& folder);
};
#endif
