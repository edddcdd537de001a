/*
 * Saves, finds, lists, registers and loads preset files on the real disk, in user and shared
 * folders named after a test processor. Many tests save from a source StateTestProcessor and load
 * into a fresh target of the same name, where the gain tells which file or state arrived.
 * loadPreset and restoreStateBlob only start the background read of a preset, so waitUntilLoaded
 * has to come before checks of its outcome. PresetFolders is declared before the processors in a
 * test, so it is destroyed after them and removes the folders once they have closed.
 */
#include "StateTestProcessor.h"
#include "HangGuard.h"
#include "InternalPluginProbe.h"

#include "framework/MySharedData.h"
#include "framework/Notifications.h"
#include "framework/PresetFiles.h"
#include "framework/SafeFiles.h"
#include "framework/SharedConstants.h"
#include "framework/XmlReader.h"
#include "library/LibraryManager.h"
#include "StoredTrees.h"
#include "support/Fifos.h"

#include <gtest/gtest.h>

namespace
{
/** Each test gets its own processor name, so its preset folders start empty. */
struct PresetFolders
{
    explicit PresetFolders (const juce::String& processorName)
        : name (processorName),
          user (userPresetsFolder.getChildFile (processorName)),
          shared (sharedPresetsFolder.getChildFile (processorName))
    {
        // The destructor does not run when a test process is killed, so what such a run left
        // behind is cleared here as well.
        user.deleteRecursively();
        shared.deleteRecursively();
    }
    ~PresetFolders()
    {
        user.deleteRecursively();
        shared.deleteRecursively();
    }

