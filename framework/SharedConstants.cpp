#include "SharedConstants.h"

#include <cmath>
#include <unistd.h>

namespace
{
const char* const makerFolderName = "Corvath Software";

juce::File makerFolderIn (const juce::File& base)
{
    return base.getChildFile ("Application Support").getChildFile (makerFolderName);
}

juce::File rootFromEnvironmentOr (const char* variable, const juce::File& fallbackBase)
{
    if (const auto* moved = std::getenv (variable); moved != nullptr && *moved != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (moved)); // relative too

    return makerFolderIn (fallbackBase);
}

/** Where per-user configuration lives: $XDG_CONFIG_HOME when it names an absolute path (the
    XDG base-directory rule: a relative one is ignored), else ~/.config. JUCE's own look-up
    ignores the variable, and earlier versions used ~/.config whatever it said: data of ours
    left there is used where it is while the folder the variable names has none yet, so that
    nobody's data disappears from view. */
juce::File userConfigBase()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto standard = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    const auto* named = std::getenv ("XDG_CONFIG_HOME");
    if (named == nullptr || named[0] != '/')
        return standard;
    const juce::File chosen (juce::String::fromUTF8 (named));
    if (! makerFolderIn (chosen).exists() && makerFolderIn (standard).isDirectory())
        return standard;
    return chosen;
   #else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #endif
}

juce::File platformSharedDataBase()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE reports /opt here, which users cannot write; shared program state lives in /var/lib.
    return juce::File ("/var/lib");
   #else
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
   #endif
}

double melOf (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

float computeMelSkew (double lowMel, double highMel, double midMel)
{
    const float ratio = ((float) midMel - (float) lowMel) / ((float) highMel - (float) lowMel);
    return std::log (0.5f) / std::log (ratio);
}
} // namespace

// Each root is defined before the sub-folders that derive from it (same translation unit,
// so the order of definition is the order of initialisation).
const juce::File sharedDataFolder = rootFromEnvironmentOr ("SHARDLOOM_SHARED_DATA", platformSharedDataBase());
const juce::File sharedPresetsFolder = sharedDataFolder.getChildFile ("Presets");
const juce::File sharedDownloadsFolder = sharedDataFolder.getChildFile ("Downloads");
const juce::File sharedSampleBanksFolder = sharedDataFolder.getChildFile ("SampleBanks");

const juce::File userDataFolder = rootFromEnvironmentOr ("SHARDLOOM_USER_DATA", userConfigBase());
const juce::File userSettingsFolder = userDataFolder.getChildFile ("Settings");
const juce::File userPresetsFolder = userDataFolder.getChildFile ("Presets");
const juce::File userLibraryFolder = userDataFolder.getChildFile ("Library");
const juce::File userDownloadsFolder = userDataFolder.getChildFile ("Downloads");
const juce::File userPictureCacheFolder = userDataFolder.getChildFile ("Picture Cache");
const juce::File userUpdatesFolder = userDataFolder.getChildFile ("Updates");
const juce::File userLayoutsFolder = userDataFolder.getChildFile ("Layouts");
const juce::File userMidiMapsFolder = userDataFolder.getChildFile ("Midi Maps");
const juce::File userSampleBanksFolder = userDataFolder.getChildFile ("SampleBanks");
const juce::File userTestsFolder = userDataFolder.getChildFile ("Tests");

bool isSharedDataFolderWritable()
{
    // Walk up to the first folder that exists and ask the system whether we may write there.
    auto folder = sharedDataFolder;
    while (! folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();

    return ::access (folder.getFullPathName().toRawUTF8(), W_OK) == 0;
}

const juce::StringArray audioFileExtensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
const juce::StringArray imageFileExtensions { ".jpg", ".jpeg", ".png" };

const double melMin = melOf (20.0);
const double melMax = melOf (20000.0);
const double melMid = melOf (800.0);
const float melSkew = computeMelSkew (melMin, melMax, melMid);

float convertSpectrumFullRange_Mel (float, float, float normalised)
{
    auto position = juce::jlimit (0.0f, 1.0f, normalised);
    if (melSkew != 1.0f)
        position = std::pow (position, 1.0f / melSkew);

    const double mel = (melMax - melMin) * position + melMin;
    return (float) ((std::pow (10.0, mel / 2595.0) - 1.0) * 700.0);
}

float convertSpectrumNormalized_Mel (float, float, float hz)
{
    const double mel = melOf (hz);
    auto position = juce::jlimit (0.0f, 1.0f, (float) ((mel - melMin) / (melMax - melMin)));
    if (melSkew != 1.0f)
        position = std::pow (position, melSkew);
    return position;
}

const juce::NormalisableRange<float> melFrequencyRange = []
{
    juce::NormalisableRange<float> range (20.0f, 20000.0f, convertSpectrumFullRange_Mel, convertSpectrumNormalized_Mel);
    range.interval = 0.1f;
    return range;
}();
