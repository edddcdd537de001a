#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Finds plug-in files below folders without ever walking in circles. Each folder is walked
    once, by its real path, so symbolic links that lead back up the tree (or to each other)
    add nothing; the walk also stops after a bounded number of folders, entries and levels.
    Even so a large tree takes a while (a link to "/" up to a second), so the plug-in list's
    window walks on a thread of its own (PluginFolderWalk). */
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
    every symbolic link and never ends on a loop of them. */
class BoundedVST3Format : public juce::VST3PluginFormat
{
public:
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool) override;
};
#endif
