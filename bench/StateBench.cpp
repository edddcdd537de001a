#include "BenchSupport.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "framework/PresetFiles.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "framework/TreeReader.h"
#include "framework/XmlReader.h"
#include "tests/support/LargestState.h"
#include "tests/support/StoredTrees.h"

#include <functional>
#include <limits>
#include <set>

/*  What a restore costs the thread that asks for it, in ms per call:
    - State/Restore/...: setStateInformation on the product (a master, as a host holds it) for
      the costliest blobs its reader accepts (each shape at other limits) and for the largest
      states the product itself writes (every one of the 128 slots the loader keeps filled, all
      linked to every parameter). Only the call is timed; the background application that
      follows is waited for outside the timing. The first calls also pay for fresh memory.
    - State/Read/...: the tree reader alone on the same blobs, with its default bounds.
    - State/Size/...: no timing; the two largest real states, the largest real settings and a
      large library's files, as counters to set their limits by.
    - State/File/...: reading a settings file (SafeFiles, the settings' limits) of a million
      nodes (refused) and the costliest one those limits let through, as the first request
      for the settings does, often on the message thread; a preset file of as many entries as
      the preset reader accepts; loading the largest real preset by name; and finding a
      preset by name among 5,000 pack files, where each file's name is read from the file
      (the first look, "first ms", reads them all; the timed ones find them remembered).
    The data folders are the temporary ones the benchmark program sets up (ModulatorBench.cpp). */

namespace
{
const juce::String productNode = "Shardloom";

using testsupport::countEntries;
using testsupport::serialise;

/** A blob whose product node is filled by `fill`. */
juce::MemoryBlock productStateWith (const std::function<void (juce::ValueTree&)>& fill)
{
    juce::ValueTree root ("state"), node (productNode);
    fill (node);
    root.appendChild (node, nullptr);
    return serialise (root);
}

/** `count` nodes of `type` under `parent`, each with `properties` true properties named by
    one letter (distinct within a node, as the reader requires). */
void addLeaves (juce::ValueTree parent, int count, int properties, const juce::String& type = "c")
{
    static const juce::String letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree leaf (type);
        for (int k = 0; k < properties; ++k)
            leaf.setProperty (juce::String::charToString (letters[k]), true, nullptr);
        parent.appendChild (leaf, nullptr);
    }
}

/** Fills a node with `groups` children of `leaves` leaves each (see addLeaves). */
std::function<void (juce::ValueTree&)> groupsOfLeaves (int groups, int leaves, int properties)
{
    return [=] (juce::ValueTree& node)
    {
        for (int i = 0; i < groups; ++i)
        {
            juce::ValueTree group ("g");
            addLeaves (group, leaves, properties);
            node.appendChild (group, nullptr);
        }
    };
}

/** The largest state the product writes (see LargestState.h), as a host gets it. */
juce::MemoryBlock largestRealState (bool onlyCurves)
{
    GlitchProcessor product;
    testsupport::fillWithTheLargestState (product, onlyCurves);
    juce::MemoryBlock blob;
    product.getStateInformation (blob);
    return blob;
}

struct Shape
{
    const char* name;
    std::function<juce::MemoryBlock()> make;
};

std::vector<Shape> restoreShapes()
{
    return {
        { "20477 nodes of 4 properties", [] { return productStateWith (groupsOfLeaves (5, 4094, 4)); } },
        { "6558 nodes of 15 properties", [] { return productStateWith (groupsOfLeaves (4, 1638, 15)); } },
        { "682 chains 30 deep", []
          {
              return productStateWith ([] (juce::ValueTree& node)
              {
                  for (int chain = 0; chain < 682; ++chain)
                  {
                      auto parent = node;
                      for (int level = 0; level < 30; ++level)
                      {
                          juce::ValueTree child ("d");
                          child.setProperty ("v", level, nullptr);
                          parent.appendChild (child, nullptr);
                          parent = child;
                      }
                  }
              });
          } },
        { "8130 names", []
          {
              return productStateWith ([] (juce::ValueTree& node)
              {
                  for (int i = 0; i < 64; ++i)
                  {
                      juce::ValueTree child ("n" + juce::String (i));
                      for (int k = 0; k < 126; ++k)
                          child.setProperty ("n" + juce::String (i) + "_" + juce::String (k), k, nullptr);
                      node.appendChild (child, nullptr);
                  }
              });
          } },
        { "a 4 MB text", []
          {
              return productStateWith ([] (juce::ValueTree& node)
              { node.setProperty ("text", juce::String::repeatedString ("0.5 ", 1024 * 1024 - 64), nullptr); });
          } },
        { "65536 array items", []
          {
              return productStateWith ([] (juce::ValueTree& node)
              {
                  juce::Array<juce::var> items;
                  items.resize (1 << 16);
                  node.setProperty ("a", items, nullptr);
              });
          } },
        { "20478 nodes with the asset", []
          {
              juce::ValueTree root ("state"), asset ("asset");
              groupsOfLeaves (5, 4094, 4) (asset);
              root.appendChild (asset, nullptr);
              root.appendChild (juce::ValueTree (productNode), nullptr);
              return serialise (root);
          } },
        { "20476 nodes as base64", []
          {
              juce::ValueTree node (productNode);
              groupsOfLeaves (5, 4094, 4) (node);
              node.setProperty ("numOfMods", 4, nullptr);
              return serialise (juce::ValueTree ("state", { { "state", serialise (node).toBase64Encoding() } }));
          } },
        { "largest real state", [] { return largestRealState (false); } },
        { "every slot a full curve", [] { return largestRealState (true); } },
    };
}