    juce::File write (const juce::File& folder, const juce::String& fileName, const juce::String& text) const
    {
        auto file = folder.getChildFile (fileName);
        // Pack folders such as Factory or Core do not exist after the constructor's clearing, so
        // they are made on demand.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::String name;
    juce::File user, shared;
};

/** A saved preset's text with empty entries added inside the processor's node, up to `total`
    elements in all: each is read, converted and copied, so at the reader's limit this is the
    slowest preset to read. */
juce::String withEntries (const juce::String& saved, const juce::String& processorName, int total)
{
    juce::String error;
    const auto xml = XmlReader::parse (saved, error);
    EXPECT_NE (xml, nullptr) << error;
    // The position just after the opening tag of the processor's node. Entries put there become
    // that node's first children, so they are part of the state that gets converted and not merely
    // of the preset around it.
    const auto at = saved.indexOf (saved.indexOf ("<" + processorName), ">") + 1;
    EXPECT_GT (at, 0);
    // What the saved text already holds is taken off the total, so the result hits it exactly: a
    // preset of 40 elements brought to 100 gets 60 more. The test at the reader's limit depends on
    // this, as one element more must be refused.
    const int entries = xml != nullptr ? testsupport::countEntries (*xml) : 0;
    return saved.substring (0, at) + juce::String::repeatedString ("<x/>", total - entries) + saved.substring (at);
}

/** Saves a processor's current state as a preset with that name and returns its file. */
juce::File savedPreset (StateTestProcessor& processor, const juce::String& presetName)
{
    // savePreset takes the name from this metadata. Other properties set earlier, such as id or
    // pack, stay in place, so tests that save several unrelated presets from one processor call
    // resetPresetInfo in between.
    processor.getPresetMeta().setProperty ("name", presetName, nullptr);
    EXPECT_TRUE (processor.savePreset());
    return processor.findUserPresetFile (presetName);
}

/** Writes a preset of that stored name and gain to the file, as any writer (an older version,
    a pack) may have named it. */
juce::File writtenPreset (const juce::File& file, const juce::String& processorName, const juce::String& storedName, float gain)
{
    StateTestProcessor writer (processorName, false);
    writer.gain->setPlainValue (gain);
    // The stored name is independent of the file's own name here, because writePresetTree writes
    // to exactly the file it is given, while savePreset would choose the file name itself.
    juce::ValueTree preset ("Preset", { { "name", storedName } });
    writer.writeStateInto (preset);
    EXPECT_TRUE (PresetFiles::writePresetTree (file, preset).wasOk());
    return file;
}

/** Loads the named preset into a new processor and returns its gain; -1 when nothing loaded. */
float gainLoadedFrom (const juce::String& processorName, const juce::String& presetName)
{
    StateTestProcessor target (processorName, false);
    // A new processor starts with gain 1, so 0 is set to tell a state that arrived from one that
    // did not. The presets checked through this function all have gains above 0.
    target.gain->setPlainValue (0.0f);
    // loadPreset fails when no file is found for the name. A file that is read and then refused
    // still finishes loading; that case shows in the name check below and in a returned gain of 0.
    if (! target.loadPreset (presetName, true) || ! target.waitUntilLoaded())
        return -1.0f;
    EXPECT_EQ (target.getCurrentPresetName(), presetName);
    return target.gain->getPlainValue();
}
} // namespace

TEST (PresetFiles, DisplayNames)
{
    // Underscores become spaces, a capital after a small letter starts a new word, and each word
    // gets a capital. Runs of separators shrink to one space, so "lead__synthA" gives "Lead Synth
    // A", but a leading one stays as a space, as in " Pad".
    const std::pair<const char*, const char*> cases[] = {
        { "my_presetName", "My Preset Name" },
        { "lead__synthA", "Lead Synth A" },
        { "_pad", " Pad" },
        { "Bass One", "Bass One" },
        { "deep  cut", "Deep Cut" },
        { "", "" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (formatPresetName (input), juce::String (expected)) << input;
}

TEST (PresetFiles, SavingWritesOneFileInTheUserPackAndDeletesNoOtherCopy)
{
    PresetFolders folders ("SaveTester");
    StateTestProcessor processor ("SaveTester", false);
    const auto elsewhere = folders.write (folders.user.getChildFile ("Factory"), "Bass One.fx", "<Preset/>");
    const auto loose = folders.write (folders.user, "Bass One.fx", "<Preset/>");
    // Dated an hour back, both copies are plainly older than the file about to be saved, so file
    // times cannot favour them when savedPreset looks the new file up.
    for (auto file : { elsewhere, loose })
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    processor.getPresetMeta().setProperty ("pack", "Factory", nullptr); // only staff may choose the pack
    processor.getPresetMeta().setProperty ("owned", true, nullptr);
    processor.gain->setPlainValue (2.5f);
    const auto file = savedPreset (processor, "Bass One");

    // The pack set above has no effect on the place: the file goes into the User folder, and the
    // copies of the same name in Factory and in the folder's root stay.
    EXPECT_EQ (file, folders.user.getChildFile ("User").getChildFile ("Bass One.fx"));
    EXPECT_TRUE (elsewhere.existsAsFile());
    EXPECT_TRUE (loose.existsAsFile());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));
    // The name was set as the property "name" but is written as "preset_name".
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Bass One");
    EXPECT_EQ (xml->getStringAttribute ("product_name"), "SaveTester");
    EXPECT_EQ (xml->getStringAttribute ("product_version"), "9.37");
    EXPECT_FALSE (xml->hasAttribute ("owned"));
    // The order matters to these checks: the asset node comes first, then the state under a node
    // named after the processor, which is where a load looks for it.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("asset"));
    EXPECT_TRUE (xml->getChildElement (1)->hasTagName ("SaveTester"));
    // Saving goes through a temporary file, and none may be left in the pack folder afterwards.
    EXPECT_FALSE (folders.user.getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*.tmp").size() > 0);
}

TEST (PresetFiles, SaveNamesComeFromNameOrPresetNameAndStayInsideTheFolder)
{
    PresetFolders folders ("NameTester");
    StateTestProcessor processor ("NameTester", false);

    // No "name" is set yet, so "preset_name" supplies it. With both empty, as further down, there
    // is nothing to name the file after and the save fails.
    processor.getPresetMeta().setProperty ("preset_name", "Only Preset Name", nullptr);
    EXPECT_TRUE (processor.savePreset());
    EXPECT_TRUE (folders.user.getChildFile ("User/Only Preset Name.fx").existsAsFile());

    processor.getPresetMeta().setProperty ("preset_name", "", nullptr);
    processor.getPresetMeta().setProperty ("name", "", nullptr);
    EXPECT_FALSE (processor.savePreset());

    // The name is kept as it is, its separators and leading dot written as codes.
    processor.getPresetMeta().setProperty ("name", "../../escape", nullptr);
    // The leading dot becomes #2E and each slash #2F, so "../../escape" turns into
    // "#2E.#2F..#2Fescape". The other dots can stay, since without a separator beside them they no
    // longer form a path step.
    EXPECT_TRUE (processor.savePreset());
    EXPECT_TRUE (folders.user.getChildFile ("User/#2E.#2F..#2Fescape.fx").existsAsFile());
    // Followed as a path from the User folder, two steps up end in the presets folder itself; from
    // the processor's folder they end one level higher. Neither place may have received a file.
    EXPECT_FALSE (userPresetsFolder.getChildFile ("escape.fx").exists());
    EXPECT_FALSE (userPresetsFolder.getParentDirectory().getChildFile ("escape.fx").exists());
}

TEST (PresetFiles, FindingPrefersTheUserFolderThenTheNewestAndMatchesExactly)
{
    PresetFolders folders ("FindTester");
    const auto shared = folders.write (folders.shared.getChildFile ("Core"), "Pad.fx", "<Preset><a/></Preset>");
    // The shared folder is used while the user folder has no match, and the lookup ignores case:
    // "pad" finds Pad.fx.
    EXPECT_EQ (InternalPlugin::findPresetFile ("FindTester", "pad"), shared);

    const auto older = folders.write (folders.user.getChildFile ("A"), "Pad.fx", "<Preset><a/></Preset>");
    const auto newer = folders.write (folders.user.getChildFile ("B"), "Pad.fx", "<Preset><a/></Preset>");
    // Two files written one after the other may carry the same time, so the first is dated back to
    // make the newer one certain.
    older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    EXPECT_EQ (InternalPlugin::findPresetFile ("FindTester", "Pad"), newer);

    // The user's own preset wins over every pack's, however new the pack's is.
    const auto own = folders.write (folders.user.getChildFile ("User"), "Pad.fx", "<Preset><a/></Preset>");
    own.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (30));
    EXPECT_EQ (InternalPlugin::findPresetFile ("FindTester", "Pad"), own);

    // Wildcards and path parts in a name never reach other files.
    for (const auto* name : { "*", "P?d", "P*", "../FindTester/B/Pad" })
        EXPECT_EQ (InternalPlugin::findPresetFile ("FindTester", name), juce::File()) << name;
    EXPECT_TRUE (InternalPlugin::findPresetFile ("../FindTester", "Pad").isAChildOf (folders.user)); // one segment
}

/** Preset files as an attacker would write them: each reads as invalid, quickly and without
    a crash, and stays where it was. */
TEST (PresetFiles, HostileFilesReadAsInvalidAndAreKept)
{
    PresetFolders folders ("ReadTester");
    const auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };
    juce::String manyAttributes ("<Preset");
    for (int i = 0; i < 5000; ++i)
        manyAttributes << " p" << i << "=\"1\"";
    manyAttributes << "><a/></Preset>";

