#pragma once

#include <juce_core/juce_core.h>

/** The path of an archive entry, judged from its own text alone.

    A name from an archive is never handed to juce::File to resolve: JUCE reads a leading "~"
    as the home folder and walks ".." itself, and its parent checks recurse once per folder.
    Here the name is split into its components (a backslash counts as a separator) and
    refused when it is absolute, longer than maxNameBytes, or has an empty, "." or ".."
    component or one longer than a file name may be. A "~" is just a character here (the
    file is never built by juce::File's path functions). The file it names is then built from the target
    folder's own path and these components, and every later check (protected places, links on
    the way) compares components or walks them in a loop: nothing recurses on the input. */
class ArchivePath
{
public:
    /** Judges a name already repaired to valid UTF-8 (see ArchiveEntries). */
    static ArchivePath of (const juce::String& repairedName);

    /** Why the path is refused, empty when its text is fine. */
    const juce::String& whyRefused() const noexcept { return refusal; }
    bool isRefused() const noexcept { return refusal.isNotEmpty(); }

    /** Its components, none empty, "." or ".."; empty when refused. */
    const juce::StringArray& components() const noexcept { return parts; }
    /** A folder entry (the name ends in a separator). */
    bool isFolder() const noexcept { return folder; }
    /** The components joined by "/", without a trailing separator. */
    juce::String text() const { return parts.joinIntoString ("/"); }
    /** The extension of the last component, from its last "." (as File does), lower case. */
    juce::String lowerCaseExtension() const;

    /** The file this path names below `root`: root's own path and the components from
        `firstComponent` on, unresolved. */
    juce::File below (const juce::File& root, int firstComponent = 0) const;

    /** True when the path below `root` is `place` itself or lies inside it. */
    bool reaches (const juce::File& root, const juce::File& place) const;

    /** True when any file or folder on the way from `root` to the path (the components from
        `firstComponent` on) is a symbolic link. `root` itself is not judged: it is the folder
        the caller chose to write into, wherever the user put it. */
    bool leadsThroughLink (const juce::File& root, int firstComponent = 0) const;

    /** Longer names are refused: no real path needs more, and each check stays short. */
    static constexpr int maxNameBytes = 1024;

private:
    juce::StringArray parts;
    juce::String refusal;
    bool folder = false;
};
