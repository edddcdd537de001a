#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "framework/SharedConstants.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <cstdint>

// What the product writes for hosts, preset files and the settings file must not change by a
// byte when its code is reorganised: earlier versions and other machines read these files.
// Each test writes one form from a processor set away from its defaults wherever it stores
// something, and compares it with the fingerprint of the same form written before.

namespace
{
/** FNV-1a over the bytes. */
uint64_t fingerprintOf (const void* data, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= static_cast<const uint8_t*> (data)[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

struct Golden
{
    size_t size;
    uint64_t fingerprint;
};

/** A change shows as the form's tree, to be compared with the one the earlier version writes. */
void expectAsBefore (const juce::MemoryBlock& written, const Golden& golden, const juce::String& readable)
{
    EXPECT_EQ (written.getSize(), golden.size) << readable;
    EXPECT_EQ (fingerprintOf (written.getData(), written.getSize()), golden.fingerprint)
        << "size " << written.getSize() << ", fingerprint " << fingerprintOf (written.getData(), written.getSize())
        << "\n" << readable;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

struct StoredForms : ::testing::Test
{
    void SetUp() override
    {
        // An earlier master of this process (another test's) may have left its settings, a
        // switched-off filter among them: the forms are those of a first run.
        forgetSettings();
        processor.setLoadsDefaultPreset (false);
        processor.setAsMasterProcessor (true);
        processor.prepareToPlay (48000.0, 480);
        // The first master of a process loads the settings.
        ASSERT_TRUE (testsupport::pumpUntil ([this] { return ! processor.isLoading(); }));
        ASSERT_TRUE (testsupport::pumpUntil ([this] { return processor.getSettingsTree().hasProperty ("pluginName"); }));
        setAwayFromDefaults();
    }

    void TearDown() override
    {
        // The process keeps the settings for the next processor: nothing of this one's is to reach it.
        forgetSettings();
        userPresetsFolder.deleteRecursively();
        MySharedData::getInstance()->processingSampleRate = 0.0f;
    }

    void forgetSettings()
    {
        auto settings = MySharedData::getInstance()->getSettingsTree (processor.getName());
        settings.removeAllChildren (nullptr);
        settings.removeAllProperties (nullptr);
        MySharedData::settingsFileFor (processor.getName()).deleteFile();
    }

    void setAwayFromDefaults()
    {
        for (int i = 0; i < 16; ++i)
            processor.getChanceSequence().probabilities.set (i, (float) i / 16.0f);
        processor.params[GlitchProcessor::decayIndex]->setPlainValue (1.5f);
        processor.getFilterProcessor().setTopology (Topology::unifiedSVF);

        auto* target = processor.params[GlitchProcessor::decayIndex];
        processor.addModulator (AutoMod::lfoType)->addLink (target, 0.25f);
        processor.addModulator (AutoMod::adsrType)->addLink (target, -0.5f);
        auto follower = processor.addModulator (AutoMod::envelopeFollowerType);
        follower->addLink (target, 0.5f);
        dynamic_cast<EnvFollMod&> (*follower).envRangeMin = -30.0f;
        auto seq = processor.addModulator (AutoMod::sequencerType);
        seq->addLink (target, -0.25f);
        dynamic_cast<SeqMod&> (*seq).fillSteps (0.8f);
        auto curve = processor.addModulator (AutoMod::curveType);
        curve->addLink (target, 0.3f);
        dynamic_cast<CurveMod&> (*curve).lengthParam->setPlainValue (2.0f);
        auto audio = processor.addModulator (AutoMod::audioType);
        audio->addLink (target, 0.6f);
        dynamic_cast<AudioMod&> (*audio).sourceIndex = 1;
        processor.addMetaMod()->addLink (target, 1.0f);

        target->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (2, 74, 64), "Controller"));
        target->setMappedKey (juce::KeyPress ('k', juce::ModifierKeys::ctrlModifier, 0));
        target->setInverted (true);

        processor.getPresetMeta().setProperty ("name", "Golden", nullptr);
        processor.getPresetMeta().setProperty ("pack", "User", nullptr);
    }

    GlitchProcessor processor;
};
} // namespace

TEST_F (StoredForms, TheHostsStateIsWrittenAsBefore)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    expectAsBefore (blob, { 27822, 18093893348623849484ull }, tree.toXmlString());
}

TEST_F (StoredForms, APresetFileIsWrittenAsBefore)
{
    ASSERT_TRUE (processor.savePreset());
    const auto bytes = bytesOf (processor.getLastSavedPresetFile());
    expectAsBefore (bytes, { 32790, 17709621495365589729ull }, bytes.toString());
}

TEST_F (StoredForms, TheSettingsFileIsWrittenAsBefore)
{
    processor.saveSettings();
    const auto bytes = bytesOf (MySharedData::settingsFileFor (processor.getName()));
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    // The filter section's own switch is no longer handed to the next instance: its entry keeps
    // the triggers and "inverted", but no value (2366 bytes before).
    expectAsBefore (bytes, { 2152, 9772223964889595830ull }, tree.isValid() ? tree.toXmlString() : bytes.toString());
}
