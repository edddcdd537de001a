#pragma once

#include <juce_graphics/juce_graphics.h>

/*  Checks of picture files that arrive from the service's cache or from a user's drop. */
namespace ArtworkFiles
{
/** False for a missing, empty or unreadable file and for a PNG without its closing "IEND"
    chunk or a JPEG without its end marker (a download cut short); other files count as
    complete. The PNG and JPEG signatures decide before the extension does. */
bool isImageFileComplete (const juce::File& file);

/** True only for a ".png", ".jpg" or ".jpeg" file (any letter case) whose content is a
    complete picture of that kind that decodes. */
bool isUploadableArtwork (const juce::File& file);
/** The picture of such a file, invalid for any other. */
juce::Image loadUploadableArtwork (const juce::File& file);

/** The picture in the file, invalid when it does not decode (a guarded decoder held to the
    outside-picture limits; a file that failed is not decoded again until it changes). */
juce::Image loadImage (const juce::File& file);

/** True for a name a picture link may fetch into (".png", ".jpg", ".jpeg"): a link that maps
    onto anything else (a clip, a preset) is not artwork and its file is never touched. */
bool hasPictureName (const juce::File& file);

/** The folder of a pack's own pictures: "Samples/<pack>" in the user data folder for a clip
    pack, else "Presets/<plugin>/<pack>" (shared root first). The names come from the service
    and are never paths: a name that is not one legal file-name segment, or a folder that
    resolves outside its data folder (through a link), gives an invalid File. */
juce::File packArtworkFolder (const juce::String& packName, const juce::String& pluginName, bool isClipPack);
} // namespace ArtworkFiles

/** The name the tiles use. */
inline bool isImageFileComplete (const juce::File& file) { return ArtworkFiles::isImageFileComplete (file); }