    // Childless is well-formed but holds no state. The entity case would grow to no more than 6 *
    // 6 * 10 = 360 characters, so its refusal cannot rest on the size of the expanded text.
    const std::pair<const char*, juce::String> cases[] {
        { "Broken", "<Preset name=\"x\"" },
        { "Childless", "<Preset name=\"x\"/>" },
        { "Empty", "" },
        { "Deep", repeated ("<a>", 5000) },
        // "/>" in text or in a value closes nothing: the nesting still counts
        { "DeepWithTextClosers", "<Preset>" + repeated ("<a>/>", 50000) },
        { "DeepWithValueClosers", "<Preset>" + repeated ("<a v=\"/>\">", 50000) },
        { "DeepWithCommentClosers", "<Preset>" + repeated ("<a><!-- </a> -->", 50000) },
        { "EntityExpansion", "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
                             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;\">]><Preset name=\"&c;\"><a/></Preset>" },
        { "ExternalEntity", "<!DOCTYPE P SYSTEM \"/etc/passwd\"><Preset name=\"&x;\"><a/></Preset>" },
        { "ManyAttributes", manyAttributes },
    };

    for (const auto& [name, text] : cases)
    {
        const auto file = folders.write (folders.user.getChildFile ("User"), juce::String (name) + ".fx", text);
        // A refusal shows as an invalid tree and not as an exception, and the file is left for the
        // user to deal with.
        EXPECT_FALSE (InternalPlugin::readPresetFile (file).isValid()) << name;
        EXPECT_TRUE (file.existsAsFile()) << name;
    }
}

TEST (PresetFiles, AHostStateNamingAHostilePresetLoadsOnlyItsOwnState)
{
    PresetFolders folders ("ReadTester");
    const auto deep = folders.write (folders.user.getChildFile ("User"), "Deep.fx",
                                     "<Preset>" + juce::String::repeatedString ("<a>/>", 50000));

    StateTestProcessor source ("ReadTester", false);
    // Nothing is saved under this name by the source. It only makes the host state refer to
    // Deep.fx, which the target then tries to read for the preset's metadata.
    source.getPresetMeta().setProperty ("name", "Deep", nullptr);
    source.gain->setPlainValue (3.0f);
    const auto blob = stateOf (source);

    StateTestProcessor target ("ReadTester", false);
    // The restore succeeds by itself, as the parameters come from the blob. The unreadable preset
    // only fails to add its part, so the gain is 3 and not the default 1.
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 3.0f);
    EXPECT_TRUE (deep.existsAsFile());
}

TEST (PresetFiles, LoadingRestoresTheStateAndMetadata)
{
    PresetFolders folders ("LoadTester");
    StateTestProcessor source ("LoadTester", false);
    source.gain->setPlainValue (3.5f);
    source.getPresetMeta().setProperty ("pack", "User", nullptr);
    source.getPresetMeta().setProperty ("id", 42, nullptr);
    savedPreset (source, "Lead One");

    StateTestProcessor target ("LoadTester", false);
    // True means that a file was found and its reading has begun, not that the preset is loaded.
    EXPECT_TRUE (target.loadPreset ("Lead One", false));
    EXPECT_TRUE (target.wasPresetRequested());
    // The file is read off this thread: nothing changes before the message thread goes on.
    EXPECT_TRUE (target.isReadingPreset());
    EXPECT_EQ (target.gain->getPlainValue(), 1.0f);
    EXPECT_EQ (target.getCurrentPresetName(), "");
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 3.5f);
    EXPECT_EQ (target.getCurrentPresetName(), "Lead One");
    EXPECT_EQ (target.getRequestedPresetName(), "Lead One");
    EXPECT_EQ ((int) target.getPresetMeta()["id"], 42);
    EXPECT_TRUE (target.getPresetMeta().getChildWithName ("asset").isValid());
    // The list of presets carries the metadata too, so the id can be looked up by name without
    // reading the file again.
    EXPECT_EQ ((int) target.getPresetEntry ("Lead One")["id"], 42);

    // Already current: nothing is loaded again unless forced.
    target.gain->setPlainValue (1.0f);
    // Still true, though no read starts: the request is met by what is current. The edited gain of
    // 1 stays until the forced load below brings back 3.5.
    EXPECT_TRUE (target.loadPreset ("Lead One", false));
    EXPECT_FALSE (target.isReadingPreset());
    EXPECT_EQ (target.gain->getPlainValue(), 1.0f);
    EXPECT_TRUE (target.loadPreset ("Lead One", true));
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 3.5f);
}

TEST (PresetFiles, ALaterLoadOrRestoredStateWinsOverAPresetStillBeingRead)
{
    PresetFolders folders ("RaceTester");
    StateTestProcessor source ("RaceTester", false);
    for (const auto& [name, gain] : { std::pair<const char*, float> { "First", 1.5f }, { "Second", 2.5f } })
    {
        source.gain->setPlainValue (gain);
        savedPreset (source, name);
    }
    // Without this the blob would name "Second", and restoring it would read that preset as well.
    // With no name stored, the blob's gain of 3.5 and an empty preset name show that the state
    // alone arrived.
    source.resetPresetInfo();
    source.gain->setPlainValue (3.5f);
    const auto blob = stateOf (source);

    StateTestProcessor target ("RaceTester", false);
    ASSERT_TRUE (target.loadPreset ("First", true));
    // Asked for while "First" may still be in the reader. The order of the requests decides, not
    // which read ends first.
    ASSERT_TRUE (target.loadPreset ("Second", true));
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.getCurrentPresetName(), "Second");
    EXPECT_EQ (target.gain->getPlainValue(), 2.5f);

    ASSERT_TRUE (target.loadPreset ("First", true));
    // A restored state counts as a later request too, so the outcome of the read begun on the line
    // before is dropped.
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 3.5f);
    EXPECT_EQ (target.getCurrentPresetName(), "");
}

/** With A current, B is asked for (a large file, still being read), then a preset that needs no
    read: A again, or one whose file is missing. The last request wins: B is never loaded. */