void waitUntilApplied (InternalPlugin& product)
{
    for (int i = 0; i < 2000 && (product.isLoading() || product.isReadingPreset()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

/** Waits like waitUntilApplied (and at least `forMs`) and returns the longest the message
    thread was held meanwhile (what the load runs there once its file has been read), in ms:
    the longest delay of a message posted every time the previous one has run. On a loaded
    machine this includes the time the thread waits for a core. */
double longestMessageThreadStall (InternalPlugin& product, double forMs = 0.0)
{
    double longest = 0.0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + forMs;
    for (int i = 0; i < 20000 && (product.isLoading() || product.isReadingPreset() || juce::Time::getMillisecondCounterHiRes() < until); ++i)
    {
        auto ran = std::make_shared<std::atomic<bool>> (false);
        const auto posted = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::callAsync ([ran] { ran->store (true); });
        while (! ran->load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longest = std::max (longest, juce::Time::getMillisecondCounterHiRes() - posted);
    }
    waitUntilApplied (product);
    return longest;
}

void restoreBlob (benchmark::State& state, const Shape& shape)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = shape.make();
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.suspendProcessing (true); // no audio runs: the application does not wait for the fade
    waitUntilApplied (product);

    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        product.setStateInformation (blob.getData(), (int) blob.getSize());
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
        waitUntilApplied (product);
    }
    state.counters["KB"] = (double) blob.getSize() / 1024.0;
}

struct TreeSize
{
    int nodes = 0, depth = 0, children = 0, properties = 0, allProperties = 0, arrayItems = 0;
    juce::int64 lookups = 0;
    std::set<juce::String> names;

    void add (const juce::ValueTree& tree, int level)
    {
        const int count = tree.getNumProperties();
        ++nodes;
        names.insert (tree.getType().toString());
        for (int i = 0; i < count; ++i)
            names.insert (tree.getPropertyName (i).toString());
        depth = std::max (depth, level);
        children = std::max (children, tree.getNumChildren());
        properties = std::max (properties, count);
        lookups += (juce::int64) count * (count - 1) / 2;
        allProperties += count;
        for (int i = 0; i < count; ++i)
            if (const auto* array = tree[tree.getPropertyName (i)].getArray())
                arrayItems += array->size();
        for (const auto& child : tree)
            add (child, level + 1);
    }
};

/** Not a timing: the size of a stored tree against its reader's limits, as counters. */
void reportSize (benchmark::State& state, const juce::ValueTree& tree)
{
    TreeSize size;
    size.add (tree, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize (size.nodes);
    state.counters["KB"] = (double) serialise (tree).getSize() / 1024.0;
    state.counters["nodes"] = size.nodes;
    state.counters["levels"] = size.depth;
    state.counters["children"] = size.children;
    state.counters["props/node"] = size.properties;
    state.counters["props"] = size.allProperties;
    state.counters["lookups"] = (double) size.lookups;
    state.counters["items"] = size.arrayItems;
    state.counters["names"] = (double) size.names.size();
}

void measureState (benchmark::State& state, bool onlyCurves)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = largestRealState (onlyCurves);
    reportSize (state, juce::ValueTree::readFromData (blob.getData(), blob.getSize()));
}

/** The product's settings with every key there is, and every MIDI message a controller can
    send (each note, controller and program number on each of the 16 channels, and each
    channel's pitch wheel) learnt by a parameter (taken in turn) from a device with a long name,
    each parameter also with a key: the largest settings file a user can make, as a tree. */
juce::ValueTree largestRealSettings()
{
    GlitchProcessor product;
    juce::ValueTree settings (product.getName());
    settings.setProperty ("pluginName", product.getName(), nullptr);
    settings.setProperty ("armToRec", true, nullptr);
    for (int slot = 0; slot < InternalPlugin::numFavourites; ++slot)
        settings.setProperty ("favorite" + juce::String (slot), juce::String::repeatedString ("Favourite ", 20), nullptr);
    for (const auto* key : { "seedColour", "contrast", "saturation", "editorWidth", "editorHeight", "serviceBaseUrl",
                             "signInUrl", "staffFeatures", "staffIdentifiers" })
        settings.setProperty (key, juce::String::repeatedString ("x", 200), nullptr);
    settings.setProperty ("audioDevice", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + juce::String::repeatedString ("d", 200)
                                             + "\" audioInputDeviceName=\"" + juce::String::repeatedString ("d", 200)
                                             + "\" audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\"/>", nullptr);

    juce::Array<MidiParam*> learners;
    for (auto* param : product.params)
        learners.add (param);
    learners.add (&product.getLiveParam());
    for (auto* param : learners)
    {
        param->loadSettings (settings);
        param->setMappedKey (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0));
    }

    const auto device = juce::String::repeatedString ("Controller ", 6);
    int next = 0;
    const auto learn = [&] (const juce::MidiMessage& message)
    { learners[next++ % learners.size()]->addMapping (MidiMapEntry (message, device)); };
    for (int channel = 1; channel <= 16; ++channel)
    {
        for (int number = 0; number < 128; ++number)
        {
            learn (juce::MidiMessage::noteOn (channel, number, 0.5f));
            learn (juce::MidiMessage::controllerEvent (channel, number, 64));
            learn (juce::MidiMessage::programChange (channel, number));
        }
        learn (juce::MidiMessage::pitchWheel (channel, 8192));
    }
    for (auto* param : learners)
        param->saveSettings (settings);
    product.getLiveParam().saveState (settings);
    return settings.createCopy();
}

void measureSettings (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    reportSize (state, largestRealSettings());
}

/** A large library's two largest files: 20,000 clips ("Samples") of 24 fields each, and
    20,000 presets ("Presets", one product) of 11 fields with their clip's 7 in an "asset". */
std::vector<std::pair<const char*, juce::ValueTree>> largeLibraryFiles()
{
    const auto text = [] (int length) { return juce::String::repeatedString ("t", length); };
    juce::ValueTree samples ("Samples"), presets ("Presets");
    auto product = presets.getOrCreateChildWithName ("Shardloom", nullptr);
    for (int i = 0; i < 20000; ++i)
    {
        juce::ValueTree sample ("sample", { { "id", 100000 + i }, { "name", text (24) }, { "owned", true }, { "price", 199 },
                                            { "producer_id", 4321 }, { "audio_link", text (80) }, { "preview_link", text (80) },
                                            { "download_link", text (80) }, { "plugin_version", "9.37" }, { "bpm", 120 },
                                            { "key", "C#m" }, { "genre", text (12) }, { "tags", text (40) }, { "duration", 7.5 },
                                            { "size", 1234567 }, { "created", text (20) }, { "updated", text (20) },
                                            { "pack_id", 77 }, { "pack_name", text (20) }, { "description", text (200) },
                                            { "image", text (80) }, { "format", "flac" }, { "rate", 48000 }, { "channels", 2 } });
        samples.appendChild (sample, nullptr);

        juce::ValueTree preset ("Preset", { { "name", text (24) }, { "id", 200000 + i }, { "pack", text (16) }, { "owned", true },
                                            { "product_name", "Shardloom" }, { "product_version", "9.37" }, { "path", text (120) },
                                            { "download_link", text (80) }, { "price", 0 }, { "dirty", false }, { "author", text (16) } });
        preset.appendChild (juce::ValueTree ("asset", { { "id", 100000 + i }, { "owned", true }, { "download_link", text (80) },
                                                        { "audio_link", text (80) }, { "preview_link", text (80) },
                                                        { "plugin_version", "9.37" }, { "producer_id", 4321 } }), nullptr);
        product.appendChild (preset, nullptr);
    }
    return { { "Samples", samples }, { "Presets", presets } };
}

void measureLibrary (benchmark::State& state, int which)
{
    juce::ScopedJuceInitialiser_GUI juce;
    reportSize (state, largeLibraryFiles()[(size_t) which].second);
}

void readOnly (benchmark::State& state, const Shape& shape)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = shape.make();
    for (auto _ : state)
        benchmark::DoNotOptimize (TreeReader::read (blob.getData(), blob.getSize()));
}

