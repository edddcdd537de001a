#pragma once

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

/*  Constants the whole system shares, defined once: the data folders, the file
    extensions we recognise, and the mel-scaled audio frequency range.

    The per-user root lies in $XDG_CONFIG_HOME (an absolute path; else ~/.config). Both data
    roots can be moved with an environment variable naming the folder itself:
    SHARDLOOM_USER_DATA and SHARDLOOM_SHARED_DATA (tests, portable installs). */

// Data roots and their sub-folders. None of them creates a folder.
extern const juce::File sharedDataFolder;
extern const juce::File sharedPresetsFolder;
extern const juce::File sharedDownloadsFolder;
extern const juce::File sharedSampleBanksFolder;

extern const juce::File userDataFolder;
extern const juce::File userSettingsFolder;
extern const juce::File userPresetsFolder;
extern const juce::File userLibraryFolder;
extern const juce::File userDownloadsFolder;
/** Pictures fetched from the service (news, profile): written by the picture loader only. */
extern const juce::File userPictureCacheFolder;
extern const juce::File userUpdatesFolder;
extern const juce::File userLayoutsFolder;
extern const juce::File userMidiMapsFolder;
extern const juce::File userSampleBanksFolder;
extern const juce::File userTestsFolder;

/** True when the shared root can be written by this user (it may belong to root only). */
bool isSharedDataFolderWritable();

extern const juce::StringArray audioFileExtensions;  // ".wav", ".aif", ".aiff", ".flac", ".mp3"
extern const juce::StringArray imageFileExtensions;  // ".jpg", ".jpeg", ".png"

// Mel scale m(f) = 2595 log10(1 + f/700) over 20..20000 Hz, 800 Hz at mid-travel.
extern const double melMin;
extern const double melMax;
extern const double melMid;
extern const float melSkew;

/** 0..1 -> Hz on the mel scale (positions outside 0..1 are clamped). */
float convertSpectrumFullRange_Mel (float start, float end, float normalised);
/** Hz -> 0..1 on the mel scale (clamped). */
float convertSpectrumNormalized_Mel (float start, float end, float hz);

/** 20..20000 Hz, interval 0.1, remapped through the two mel functions above. */
extern const juce::NormalisableRange<float> melFrequencyRange;