TEST (PresetFiles, ALaterRequestThatReadsNothingWinsOverAPresetStillBeingRead)
{
    PresetFolders folders ("LatestTester");
    StateTestProcessor source ("LatestTester", false);
    for (const auto& [name, gain] : { std::pair<const char*, float> { "A", 1.5f }, { "B", 2.5f } })
    {
        source.gain->setPlainValue (gain);
        savedPreset (source, name);
    }
    // B as slow to read as a preset can be.
    const auto slow = folders.user.getChildFile ("User/B.fx");
    slow.replaceWithText (withEntries (slow.loadFileAsString(), "LatestTester", PresetFiles::xmlLimits().maxElements));

    // The flag is what loadPreset returns: true for A, which is already current, and false for a
    // name without a file.
    const std::pair<const char*, bool> laterRequests[] { { "A", true }, { "Missing", false } };
    for (const auto& [later, found] : laterRequests)
    {
        StateTestProcessor target ("LatestTester", false);
        ASSERT_TRUE (target.loadPreset ("A", true));
        ASSERT_TRUE (target.waitUntilLoaded());
        ASSERT_EQ (target.getCurrentPresetName(), "A");

        EXPECT_TRUE (target.loadPreset ("B", false));
        EXPECT_TRUE (target.isReadingPreset()) << later;
        EXPECT_EQ (target.loadPreset (later, false), found) << later;
        // Checked before messages are pumped: the later request drops the pending read at once,
        // whether or not it succeeds itself.
        EXPECT_FALSE (target.isReadingPreset()) << later;

        ASSERT_TRUE (target.waitUntilLoaded (20000)) << later;
        testsupport::pumpMessages (200); // B's read, were it still to land
        EXPECT_EQ (target.getCurrentPresetName(), juce::String ("A")) << later;
        EXPECT_EQ (target.gain->getPlainValue(), 1.5f) << later;
    }
}

TEST (PresetFiles, APresetWithoutOurStateOrWithoutAFileChangesNothing)
{
    PresetFolders folders ("StrictTester");
    folders.write (folders.user.getChildFile ("User"), "Foreign.fx",
                   "<?xml version=\"1.0\"?><Preset name=\"Foreign\"><asset/><OtherProcessor/></Preset>");

    StateTestProcessor target ("StrictTester", false);
    target.getPresetMeta().setProperty ("name", "Mine", nullptr);
    target.gain->setPlainValue (2.0f);
    const auto before = target.snapshot();

    LogCapture log;
    // The file reads as a valid preset but has a node for OtherProcessor where one for
    // StrictTester is needed. That is known only after reading, so the call returns true and the
    // refusal appears in the log.
    EXPECT_TRUE (target.loadPreset ("Foreign", true)); // found: read in the background
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (log.count ("Preset Foreign not loaded: it holds no state for StrictTester"), 1);
    EXPECT_FALSE (target.loadPreset ("Missing", true)); // asks the web service, changes nothing
    EXPECT_FALSE (target.isLoading());
    EXPECT_FALSE (target.isReadingPreset());
    // The whole state is compared and not just the gain, so a partly applied preset would be
    // noticed as well.
    EXPECT_EQ (target.snapshot(), before);
    EXPECT_EQ (target.getCurrentPresetName(), "Mine");
    EXPECT_TRUE (folders.user.getChildFile ("User/Foreign.fx").existsAsFile());
}

TEST (PresetFiles, AStateNamingAStoredPresetTakesItsMetadataAndReference)
{
    PresetFolders folders ("ReferenceTester");
    StateTestProcessor source ("ReferenceTester", false);
    source.getPresetMeta().setProperty ("id", 5, nullptr);
    savedPreset (source, "Stored");
    source.gain->setPlainValue (3.0f); // edited after the save
    const auto blob = stateOf (source);

    StateTestProcessor target ("ReferenceTester", false);
    ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
    // The stored preset is read off the host's thread: it becomes the reference afterwards.
    EXPECT_TRUE (target.isReadingPreset());
    // Until the stored preset has been read there is nothing to compare with, so the state does
    // not yet count as modified.
    EXPECT_FALSE (target.isPresetModified());
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ ((int) target.getPresetMeta()["id"], 5);
    // The stored file holds gain 1 and the host state 3. The host state keeps its value, and the
    // file serves as the reference against which it now counts as edited.
    EXPECT_EQ (target.gain->getPlainValue(), 3.0f);
    EXPECT_TRUE (target.isPresetModified()); // shown as edited
}

TEST (PresetFiles, RegisteringMovesLooseFilesIntoTheirPackAndListsNamesInNaturalOrder)
{
    PresetFolders folders ("RegisterTester");
    StateTestProcessor processor ("RegisterTester", false);
    // The smallest text that registers: a name, the pack that decides the folder, the product's
    // name, an asset node and an empty state node.
    const auto preset = [] (const char* name, const char* pack)
    {
        return juce::String ("<Preset name=\"") + name + "\" pack=\"" + pack + "\" product_name=\"RegisterTester\"><asset/><RegisterTester/></Preset>";
    };

    const auto loose = folders.write (folders.user, "Pad 10.fx", preset ("Pad 10", "Factory"));
    // The file lies directly in the processor's folder, so registering moves it to the folder of
    // the pack it names.
    EXPECT_TRUE (processor.registerPresetFile (loose));
    const auto moved = folders.user.getChildFile ("Factory/Pad 10.fx");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (loose.exists());
    // Registering a file that is already in its place succeeds again and adds no second entry: the
    // tree has 3 children in the end, after four successful calls.
    EXPECT_TRUE (processor.registerPresetFile (moved));
    EXPECT_TRUE (processor.registerPresetFile (folders.write (folders.user.getChildFile ("User"), "Pad 2.fx", preset ("Pad 2", "User"))));
    EXPECT_TRUE (processor.registerPresetFile (folders.write (folders.user.getChildFile ("User"), "bass.fx", preset ("bass", "User"))));

    // Numbers compare by value, so "Pad 2" comes before "Pad 10", and case is ignored, so "bass"
    // is first. The order in which the files were registered has no influence.
    EXPECT_EQ (processor.getPresetNames(), juce::StringArray ({ "bass", "Pad 2", "Pad 10" }));
    EXPECT_EQ (processor.getPresetEntry ("Pad 10")["pack"].toString(), "Factory");
    EXPECT_EQ (processor.getPresetsTree().getNumChildren(), 3);

    const auto broken = folders.write (folders.user.getChildFile ("User"), "Broken.fx", "<Preset");
    EXPECT_FALSE (processor.registerPresetFile (broken));
    EXPECT_TRUE (broken.existsAsFile());
}