/** A settings or library file of `nodes` empty nodes under one root (4 bytes a node). */
void readFileOfNodes (benchmark::State& state, int nodes)
{
    juce::MemoryOutputStream stream;
    stream.write ("c", 2);
    stream.writeCompressedInt (0);
    stream.writeCompressedInt (nodes);
    for (int i = 0; i < nodes; ++i)
    {
        stream.write ("c", 2);
        stream.writeCompressedInt (0);
        stream.writeCompressedInt (0);
    }
    const auto file = userSettingsFolder.getChildFile ("BenchFile.settings");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (stream.getData(), stream.getDataSize());
    for (auto _ : state)
    {
        juce::ValueTree tree;
        benchmark::DoNotOptimize (SafeFiles::readValueTreeFile (file, tree, MySharedData::settingsFileLimits()));
    }
    state.counters["KB"] = (double) file.getSize() / 1024.0;
    file.deleteFile();
}

/** The costliest settings file the settings' limits let through: their nodes, each leaf with
    as many properties as their total allows, read as the first request for the settings does. */
void readSettingsAtTheirLimits (benchmark::State& state)
{
    const auto limits = MySharedData::settingsFileLimits();
    juce::ValueTree root ("BenchSettings");
    const int perLeaf = limits.maxProperties / limits.maxNodes;
    for (int made = 1; made < limits.maxNodes;)
    {
        juce::ValueTree group ("g");
        root.appendChild (group, nullptr);
        ++made;
        const int leaves = std::min (1000, limits.maxNodes - made);
        addLeaves (group, leaves, perLeaf);
        made += leaves;
    }
    const auto file = userSettingsFolder.getChildFile ("BenchSettings.settings");
    file.getParentDirectory().createDirectory();
    const auto bytes = serialise (root);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    for (auto _ : state)
    {
        juce::ValueTree tree;
        const auto read = SafeFiles::readValueTreeFile (file, tree, limits);
        if (read.failed())
            state.SkipWithError (read.getErrorMessage().toRawUTF8());
        benchmark::DoNotOptimize (tree);
    }
    state.counters["KB"] = (double) file.getSize() / 1024.0;
    file.deleteFile();
}

