/*
 * Pins the text behind the identifiers that stored files use, and checks which identifiers count
 * as known. One table pairs identifiers with separately typed literals; the first test compares
 * the two, and the last runs the same rows through ID::isKnown(). Names built from a stem and an
 * index are checked apart from the table, since they are stored as well but must not be reported
 * as known. The tests go by the table alone, so a new identifier is covered only once it has a
 * row.
 */
#include "framework/PropertyIds.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
// One row of the table: a declared identifier and the text it must have in files. The two are
// written independently, so renaming the identifier's text without touching the row makes the
// first test fail.
struct StoredName
{
    // Binding a reference does not read the object, so the table can be initialised whatever the
    // order in which static objects are constructed. It also means that the tests handle the
    // declared identifier itself and not a copy.
    const juce::Identifier& id;
    // Typed out as a literal on purpose: taken from the identifier, it would follow a rename and
    // the comparison could no longer fail.
    const char* text;
};

// Users' states, presets, settings and library files hold these texts: a name changed here
// would make every one of them unreadable without a word. Change this table only for a new name.
const StoredName storedNames[] {
    { ID::state, "state" }, { ID::meta, "meta" }, { ID::session, "session" }, { ID::settings, "settings" },
    { ID::loaded_preset, "loaded_preset" }, { ID::inNode, "inNode" }, { ID::outNode, "outNode" },
    { ID::numOfMods, "numOfMods" }, { ID::mod, "mod" }, { ID::numOfMetaMods, "numOfMetaMods" },
    { ID::metaMod, "metaMod" }, { ID::numOfMidiMods, "numOfMidiMods" }, { ID::midiMod, "midiMod" },
    { ID::modType, "modType" }, { ID::modLinks, "modLinks" }, { ID::link, "link" },
    { ID::paramIndex, "paramIndex" }, { ID::scalar, "scalar" }, { ID::mod_scalars, "mod_scalars" },
    { ID::midiType, "midiType" }, { ID::Quenthar, "Quenthar" }, { ID::Preset, "Preset" },
    { ID::preset, "preset" }, { ID::presets, "presets" }, { ID::pack, "pack" }, { ID::packs, "packs" },
    { ID::asset, "asset" }, { ID::id, "id" }, { ID::name, "name" }, { ID::path, "path" },
    { ID::owned, "owned" }, { ID::dirty, "dirty" }, { ID::price, "price" }, { ID::tags, "tags" },
    { ID::group, "group" }, { ID::comments, "comments" }, { ID::preset_name, "preset_name" },
    { ID::presetName, "presetName" }, { ID::product_name, "product_name" },
    { ID::product_version, "product_version" }, { ID::plugin_version, "plugin_version" },
    { ID::producer_id, "producer_id" }, { ID::asset_id, "asset_id" }, { ID::asset_clip, "asset_clip" },
    { ID::AssetId, "AssetId" }, { ID::SampleBankName, "SampleBankName" },
    { ID::download_link, "download_link" }, { ID::preview_link, "preview_link" },
    { ID::paramState, "paramState" }, { ID::value, "value" }, { ID::units, "units" },
    { ID::QIndex, "QIndex" }, { ID::pitch_QIndex, "pitch_QIndex" },
    { ID::UnQ_Prop_CurrentRange_min, "UnQ_Prop_CurrentRange_min" },
    { ID::UnQ_Prop_CurrentRange_max, "UnQ_Prop_CurrentRange_max" },
    { ID::UnQ_Prop_MaxRange_min, "UnQ_Prop_MaxRange_min" },
    { ID::UnQ_Prop_MaxRange_max, "UnQ_Prop_MaxRange_max" },
    { ID::Beat_Prop_CurrentRange_min, "Beat_Prop_CurrentRange_min" },
    { ID::Beat_Prop_CurrentRange_max, "Beat_Prop_CurrentRange_max" },
    { ID::Pitch_Prop_CurrentRange_min, "Pitch_Prop_CurrentRange_min" },
    { ID::Pitch_Prop_CurrentRange_max, "Pitch_Prop_CurrentRange_max" }, { ID::Automator, "Automator" },
    { ID::inverted, "inverted" }, { ID::none, "none" }, { ID::invalid, "invalid" }, { ID::Phase, "Phase" },
    { ID::Attack, "Attack" }, { ID::Steps, "Steps" }, { ID::Length, "Length" }, { ID::Len, "Len" },
    { ID::midiMap, "midiMap" }, { ID::mapEntry, "mapEntry" }, { ID::mappedKey, "mappedKey" },
    { ID::device, "device" }, { ID::type, "type" }, { ID::channel, "channel" }, { ID::number, "number" },
    { ID::midiValueNormalized, "midiValueNormalized" }, { ID::deviceMode, "deviceMode" },
    { ID::fine, "fine" }, { ID::controllerNumber, "controllerNumber" },
    { ID::controllerValue, "controllerValue" }, { ID::triggerLevel, "triggerLevel" },
    { ID::envRange_min, "envRange_min" }, { ID::envRange_max, "envRange_max" },
    { ID::sourceIndex, "sourceIndex" }, { ID::autoData, "autoData" },
    { ID::WaveGenProcessor, "WaveGenProcessor" }, { ID::waveType, "waveType" }, { ID::volume, "volume" },
    { ID::pan, "pan" }, { ID::skew, "skew" }, { ID::blepOvertoneDepth, "blepOvertoneDepth" },
    { ID::phaseAngleTarget, "phaseAngleTarget" }, { ID::stereo, "stereo" }, { ID::hardSync, "hardSync" },
    { ID::toneOffset, "toneOffset" }, { ID::curve, "curve" }, { ID::numPts, "numPts" },
    { ID::windowLength, "windowLength" }, { ID::pt, "pt" }, { ID::x, "x" }, { ID::y, "y" },
    { ID::active, "active" }, { ID::curve_x, "curve_x" }, { ID::curve_y, "curve_y" },
    { ID::curveType, "curveType" }, { ID::prob, "prob" }, { ID::topology, "topology" },
    { ID::filterType, "filterType" }, { ID::order, "order" }, { ID::ALLSettings, "ALLSettings" },
    { ID::loaded, "loaded" }, { ID::pluginName, "pluginName" }, { ID::armToRec, "armToRec" },
    { ID::favorite, "favorite" }, { ID::serviceBaseUrl, "serviceBaseUrl" }, { ID::signInUrl, "signInUrl" },
    { ID::staffFeatures, "staffFeatures" }, { ID::staffIdentifiers, "staffIdentifiers" },
    { ID::audioDevice, "audioDevice" }, { ID::tempo, "tempo" }, { ID::UISeedColor, "UISeedColor" },
    { ID::contrast, "contrast" }, { ID::sat, "sat" }, { ID::width, "width" }, { ID::height, "height" },
    { ID::userData, "userData" }, { ID::userInfo, "userInfo" }, { ID::userId, "userId" },
    { ID::email, "email" }, { ID::user, "user" }, { ID::user_name, "user_name" },
    { ID::label_name, "label_name" }, { ID::headline, "headline" }, { ID::url, "url" },
    { ID::userHeadline, "userHeadline" }, { ID::userURL, "userURL" }, { ID::balance, "balance" },
    { ID::directory, "directory" }, { ID::version, "version" }, { ID::product, "product" },
    { ID::download, "download" }, { ID::profile_image, "profile_image" }, { ID::sso_token, "sso_token" },
    { ID::body, "body" }, { ID::action, "action" }, { ID::action_url, "action_url" },
    { ID::news_image, "news_image" }, { ID::response, "response" }, { ID::resp, "resp" },
    { ID::tree, "tree" }, { ID::array, "array" }, { ID::object, "object" },
    { ID::error_message, "error_message" }, { ID::errorMessage, "errorMessage" }, { ID::clip_id, "clip_id" },
    { ID::preset_id, "preset_id" }, { ID::pack_id, "pack_id" }, { ID::pack_name, "pack_name" },
    { ID::preset_count, "preset_count" }, { ID::plugin, "plugin" }, { ID::producer, "producer" },
    { ID::title, "title" }, { ID::clips, "clips" }, { ID::pagination, "pagination" }, { ID::page, "page" },
    { ID::pages, "pages" }, { ID::image_link, "image_link" }, { ID::artwork_link, "artwork_link" },
    { ID::Library, "Library" }, { ID::Samples, "Samples" }, { ID::Tracks, "Tracks" },
    { ID::Presets, "Presets" }, { ID::Packs, "Packs" }, { ID::AudioPacks, "AudioPacks" },
    { ID::PathList, "PathList" }, { ID::pathType, "pathType" }, { ID::directories, "directories" },
    { ID::UntoldNotices, "UntoldNotices" }, { ID::notice, "notice" }, { ID::text, "text" },
    { ID::dir, "dir" }, { ID::sample, "sample" }, { ID::checkedServer, "checkedServer" },
    { ID::filename, "filename" }, { ID::artist, "artist" }, { ID::originalFile, "originalFile" },
    { ID::Sample, "Sample" }, { ID::Track, "Track" }, { ID::source, "source" }, { ID::length, "length" },
    { ID::duration, "duration" }, { ID::searchResults, "searchResults" }, { ID::results, "results" },
    { ID::searchtype, "searchtype" }, { ID::kind, "kind" }, { ID::LIST, "LIST" },
};
} // namespace

