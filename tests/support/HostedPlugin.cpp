/*
 * Drives the built VST3 the way a host would, and builds the saved states such a host would hand
 * it. An instance is loaded from the bundle, given a transport, prepared, and then fed tone blocks
 * that move the transport on. States travel the other way too: a local processor's bytes are
 * wrapped in the host's XML, and a plug-in's saved state is unwrapped, trimmed and read as a tree.
 */
#include "HostedPlugin.h"

#include "engines/GlitchProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace testsupport
{
juce::String builtBundlePath()
{
    // Two steps up: from the architecture folder to Contents, then to the bundle itself.
    return juce::File (SHARDLOOM_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, builtBundlePath());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    // Only the first type found is created. A failed creation fails the test through the message
    // and still returns null, so callers must check the pointer before use.
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

void prepareWithTransport (juce::AudioPluginInstance& plugin, HostTransport& transport, double rate, int block, bool offline)
{
    plugin.setPlayHead (&transport);
    // Set before prepareToPlay, so that the plug-in already knows it renders offline when it
    // prepares.
    if (offline)
        plugin.setNonRealtime (true);
    plugin.prepareToPlay (rate, block);
}

void prepareOnARollingTransport (juce::AudioPluginInstance& plugin, HostTransport& transport, double rate, int block)
{
    transport.start();
    prepareWithTransport (plugin, transport, rate, block);
}

void playToneBlock (juce::AudioPluginInstance& plugin, HostTransport& transport, juce::AudioBuffer<float>& buffer,
                    juce::MidiBuffer& midi, int blockNumber, double rate)
{
    const int block = buffer.getNumSamples();
    // The phase counts samples from block 0: with blocks of 256, block 1 starts at sample 256,
    // right after 255. This holds only while the block size stays the same.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, 0.3f * (float) std::sin (0.13 * (blockNumber * block + i)));
    plugin.processBlock (buffer, midi);
    // Moved on only after processing, so the plug-in reads the position of the block's first
    // sample.
    transport.advance (block, rate);
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

void leaveTheSwitchOn()
{
    auto plugin = loadPlugin (48000.0, 256);
    if (plugin == nullptr)
        return;
    pumpMessages (1500); // the settings load restores the last instance's switch first
    if (auto* enable = findParameter (*plugin, "intPlugEnabled"); enable != nullptr && enable->getValue() < 1.0f)
    {
        enable->setValueNotifyingHost (1.0f);
        pumpMessages (100);
    }
}

juce::MemoryBlock wrapForHost (const juce::MemoryBlock& blob)
{
    juce::XmlElement hostState ("VST3PluginState");
    // Base64 lets the binary state sit in XML text; unwrapFromHost decodes it with the matching
    // call.
    hostState.createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    return wrapped;
}

/** The wrapper keeps its own data (the bypass) after the processor's state: a zero, its bytes,
    their size, then "JUCEPrivateData". Takes that trailer off as the wrapper does
    before it hands the processor its state. */
static juce::MemoryBlock withoutTheWrappersTrailer (const juce::MemoryBlock& component)
{
    static constexpr const char* marker = "JUCEPrivateData";
    const auto markerSize = std::strlen (marker);
    const auto size = component.getSize();
    // The shortest trailer, with no private data, is 15 marker bytes plus two 8-byte numbers: 31
    // bytes. Shorter states, empty ones included, come back unchanged, which also keeps the reads
    // below inside the block.
    if (size < markerSize + 2 * sizeof (juce::uint64))
        return component;
    const auto* bytes = static_cast<const char*> (component.getData());
    if (std::memcmp (bytes + size - markerSize, marker, markerSize) != 0)
        return component;
    juce::uint64 privateSize = 0;
    // Copied rather than cast, since the size can sit at an unaligned address. It is stored
    // little-endian.
    std::memcpy (&privateSize, bytes + size - markerSize - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
    // With 20 private bytes the trailer is 15 + 16 + 20 = 51 bytes, so a component of 1000 bytes
    // keeps its first 949.
    const auto trailer = markerSize + 2 * sizeof (juce::uint64) + privateSize;
    EXPECT_LE (trailer, size) << "the wrapper's trailer claims more bytes than the state holds";
    return trailer <= size ? juce::MemoryBlock (bytes, size - trailer) : component;
}

juce::MemoryBlock unwrapFromHost (const juce::MemoryBlock& wrapped)
{
    // Stays empty when the XML can't be read or has no IComponent.
    juce::MemoryBlock blob;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            blob.fromBase64Encoding (component->getAllSubText());
    return withoutTheWrappersTrailer (blob);
}

juce::ValueTree processorStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto blob = unwrapFromHost (hostState);
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
}

juce::MemoryBlock asHostState (GlitchProcessor& local)
{
    juce::MemoryBlock blob;
    // Taken straight from the processor, so no wrapper trailer follows these bytes.
    local.getStateInformation (blob);
    return wrapForHost (blob);
}

juce::MemoryBlock hostStateOf (const std::function<void (GlitchProcessor&)>& setUp)
{
    GlitchProcessor local;
    setUp (local);
    return asHostState (local);
}

juce::MemoryBlock hostStateWithEveryStepOn()
{
    return hostStateOf ([] (GlitchProcessor& local)
    {
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            local.getChanceSequence().probabilities.set (i, 1.0f);
    });
}

void addMacrosAndAnLfo (GlitchProcessor& processor, int macros)
{
    for (int i = 0; i < macros; ++i)
        processor.addMetaMod()->addLink (processor.findParamByHostName ("Length"), 0.5f);
    processor.addModulator (AutoMod::lfoType)->addLink (processor.findParamByHostName ("Decay"), 0.5f);
}

int countThreads()
{
    // Linux lists each thread of a process as a directory here.
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

HopPresets::HopPresets()
{
    for (int k = 1; k <= count; ++k)
    {
        GlitchProcessor local;
        addMacrosAndAnLfo (local, k);
        local.getPresetMeta().setProperty ("name", name (k - 1), nullptr);
        local.getPresetMeta().setProperty ("pack", "User", nullptr);
        // savePreset() stands first so that it runs even after an earlier failure; one failure
        // keeps `saved` false.
        saved = local.savePreset() && saved;
        folder = local.getLastSavedPresetFile().getParentDirectory();
    }
}

// Removes the whole folder of the last saved preset, with whatever else lies in it.
HopPresets::~HopPresets() { folder.deleteRecursively(); }
} // namespace testsupport