TEST (PresetFiles, RegisteringNeverReplacesAFileAlreadyInThePack)
{
    PresetFolders folders ("RegisterTester");
    StateTestProcessor processor ("RegisterTester", false);
    const juce::String text ("<Preset name=\"Mine\" pack=\"User\" product_name=\"RegisterTester\"><asset/><RegisterTester/></Preset>");
    // The trailing comment marks this copy, as the two files otherwise hold the same text under
    // the same name.
    const auto own = folders.write (folders.user.getChildFile ("User"), "Mine.fx", text + "<!-- the user's own -->");
    const auto loose = folders.write (folders.user, "Mine.fx", text);

    EXPECT_TRUE (processor.registerPresetFile (loose));
    EXPECT_TRUE (own.loadFileAsString().contains ("the user's own"));
    // The loose file still goes into its pack, under the first free numbered name and with its
    // text unchanged.
    EXPECT_EQ (folders.user.getChildFile ("User/Mine (2).fx").loadFileAsString(), text);
    EXPECT_FALSE (loose.exists());
}

TEST (PresetFiles, ANameOfManyMultiByteCharactersSavesAndLoads)
{
    PresetFolders folders ("LongNameTester");
    StateTestProcessor source ("LongNameTester", false);
    source.gain->setPlainValue (3.5f);
    const auto name = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 128); // 384 bytes
    const auto file = savedPreset (source, name);
    ASSERT_TRUE (file.existsAsFile());
    // Common file systems allow 255 bytes for one name. The preset's name alone needs 384, so the
    // file name has to be a shortened form, extension included.
    EXPECT_LE ((int) file.getFileName().getNumBytesAsUTF8(), 255);

    StateTestProcessor target ("LongNameTester", false);
    ASSERT_TRUE (target.loadPreset (name, true));
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 3.5f);
    // The full name comes back because it is stored inside the file, not derived from the
    // shortened file name.
    EXPECT_EQ (target.getCurrentPresetName(), name);
}

TEST (PresetFiles, DistinctNamesNeverShareAFileAndEachSavesListsAndLoadsAsItself)
{
    PresetFolders folders ("OneFileEach");
    const auto wide = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 100); // 300 bytes
    // Names that a careless mapping would merge. "#2EDrift" is how ".Drift" is written, so its own
    // # needs a code too. The two wide names differ only after 300 bytes, so cutting them to
    // length would make them equal.
    const juce::StringArray names { "Drift", "~Drift", ".Drift", "Drift.", "Drift Bass", "#2EDrift",
                                    "AC/DC", "AC\\DC", "ACDC", "Bass #1", "Bass 1",
                                    juce::String::fromUTF8 ("Caf\xc3\xa9 Glitch"), wide + "A", wide + "B",
                                    "X" + juce::String::repeatedString ("y", 149) };
    // A different gain for each name, from 0.25 for the first to 3.75 for the fifteenth, so a load
    // from the wrong file shows up.
    const auto gainOf = [] (int i) { return 0.25f * (float) (i + 1); };

    StateTestProcessor source ("OneFileEach", false);
    juce::Array<juce::File> files;
    for (int i = 0; i < names.size(); ++i)
    {
        source.resetPresetInfo();
        source.gain->setPlainValue (gainOf (i));
        source.getPresetMeta().setProperty ("name", names[i], nullptr);
        ASSERT_TRUE (source.savePreset()) << names[i];
        const auto file = source.getLastSavedPresetFile();
        EXPECT_EQ (file.getParentDirectory(), folders.user.getChildFile ("User")) << names[i];
        EXPECT_FALSE (file.isHidden()) << names[i];
        EXPECT_LE ((int) file.getFileName().getNumBytesAsUTF8(), 255) << names[i];
        // Compared without case, because two names that differ in case alone are one file on a
        // case-insensitive file system.
        for (const auto& other : files)
            EXPECT_FALSE (other.getFileName().equalsIgnoreCase (file.getFileName())) << names[i] << " and " << other.getFileName();
        EXPECT_EQ (PresetFiles::presetNameOf (file), names[i]) << "listed as itself";
        files.add (file);
    }
    // Folders are counted as well: "AC/DC" must not have made a subfolder, and no temporary file
    // may remain beside the presets.
    EXPECT_EQ (folders.user.getChildFile ("User").getNumberOfChildFiles (juce::File::findFilesAndDirectories), names.size());

    auto sorted = names;
    sorted.sort (true);
    // The names come from inside the files and not from the file names, sorted without regard to
    // case.
    EXPECT_EQ (LibraryManager::getPresetFileNames ("OneFileEach", "User"), sorted);

    // Loaded only after all saves are done, so a save that overwrote an earlier preset is caught
    // by its gain.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_FLOAT_EQ (gainLoadedFrom ("OneFileEach", names[i]), gainOf (i)) << names[i];

    // White space at the end of a name does not make another preset: "Drift " is kept in "Drift.fx".
    EXPECT_EQ (PresetFiles::fileNameFor ("Drift "), PresetFiles::fileNameFor ("Drift"));
}