TEST (PropertyIds, EachNameIsTheTextUsersFilesHold)
{
    // Collects the texts met so far. The comparison is case sensitive, so Preset and preset, or
    // Sample and sample, are separate names and may both be listed.
    std::set<juce::String> seen;
    for (const auto& [id, text] : storedNames)
    {
        // Compares characters, so a change of case or a stray space counts as a different name,
        // just as it would when a property is looked up in a stored tree.
        EXPECT_EQ (id.toString(), juce::String (text));
        // insert() reports false for a text that is already in the set. That catches a row pasted
        // twice and also two identifiers declared with the same text, which would share one
        // property in a file.
        EXPECT_TRUE (seen.insert (text).second) << text << " is listed twice";
    }
}

// The index is appended in decimal with no separator and no padding: prob with 0 gives prob0, and
// with 15 gives prob15. These strings are property names in stored files, so padding to prob00 or
// starting from 1 would leave existing values unread.
TEST (PropertyIds, NumberedNamesFollowTheirStemWithTheIndex)
{
    EXPECT_EQ (ID::numbered (ID::prob, 0).toString(), "prob0");
    EXPECT_EQ (ID::numbered (ID::prob, 15).toString(), "prob15");
    // Three digits need no special form.
    EXPECT_EQ (ID::numbered (ID::mod, 127).toString(), "mod127");
    // The settings tests look for the same spelling, favorite0 to favorite9, in the file a
    // processor writes.
    EXPECT_EQ (ID::numbered (ID::favorite, 9).toString(), "favorite9");
    EXPECT_EQ (ID::numbered (ID::pt, 3).toString(), "pt3");
}

