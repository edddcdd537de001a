// The standalone program run as a user runs it on a desktop: a home folder of its own, no data
// root moved, the desktop's settings programs (dconf, gsettings) asked for the scale and the
// theme as it starts. Where its data goes ($XDG_CONFIG_HOME) and that a session writes nothing
// anywhere else.

#include "DesktopSettings.h"
#include "ArchiveJobs.h"
#include "ArchiveMaker.h"
#include "LiveProgram.h"
#include "TestFolders.h"

#include <gtest/gtest.h>

namespace
{
const auto makerFolder = juce::String ("Application Support/Corvath Software");

/** Every file under the folder (hidden ones too, links not followed). */
juce::Array<juce::File> filesUnder (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        files.add (entry.getFile());
    return files;
}

/** One session of the program: started with these variables, its window awaited, then ended
    as by the system (SIGTERM), which it answers by saving and quitting. True when its window
    came up. */
bool runSession (const juce::StringPairArray& environment, const juce::File& log)
{
    const testsupport::BackgroundProcess program ({ SHARDLOOM_STANDALONE_PROGRAM }, environment, log);
    return testsupport::waitForCondition ([]
    {
        return testsupport::runCommand ({ "xwininfo", "-root", "-tree" }).contains ("\"Shardloom\"");
    }, testsupport::answerTimeoutMs, 200);
}
} // namespace

TEST (ProgramFiles, DataGoesUnderXdgConfigHomeAndNowhereElse)
{
    const testsupport::WindowManagersWorkArea workArea; // dconf is asked too, as on a desktop
    ASSERT_TRUE (workArea.set);

    struct Case
    {
        const char* what;
        juce::String configHome;  // relative to the session's folder when it starts with "/"
        bool earlierData;         // an earlier version's data in ~/.config
        const char* expectedBase; // relative to the session's folder
    };
    const Case cases[] {
        { "XDG_CONFIG_HOME names a folder", "/config", false, "config" },
        { "XDG_CONFIG_HOME not set", "", false, "home/.config" },
        { "XDG_CONFIG_HOME relative, which the XDG rules ignore", "config", false, "home/.config" },
        { "data an earlier version kept in ~/.config", "/config", true, "home/.config" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const testsupport::ScopedTempFolder session;
        const auto home = session.get().getChildFile ("home");
        const auto config = session.get().getChildFile ("config");
        ASSERT_TRUE (home.createDirectory() && config.createDirectory());
        const auto expectedRoot = session.get().getChildFile (c.expectedBase).getChildFile (makerFolder);
        const auto earlierMarker = home.getChildFile (".config").getChildFile (makerFolder).getChildFile ("kept.txt");
        if (c.earlierData)
            ASSERT_TRUE (earlierMarker.create().wasOk());

        juce::StringPairArray environment;
        environment.set ("HOME", home.getFullPathName());
        environment.set ("XDG_CONFIG_HOME", c.configHome.startsWithChar ('/') ? session.get().getFullPathName() + c.configHome
                                                                              : c.configHome);
        environment.set ("SHARDLOOM_USER_DATA", "");
        environment.set ("SHARDLOOM_SHARED_DATA", session.get().getChildFile ("shared").getFullPathName());
        // As in a desktop session without a runtime folder (an ssh login, a cron job): dconf
        // keeps its change flag in ~/.cache then, and gsettings reads through dconf.
        environment.set ("XDG_RUNTIME_DIR", "");
        environment.set ("XDG_CACHE_HOME", "");
        environment.set ("GSETTINGS_BACKEND", "");
        const auto log = session.get().getChildFile ("log");
        ASSERT_TRUE (runSession (environment, log)) << log.loadFileAsString();

        EXPECT_TRUE (expectedRoot.getChildFile ("Settings/Shardloom.settings").existsAsFile()) << log.loadFileAsString();
        if (c.earlierData)
            EXPECT_TRUE (earlierMarker.existsAsFile());
        juce::StringArray elsewhere;
        for (const auto& folder : { home, config })
            for (const auto& file : filesUnder (folder))
                if (! file.isAChildOf (expectedRoot))
                    elsewhere.add (file.getRelativePathFrom (session.get()));
        EXPECT_TRUE (elsewhere.isEmpty()) << "written outside the data folder: " << elsewhere.joinIntoString (", ");
    }
}

TEST (ProgramFiles, StartUpArchivesAreUnpackedWholeOrRefusedWholeAndEachIsTold)
{
    // Archives put in the data folder, as a user does, and the program started: the sound one
    // is unpacked, each bad one refused whole (nothing of it written, its sound entry neither)
    // and kept in Archives/, and the program tells each, with the reason, in its notices
    // (which it also writes to its log, where this test reads them).
    const testsupport::ScopedTempFolder session;
    const auto home = session.get().getChildFile ("home");
    const auto data = session.get().getChildFile ("data");
    ASSERT_TRUE (home.createDirectory() && data.createDirectory());
    testsupport::ArchiveMaker().add ("Presets/Shardloom/Pack/Sound.fx", "<preset/>").writeTo (data.getChildFile ("sound.zip"));
    const auto badArchives = testsupport::archivesWithABadEntry();
    for (size_t i = 0; i < badArchives.size(); ++i)
        badArchives[i].writeTo (data.getChildFile ("bad" + juce::String ((int) i) + ".zip"));
    const auto archiveCount = (int) badArchives.size() + 1;

    juce::StringPairArray environment;
    environment.set ("HOME", home.getFullPathName());
    environment.set ("XDG_CONFIG_HOME", session.get().getChildFile ("config").getFullPathName());
    environment.set ("SHARDLOOM_USER_DATA", data.getFullPathName());
    environment.set ("SHARDLOOM_SHARED_DATA", session.get().getChildFile ("shared").getFullPathName());
    const auto log = session.get().getChildFile ("log");
    const auto kept = data.getChildFile ("Archives");
    {
        const testsupport::BackgroundProcess program ({ SHARDLOOM_STANDALONE_PROGRAM }, environment, log);
        ASSERT_TRUE (testsupport::waitForCondition ([&] { return kept.getNumberOfChildFiles (juce::File::findFiles) == archiveCount; },
                                                    testsupport::answerTimeoutMs * 4, 200))
            << log.loadFileAsString();
    }
    const auto told = log.loadFileAsString();

    EXPECT_EQ (data.getChildFile ("Presets/Shardloom/Pack").getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (data.getChildFile ("Presets/Shardloom/Pack/Sound.fx").loadFileAsString(), "<preset/>");
    EXPECT_TRUE (told.contains ("Unpacked sound.zip into " + data.getFullPathName() + ": 1 file; the archive is kept as "
                                + kept.getChildFile ("sound.zip").getFullPathName() + "."))
        << told;
    for (size_t i = 0; i < badArchives.size(); ++i)
    {
        const auto name = "bad" + juce::String ((int) i) + ".zip";
        EXPECT_TRUE (told.contains ("Not unpacked: Refused " + name + ": " + badArchives[i].why + ". Nothing of it was added; "
                                    "the archive is kept as " + kept.getChildFile (name).getFullPathName() + "."))
            << badArchives[i].what << "\n" << told;
    }
    EXPECT_FALSE (data.getChildFile ("Settings/user").loadFileAsString().contains ("planted"));
    EXPECT_FALSE (juce::File ("/tmp/shardloom-absolute-evil.fx").exists());
}