TEST (PresetFiles, ASaveNeverReplacesAPresetOfAnotherName)
{
    PresetFolders folders ("NoReplace");
    const auto own = folders.user.getChildFile ("User");
    StateTestProcessor source ("NoReplace", false);
    source.gain->setPlainValue (1.5f);
    const auto drift = savedPreset (source, "Drift");
    source.resetPresetInfo();
    source.gain->setPlainValue (2.5f);
    const auto tilde = savedPreset (source, "~Drift");
    EXPECT_NE (drift, tilde);
    EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", "Drift"), 1.5f);
    EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", "~Drift"), 2.5f);

    // In the way of a save: a file an older version wrote for ".Pad" under "Pad.fx", and a file
    // that does not read as a preset. Both stay as they are, and each new preset takes the
    // first free file name beside them.
    const auto older = writtenPreset (own.getChildFile ("Pad.fx"), "NoReplace", ".Pad", 3.0f);
    const auto junk = folders.write (own, "Junk.fx", "not a preset");
    const auto olderText = older.loadFileAsString();
    // "Pad" would go to Pad.fx, but the name stored there is ".Pad", so the save moves on to "Pad
    // (2).fx". The unreadable Junk.fx is stepped around in the same way.
    for (const auto& [name, fileName] : { std::pair<const char*, const char*> { "Pad", "Pad (2).fx" }, { "Junk", "Junk (2).fx" } })
    {
        source.resetPresetInfo();
        source.gain->setPlainValue (0.5f);
        source.getPresetMeta().setProperty ("name", name, nullptr);
        const auto saved = source.savePreset();
        EXPECT_TRUE (saved) << name << ": " << saved.getErrorMessage();
        EXPECT_EQ (source.getLastSavedPresetFile(), own.getChildFile (fileName)) << name;
        // Pad.fx still lies there with gain 3, so a load of "Pad" has to go by the stored name to
        // reach the numbered file and its 0.5.
        EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", name), 0.5f) << name;
    }
    EXPECT_EQ (older.loadFileAsString(), olderText);
    EXPECT_EQ (junk.loadFileAsString(), "not a preset");
    EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", ".Pad"), 3.0f);

    // A preset's own file is replaced by its next save, and so is one that stores no name.
    source.resetPresetInfo();
    source.gain->setPlainValue (3.75f);
    // The name stored in the file is the one being saved, so the file is replaced in place and
    // gets no numbered copy.
    savedPreset (source, "Drift");
    EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", "Drift"), 3.75f);
    EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", "~Drift"), 2.5f);
    folders.write (own, "Bare.fx", "<Preset><asset/></Preset>");
    savedPreset (source, "Bare");
    EXPECT_FLOAT_EQ (gainLoadedFrom ("NoReplace", "Bare"), 3.75f);
}

TEST (PresetFiles, PresetsSavedUnderTheOlderFileNamesStillLoadAsTheirOwn)
{
    PresetFolders folders ("OlderNames");
    const auto own = folders.user.getChildFile ("User");
    // Files as the previous version named them, which dropped what a file name could not
    // hold plainly: each still loads under the name it stores.
    struct Older { const char* fileName; const char* name; float gain; };
    const Older older[] { { "Drift.fx", "~Drift", 1.0f }, { "Pad.fx", ".Pad", 1.5f }, { "ACDC.fx", "AC/DC", 2.0f },
                          { "Mix Loud.fx", "Mix: Loud", 2.5f }, { "Bass One.fx", "Bass One", 3.0f } };
    // Written straight to the given file names, since savePreset would put codes in place of
    // characters like the slash.
    for (const auto& o : older)
        writtenPreset (own.getChildFile (o.fileName), "OlderNames", o.name, o.gain);
    for (const auto& o : older)
        EXPECT_FLOAT_EQ (gainLoadedFrom ("OlderNames", o.name), o.gain) << o.name;

    // An older file of that name holding another preset is not this one's: nothing loads.
    writtenPreset (own.getChildFile ("Lead.fx"), "OlderNames", "Lead", 3.5f);
    StateTestProcessor target ("OlderNames", false);
    EXPECT_FALSE (target.loadPreset ("~Lead", true));
    EXPECT_FALSE (target.isReadingPreset());
    EXPECT_EQ (target.gain->getPlainValue(), 1.0f);
}

TEST (PresetFiles, ReloadingForgetsOnlyADownloadedCopy)
{
    PresetFolders folders ("ReloadTester");
    StateTestProcessor source ("ReloadTester", false);
    source.gain->setPlainValue (1.5f);
    const auto own = savedPreset (source, "Mine");

    // A downloaded copy in a pack folder, and the shared folder's copy of the same preset.
    source.resetPresetInfo();
    source.gain->setPlainValue (2.5f);
    juce::ValueTree preset ("Preset", { { "name", "Bought" } });
    source.writeStateInto (preset);
    // The folder does not exist yet: writePresetTree makes the folders it needs. The shared copy
    // has gain 2.5 and the one in the user folder 3.5, so the gain tells which of them was read.
    ASSERT_TRUE (PresetFiles::writePresetTree (folders.shared.getChildFile ("Core/Bought.fx"), preset).wasOk());
    source.gain->setPlainValue (3.5f);
    juce::ValueTree downloaded ("Preset", { { "name", "Bought" } });
    source.writeStateInto (downloaded);
    const auto copy = folders.user.getChildFile ("Core/Bought.fx");
    ASSERT_TRUE (PresetFiles::writePresetTree (copy, downloaded).wasOk());

    StateTestProcessor target ("ReloadTester", false);
    ASSERT_TRUE (target.loadPreset ("Bought", false));
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 3.5f);
    // Deletes the copy in the user's Core folder and loads the same name again, which now finds
    // the shared file with gain 2.5.
    target.reloadCurrentPreset();
    EXPECT_FALSE (copy.exists());
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 2.5f);

    ASSERT_TRUE (target.loadPreset ("Mine", false));
    ASSERT_TRUE (target.waitUntilLoaded());
    // This preset lies in the User folder, so the reload reads it again without deleting it.
    target.reloadCurrentPreset();
    EXPECT_TRUE (own.existsAsFile()); // the user's own preset exists nowhere else
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (target.gain->getPlainValue(), 1.5f);
}