/** A preset file of as many entries as the preset reader accepts, all empty, read into a tree. */
void readPresetAtElementLimit (benchmark::State& state)
{
    const int entries = PresetFiles::xmlLimits().maxElements;
    const auto text = "<Preset name=\"Big\"><" + productNode + ">" + juce::String::repeatedString ("<x/>", entries - 2)
                      + "</" + productNode + "></Preset>";
    const auto file = userSettingsFolder.getChildFile ("BenchPreset.fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    for (auto _ : state)
    {
        juce::ValueTree tree;
        benchmark::DoNotOptimize (PresetFiles::readPresetTree (file, tree));
    }
    state.counters["KB"] = (double) file.getSize() / 1024.0;
    file.deleteFile();
}

/** The largest state the product writes, saved as a preset and loaded by name as the message
    thread does: the call, plus the longest the message thread is held once the file has been
    read in the background (the "stall" counter, also part of the time); the background
    reading and application are not timed. Then, once, a host's restore of a state that names
    that preset: the call and the longest stall that follows ("restore" counters). */
void loadLargestRealPreset (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blob = largestRealState (false);
    GlitchProcessor product;
    product.setAsMasterProcessor (true);
    product.suspendProcessing (true);
    product.setStateInformation (blob.getData(), (int) blob.getSize());
    waitUntilApplied (product);
    product.getPresetMeta().setProperty ("name", "Bench Largest", nullptr);
    if (! product.savePreset())
    {
        state.SkipWithError ("not saved");
        return;
    }
    const auto file = product.findUserPresetFile ("Bench Largest");
    juce::String error;
    XmlReader::Limits measuring;  // counted here, not judged
    measuring.maxDistinctNames = std::numeric_limits<int>::max();
    const auto xml = XmlReader::parseFile (file, error, measuring);
    double longestCall = 0.0, longestStall = 0.0;
    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (product.loadPreset ("Bench Largest", true));
        const auto call = juce::Time::getMillisecondCounterHiRes() - started;
        const auto stall = longestMessageThreadStall (product);
        longestCall = std::max (longestCall, call);
        longestStall = std::max (longestStall, stall);
        state.SetIterationTime ((call + stall) / 1000.0);
    }
    state.counters["idle stall ms"] = longestMessageThreadStall (product, 1000.0); // the same, with nothing loading
    state.counters["call ms"] = longestCall;
    state.counters["stall ms"] = longestStall;

    // A host state that names the preset (it is read in the background as the reference).
    juce::MemoryBlock naming;
    {
        GlitchProcessor other;
        other.getPresetMeta().setProperty ("name", "Bench Largest", nullptr);
        other.getStateInformation (naming);
    }
    const auto restoreStarted = juce::Time::getMillisecondCounterHiRes();
    product.setStateInformation (naming.getData(), (int) naming.getSize());
    state.counters["restore ms"] = juce::Time::getMillisecondCounterHiRes() - restoreStarted;
    state.counters["restore stall ms"] = longestMessageThreadStall (product);
    state.counters["KB"] = (double) file.getSize() / 1024.0;
    state.counters["elements"] = xml != nullptr ? countEntries (*xml) : 0;
    TreeSize size;
    if (xml != nullptr)
        size.add (juce::ValueTree::fromXml (*xml), 1);
    state.counters["names"] = (double) size.names.size();
    file.deleteFile();
}

