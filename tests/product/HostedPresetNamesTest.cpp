// The built VST3 in a host written on the VST3 SDK's interfaces: a preset that an archive
// brought under the name of the user's own is reached, by program changes that step through
// the preset list, under the name the list shows for it, and the user's own under its own.

#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"
#include "HostedPluginFixture.h"
#include "SdkHost.h"
#include "TestSupport.h"
#include "support/ArchiveMaker.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
using testsupport::CountingComponentHandler;
using testsupport::SdkHost;

constexpr double rate = 48000.0;
constexpr int block = 256;

/** The text of a preset "Drift" whose filter sits at `frequency`, as the product saves it. */
juce::String driftPreset (float frequency, bool keep)
{
    GlitchProcessor local;
    if (auto* filter = local.findParamByHostName ("Filter Freq"))
        filter->setValue (frequency);
    local.getPresetMeta().setProperty ("name", "Drift", nullptr);
    local.getPresetMeta().setProperty ("pack", "User", nullptr);
    EXPECT_TRUE (local.savePreset());
    const auto file = local.getLastSavedPresetFile();
    const auto text = file.loadFileAsString();
    if (! keep)
        file.deleteFile();
    return text;
}

bool stateNames (SdkHost& host, std::string_view name)
{
    const auto state = host.getState();
    const char* bytes = static_cast<const char*> (state.getData());
    return std::search (bytes, bytes + state.getSize(), name.begin(), name.end()) != bytes + state.getSize();
}
} // namespace

TEST_F (HostedPlugin, AnArchivesPresetOfTheUsersNameIsReachedByItsListedNameAndTheUsersByItsOwn)
{
    constexpr float own = 0.25f, fromTheArchive = 0.75f;
    const auto archived = driftPreset (fromTheArchive, false);
    driftPreset (own, true);
    testsupport::ArchiveMaker().add ("Presets/Shardloom/User/DRIFT.fx", archived).writeTo (userDataFolder.getChildFile ("pack.zip"));

    {
        // The first start unpacks the archive in the background.
        CountingComponentHandler handler;
        SdkHost host (handler, rate, block);
        ASSERT_TRUE (host.ready());
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            host.process();
            return MySharedData::unpackedArchivesFolder().getChildFile ("pack.zip").existsAsFile();
        }, 120000));
    }

    // The next start lists "Drift" and "Drift (2)": the first program change sets where counting
    // starts, each next one steps to the next name of the list and loads it.
    CountingComponentHandler handler;
    SdkHost host (handler, rate, block);
    ASSERT_TRUE (host.ready());
    const auto filter = host.parameterId ("Filter Freq");
    ASSERT_NE (filter, Steinberg::Vst::kNoParamId);
    const auto loadedWith = [&] (float frequency)
    {
        return testsupport::pumpUntil ([&]
        {
            host.process();
            return std::abs (host.getController()->getParamNormalized (filter) - frequency) < 1.0e-3;
        }, 120000);
    };

    host.process ({ {}, { 5 } });
    host.process ({ {}, { 6 } });
    EXPECT_TRUE (loadedWith (own)) << "\"Drift\" opens the user's own";
    EXPECT_TRUE (stateNames (host, "Drift"));
    EXPECT_FALSE (stateNames (host, "Drift (2)"));

    host.process ({ {}, { 7 } });
    EXPECT_TRUE (loadedWith (fromTheArchive)) << "\"Drift (2)\" opens the archive's";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return stateNames (host, "Drift (2)"); }, 120000));
}