TEST (PresetFiles, DebugTracesGoToTheDataFolderOnlyWhenAskedFor)
{
    PresetFolders folders ("TraceTester");
    StateTestProcessor processor ("TraceTester", false);
    const auto trace = userDataFolder.getChildFile ("vt_debug_recursive.txt");
    // A trace left by an earlier run would fail the check below that a save without the setting
    // writes none.
    trace.deleteFile();

    savedPreset (processor, "Quiet");
    EXPECT_FALSE (trace.exists());

    processor.getSharedData().showDebug = true;
    savedPreset (processor, "Traced");
    // Switched off before the next ASSERT, which could leave the test early with tracing still on.
    processor.getSharedData().showDebug = false;
    ASSERT_TRUE (trace.existsAsFile());
    EXPECT_TRUE (trace.loadFileAsString().startsWith ("<Preset>\r\n  name [isObject: 0] = Traced\r\n"));
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("vt_debug_recursive.txt").exists());
    trace.deleteFile();
}

TEST (PresetFuzz, MutatedPresetFilesFailCleanlyAndAreKept)
{
    PresetFolders folders ("StateTester");
    EditedSource source;
    const auto file = savedPreset (source.p, "Fuzz");
    juce::MemoryBlock original;
    ASSERT_TRUE (file.loadFileAsData (original));

    StateTestProcessor target;
    juce::Random random (fuzzing::seed());
    int failures = 0;
    LogCapture log;
    for (int i = 0; i < fuzzing::iterations(); ++i)
    {
        fuzzing::reportProgress (i);
        // Written as it is, even when empty (juce::File::replaceWithData deletes the file for no bytes).
        const auto mutated = fuzzing::mutate (original, random);
        ASSERT_TRUE (SafeFiles::writeFileAtomically (file, mutated.getData(), mutated.getSize()).wasOk());
        // Taken anew in each round, because a mutated file that was accepted has changed the
        // target's state.
        const auto before = target.snapshot();
        // The log keeps growing over the rounds, so a refusal is recognised by the count rising
        // during this one.
        const int refusedBefore = log.count ("Preset Fuzz not loaded");

        // Forced, since "Fuzz" may be current from an earlier round and would then not be read at
        // all.
        ASSERT_TRUE (target.loadPreset ("Fuzz", true)) << i;
        ASSERT_TRUE (target.waitUntilLoaded()) << "hung at " << i;
        if (log.count ("Preset Fuzz not loaded") > refusedBefore)
        {
            ++failures;
            EXPECT_EQ (target.snapshot(), before) << i;
        }
        else
        {
            fuzzing::expectSane (target, i);
        }
        EXPECT_TRUE (file.existsAsFile()) << i;
    }
    // Without at least one refusal, the check that a refused file changes nothing would not have
    // run.
    EXPECT_GT (failures, 0);
}

TEST (PresetNavigation, StepsWrapAroundAndSkipNamesWithoutFiles)
{
    PresetFolders folders ("StepTester");
    StateTestProcessor processor ("StepTester", false);
    for (const auto* name : { "A", "B", "C" })
        savedPreset (processor, name);
    InternalPluginProbe::setPresetNames (processor, { "A", "B", "C" });

    const auto current = [&] { return processor.getCurrentPresetName(); };
    // At the last of three names, the next step wraps to index 0, and the step back from there
    // wraps to C at index 2.
    InternalPluginProbe::setCurrentPresetIndex (processor, 2);
    processor.loadNextPreset();
    ASSERT_TRUE (processor.waitUntilLoaded());
    EXPECT_EQ (current(), "A");
    EXPECT_EQ (processor.getCurrentPresetIndex(), 0);
    processor.loadPreviousPreset();
    ASSERT_TRUE (processor.waitUntilLoaded());
    EXPECT_EQ (current(), "C");

    // Only B has a file: every step from anywhere lands on B; with none, nothing moves.
    processor.findUserPresetFile ("A").deleteFile();
    processor.findUserPresetFile ("C").deleteFile();
    for (int start : { 0, 1, 2 })
    {
        InternalPluginProbe::setCurrentPresetIndex (processor, start);
        // From B itself the step passes A and C, which have no files, and comes back round to B.
        // The index is set as soon as the step is taken, so no wait for the load is needed here.
        processor.loadPreviousPreset();
        EXPECT_EQ (processor.getCurrentPresetIndex(), 1) << start;
    }
    processor.findUserPresetFile ("B").deleteFile();
    InternalPluginProbe::setCurrentPresetIndex (processor, 0);
    processor.loadNextPreset();
    // The search ends after one round through the names and leaves the index where it was.
    EXPECT_EQ (processor.getCurrentPresetIndex(), 0);
}

TEST (PresetFiles, ANameWithBrokenUtf8FormatsToNothing)
{
    const char broken[] = { 'A', 'b', (char) 0xe2, (char) 0x82, 0 }; // a three-byte sequence cut short
    // The result is empty as a whole; the readable letters before the broken sequence are not
    // kept.
    EXPECT_TRUE (formatPresetName (juce::String (juce::CharPointer_UTF8 (broken))).isEmpty());
    EXPECT_EQ (formatPresetName ("deep_space"), "Deep Space");
}