/** Finding a preset by its name among 5,000 pack files in 50 packs, as a load does: the name
    each file stores is read once and remembered while the file stays as it is. */
void findAmongManyPresets (benchmark::State& state)
{
    constexpr int packs = 50, perPack = 100;
    const auto folder = PresetFiles::processorFolder (userPresetsFolder, "BenchFind");
    folder.deleteRecursively();
    for (int p = 0; p < packs; ++p)
        for (int i = 0; i < perPack; ++i)
        {
            const auto name = "Pack " + juce::String (p) + " preset " + juce::String (i);
            const auto pack = folder.getChildFile ("Pack " + juce::String (p));
            pack.createDirectory();
            pack.getChildFile (name + ".fx").replaceWithText ("<?xml version=\"1.0\"?>\r\n<Preset name=\"" + name
                                  + "\" product_name=\"BenchFind\" pack=\"Pack\"><asset/><BenchFind gain=\"1\"/></Preset>\r\n");
        }
    const auto wanted = "Pack " + juce::String (packs - 1) + " preset " + juce::String (perPack - 1);
    auto started = juce::Time::getMillisecondCounterHiRes();
    const bool foundFirst = PresetFiles::findPreset ({ folder }, wanted) != juce::File();
    state.counters["first ms"] = juce::Time::getMillisecondCounterHiRes() - started;
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetFiles::findPreset ({ folder }, wanted));
    if (! foundFirst)
        state.SkipWithError ("not found");
    folder.deleteRecursively();
}

const bool registered = []
{
    benchmark::RegisterBenchmark ("State/File/a preset among 5000 files, found", findAmongManyPresets)
        ->Unit (benchmark::kMillisecond)->Iterations (5);
    benchmark::RegisterBenchmark ("State/File/largest real preset, loaded", loadLargestRealPreset)
        ->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
    benchmark::RegisterBenchmark ("State/File/1048576 empty nodes", [] (benchmark::State& s) { readFileOfNodes (s, 1 << 20); })
        ->Unit (benchmark::kMillisecond)->Iterations (3);
    benchmark::RegisterBenchmark ("State/File/settings at their limits", readSettingsAtTheirLimits)
        ->Unit (benchmark::kMillisecond)->Iterations (3);
    benchmark::RegisterBenchmark ("State/File/preset at the element limit", readPresetAtElementLimit)
        ->Unit (benchmark::kMillisecond)->Iterations (3);
    for (const auto& shape : restoreShapes())
        benchmark::RegisterBenchmark (("State/Read/" + std::string (shape.name)).c_str(),
                                      [shape] (benchmark::State& s) { readOnly (s, shape); })
            ->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("State/Size/largest real state", [] (benchmark::State& s) { measureState (s, false); })->Iterations (1);
    benchmark::RegisterBenchmark ("State/Size/every slot a full curve", [] (benchmark::State& s) { measureState (s, true); })->Iterations (1);
    benchmark::RegisterBenchmark ("State/Size/largest real settings", measureSettings)->Iterations (1);
    benchmark::RegisterBenchmark ("State/Size/large library, Samples", [] (benchmark::State& s) { measureLibrary (s, 0); })->Iterations (1);
    benchmark::RegisterBenchmark ("State/Size/large library, Presets", [] (benchmark::State& s) { measureLibrary (s, 1); })->Iterations (1);
    for (const auto& shape : restoreShapes())
        benchmark::RegisterBenchmark (("State/Restore/" + std::string (shape.name)).c_str(),
                                      [shape] (benchmark::State& s) { restoreBlob (s, shape); })
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond)
            ->Iterations (10);
    return true;
}();
} // namespace