/** Every declared name is known (a name made from the same text too, identifiers being
    pooled); names that came from outside, numbered ones and the invalid one are not. */
TEST (PropertyIds, OnlyTheDeclaredNamesAreKnown)
{
    for (const auto& [id, text] : storedNames)
    {
        // The declared object itself.
        EXPECT_TRUE (ID::isKnown (id)) << text;
        // The same text through a new String. Since JUCE pools identifier texts, this one ends up
        // equal to the declared one, which is how a name read from a file can be recognised.
        EXPECT_TRUE (ID::isKnown (juce::Identifier (juce::String (text)))) << text;
    }
    // The near misses matter most here: Owned differs from owned only in case, "name " has a
    // trailing space, and prob3 is a known stem with an index. None may be matched loosely.
    for (const auto* text : { "bpm", "field12345", "Owned", "name ", "prob3" })
        EXPECT_FALSE (ID::isKnown (juce::Identifier (text))) << text;
    // Built through the helper instead of from a literal, the numbered name gets the same answer
    // as prob3 above: making a name does not register it as known.
    EXPECT_FALSE (ID::isKnown (ID::numbered (ID::prob, 3)));
    // A default identifier holds no name, and asking about it must give a plain no.
    EXPECT_FALSE (ID::isKnown (juce::Identifier()));
}