TEST (PresetFiles, APresetAtTheReadersElementLimitLoadsPromptlyAndOnePastItIsRefused)
{
    PresetFolders folders ("BigTester");
    StateTestProcessor source ("BigTester", false);
    source.gain->setPlainValue (2.5f);
    const auto file = savedPreset (source, "Big");
    const auto saved = file.loadFileAsString();
    const int limit = PresetFiles::xmlLimits().maxElements;

    // Exactly at the limit, so the preset has to load; the text below with one element more has to
    // be refused.
    file.replaceWithText (withEntries (saved, "BigTester", limit));
    StateTestProcessor target ("BigTester", false);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (target.loadPreset ("Big", true));
    // A guard against hangs only: building the children one by one once took minutes.
    ASSERT_TRUE (target.waitUntilLoaded());
    const auto loadMs = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (loadMs, testsupport::hangGuardMs);
    std::printf ("preset of %d entries loaded in %.0f ms\n", limit, loadMs);
    EXPECT_EQ (target.gain->getPlainValue(), 2.5f);

    file.replaceWithText (withEntries (saved, "BigTester", limit + 1));
    // Differs from the saved 2.5, so the refused load can be seen to leave it alone.
    target.gain->setPlainValue (1.0f);
    LogCapture log;
    EXPECT_TRUE (target.loadPreset ("Big", true));
    ASSERT_TRUE (target.waitUntilLoaded());
    EXPECT_EQ (log.count ("Preset Big not loaded"), 1);
    EXPECT_EQ (target.gain->getPlainValue(), 1.0f);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (PresetFiles, APresetThatIsAFifoIsRefusedAtOnceAndNeverHoldsTheProcessorsClosing)
{
    // Fed without end (a careless reader takes it all in) or never written (a careless reader
    // waits in open() for good, and so does whoever closes the processor).
    for (const bool fed : { true, false })
    {
        SCOPED_TRACE (fed ? "fed" : "silent");
        PresetFolders folders ("FifoTester");
        testsupport::Fifo fifo (folders.user.getChildFile ("User/Stream.fx"));
        ASSERT_TRUE (fifo.wasMade());
        if (fed)
            fifo.feed ((juce::int64) 256 << 20);

        StateTestProcessor source ("FifoTester", false);
        source.getPresetMeta().setProperty ("name", "Stream", nullptr);
        source.gain->setPlainValue (3.0f);
        const auto blob = stateOf (source);
        {
            // If a reader is still stuck after 10 seconds, this frees it, so the test fails
            // instead of hanging. Each wait below gives up after 8 seconds.
            const testsupport::Watchdog watchdog (10000, [&] { fifo.releaseReaders(); });
            {
                StateTestProcessor target ("FifoTester", false);
                // The result is not checked, as the refusal may come before or during the read.
                // What counts is that waiting ends and the gain stays at its default of 1.
                target.loadPreset ("Stream", true);
                EXPECT_TRUE (target.waitUntilLoaded (8000));
                EXPECT_EQ (target.gain->getPlainValue(), 1.0f);
                // A project whose preset lies there restores its own state.
                ASSERT_TRUE (target.restoreStateBlob (blob.getData(), (int) blob.getSize()).wasOk());
                EXPECT_TRUE (target.waitUntilLoaded (8000));
                EXPECT_EQ (target.gain->getPlainValue(), 3.0f);
                // The scope ends right after this call, so the processor closes with the request
                // fresh. The watchdog is asked only after that, and so covers the closing too.
                target.loadPreset ("Stream", true);  // still being read as it closes
            }
            EXPECT_FALSE (watchdog.hasFired()) << "the preset reader was held";
        }
        // Up to 256 MiB are on offer, so at most 1 MiB taken shows that the reader did not follow
        // the stream.
        EXPECT_LE (fifo.bytesFed(), 1 << 20) << "the FIFO was read as a stream";
        EXPECT_TRUE (fifo.get().exists());
    }
}

TEST (PresetFiles, LongNamesAreBoundedByTheirBytesNotOnlyTheirCount)
{
    // As many different names as a preset may have (9,216), each of 790 bytes and differing
    // from the others only at its end: every new name was compared byte by byte with the
    // process's names, seconds of the reader on a loaded machine (and a close right after the
    // load waited for it). The bytes of the names are bounded now: it is refused early, in a
    // few milliseconds of the reader's own thread time (a generous bound below).
    PresetFolders folders ("LongNamesTester");
    StateTestProcessor source ("LongNamesTester", false);
    const auto file = savedPreset (source, "Long");
    const auto saved = file.loadFileAsString();

    const auto entries = [] (int names, int nameBytes)
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < names; i += 16)
        {
            text << "<x";
            // Sixteen attributes to an element, each name padded to the wanted length and ending
            // in a six-digit number: with 790 bytes, number 17 is 784 times n and then 000017. All
            // names are therefore different, but only in their last bytes.
            for (int k = i; k < i + 16 && k < names; ++k)
                text << " " << juce::String::repeatedString ("n", nameBytes - 6) << juce::String (k).paddedLeft ('0', 6) << "=\"1\"";
            text << "/>";
        }
        return text.toString();
    };
    const auto withNames = [&] (int names, int nameBytes)
    {
        const auto at = saved.indexOf (saved.indexOf ("<LongNamesTester"), ">") + 1;
        return saved.substring (0, at) + entries (names, nameBytes) + saved.substring (at);
    };

    // 8192 names of 790 bytes make 6,471,680 bytes. The same count is accepted below with 26 bytes
    // each, 212,992 in all, so the refusal comes from the bytes and not from the count.
    file.replaceWithText (withNames (9216 - 1024, 790));
    juce::ValueTree tree;
    const auto before = testsupport::threadBusyMs();
    // Called directly, so the read runs on this thread and threadBusyMs measures its own work, not
    // the time spent waiting for a core on a loaded machine.
    const auto read = PresetFiles::readPresetTree (file, tree);
    const auto busyMs = testsupport::threadBusyMs() - before;
    EXPECT_TRUE (read.failed());
    EXPECT_TRUE (read.getErrorMessage().contains ("names")) << read.getErrorMessage();
    EXPECT_LT (busyMs, 100.0);

    // Names as long as the product's own (its longest has 26 bytes), as many as a host state
    // may have, still read.
    file.replaceWithText (withNames (8192, 26));
    EXPECT_TRUE (PresetFiles::readPresetTree (file, tree).wasOk());
}
