#pragma once

#include <juce_core/juce_core.h>

/** Every name under which the product keeps a value in a tree: the types of its value trees,
    their property and child names, XML attribute and element names, the keys of the web
    service's answers once they are trees. (Properties that views set on each other's
    components are never stored and stay with the views.)

    These texts are written into hosts' projects, preset files, the settings files, the user
    file and the library's files, and read back from files made by every earlier version:
    renaming one loses what users stored under it. Each C++ name is its stored text.
    Parameters name their own entries (from the names they are built with); only the entries
    that other code looks up by name are here.

    Each is made once for the process, so using one costs no search of the shared string pool. */
namespace ID
{
/** A numbered name, such as "prob3" or "mod0": the stem followed by the index. */
inline juce::Identifier numbered (const juce::Identifier& stem, int index)
{
    return stem.toString() + juce::String (index);
}

/** True for the names declared below, the ones the product itself knows; false for any other
    (those a service answer or a file brought in, the numbered ones). Any thread. */
bool isKnown (const juce::Identifier& name);

// The processor's state and a preset's metadata
inline const juce::Identifier state { "state" };
inline const juce::Identifier meta { "meta" };
inline const juce::Identifier session { "session" };
inline const juce::Identifier settings { "settings" };
inline const juce::Identifier loaded_preset { "loaded_preset" };
inline const juce::Identifier inNode { "inNode" };
inline const juce::Identifier outNode { "outNode" };
inline const juce::Identifier numOfMods { "numOfMods" };
inline const juce::Identifier mod { "mod" };
inline const juce::Identifier numOfMetaMods { "numOfMetaMods" };
inline const juce::Identifier metaMod { "metaMod" };
inline const juce::Identifier numOfMidiMods { "numOfMidiMods" };
inline const juce::Identifier midiMod { "midiMod" };
inline const juce::Identifier modType { "modType" };
inline const juce::Identifier modLinks { "modLinks" };
inline const juce::Identifier link { "link" };
inline const juce::Identifier paramIndex { "paramIndex" };
inline const juce::Identifier scalar { "scalar" };
inline const juce::Identifier mod_scalars { "mod_scalars" };
inline const juce::Identifier midiType { "midiType" };
/** The filter processor's state node as older versions named it. */
inline const juce::Identifier Quenthar { "Quenthar" };

// Presets, packs and their assets
inline const juce::Identifier Preset { "Preset" };
inline const juce::Identifier preset { "preset" };
inline const juce::Identifier presets { "presets" };
inline const juce::Identifier pack { "pack" };
inline const juce::Identifier packs { "packs" };
inline const juce::Identifier asset { "asset" };
inline const juce::Identifier id { "id" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier path { "path" };
inline const juce::Identifier owned { "owned" };
inline const juce::Identifier dirty { "dirty" };
inline const juce::Identifier price { "price" };
inline const juce::Identifier tags { "tags" };
inline const juce::Identifier group { "group" };
inline const juce::Identifier comments { "comments" };
inline const juce::Identifier preset_name { "preset_name" };
inline const juce::Identifier presetName { "presetName" };
inline const juce::Identifier product_name { "product_name" };
inline const juce::Identifier product_version { "product_version" };
inline const juce::Identifier plugin_version { "plugin_version" };
inline const juce::Identifier producer_id { "producer_id" };
inline const juce::Identifier asset_id { "asset_id" };
inline const juce::Identifier asset_clip { "asset_clip" };
inline const juce::Identifier AssetId { "AssetId" };
inline const juce::Identifier SampleBankName { "SampleBankName" };
inline const juce::Identifier download_link { "download_link" };
inline const juce::Identifier preview_link { "preview_link" };

// A parameter's entry
inline const juce::Identifier paramState { "paramState" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier units { "units" };
inline const juce::Identifier QIndex { "QIndex" };
inline const juce::Identifier pitch_QIndex { "pitch_QIndex" };
inline const juce::Identifier UnQ_Prop_CurrentRange_min { "UnQ_Prop_CurrentRange_min" };
inline const juce::Identifier UnQ_Prop_CurrentRange_max { "UnQ_Prop_CurrentRange_max" };
inline const juce::Identifier UnQ_Prop_MaxRange_min { "UnQ_Prop_MaxRange_min" };
inline const juce::Identifier UnQ_Prop_MaxRange_max { "UnQ_Prop_MaxRange_max" };
inline const juce::Identifier Beat_Prop_CurrentRange_min { "Beat_Prop_CurrentRange_min" };
inline const juce::Identifier Beat_Prop_CurrentRange_max { "Beat_Prop_CurrentRange_max" };
inline const juce::Identifier Pitch_Prop_CurrentRange_min { "Pitch_Prop_CurrentRange_min" };
inline const juce::Identifier Pitch_Prop_CurrentRange_max { "Pitch_Prop_CurrentRange_max" };
inline const juce::Identifier Automator { "Automator" };
inline const juce::Identifier inverted { "inverted" };
/** The identifier of a parameter not yet named, and the entry of one whose name is empty. */
inline const juce::Identifier none { "none" };
inline const juce::Identifier invalid { "invalid" };

// Parameter entries looked up by name (modulators stored before their kind was)
inline const juce::Identifier Phase { "Phase" };
inline const juce::Identifier Attack { "Attack" };
inline const juce::Identifier Steps { "Steps" };
inline const juce::Identifier Length { "Length" };
inline const juce::Identifier Len { "Len" };

// MIDI learn
inline const juce::Identifier midiMap { "midiMap" };
inline const juce::Identifier mapEntry { "mapEntry" };
inline const juce::Identifier mappedKey { "mappedKey" };
inline const juce::Identifier device { "device" };
inline const juce::Identifier type { "type" };
inline const juce::Identifier channel { "channel" };
inline const juce::Identifier number { "number" };
inline const juce::Identifier midiValueNormalized { "midiValueNormalized" };
inline const juce::Identifier deviceMode { "deviceMode" };
inline const juce::Identifier fine { "fine" };
inline const juce::Identifier controllerNumber { "controllerNumber" };
inline const juce::Identifier controllerValue { "controllerValue" };

// Modulators
inline const juce::Identifier triggerLevel { "triggerLevel" };
inline const juce::Identifier envRange_min { "envRange_min" };
inline const juce::Identifier envRange_max { "envRange_max" };
inline const juce::Identifier sourceIndex { "sourceIndex" };
inline const juce::Identifier autoData { "autoData" };
inline const juce::Identifier WaveGenProcessor { "WaveGenProcessor" };
inline const juce::Identifier waveType { "waveType" };
inline const juce::Identifier volume { "volume" };
inline const juce::Identifier pan { "pan" };
inline const juce::Identifier skew { "skew" };
inline const juce::Identifier blepOvertoneDepth { "blepOvertoneDepth" };
inline const juce::Identifier phaseAngleTarget { "phaseAngleTarget" };
inline const juce::Identifier stereo { "stereo" };
inline const juce::Identifier hardSync { "hardSync" };
inline const juce::Identifier toneOffset { "toneOffset" };
inline const juce::Identifier curve { "curve" };
inline const juce::Identifier numPts { "numPts" };
inline const juce::Identifier windowLength { "windowLength" };
inline const juce::Identifier pt { "pt" };
inline const juce::Identifier x { "x" };
inline const juce::Identifier y { "y" };
inline const juce::Identifier active { "active" };
inline const juce::Identifier curve_x { "curve_x" };
inline const juce::Identifier curve_y { "curve_y" };
inline const juce::Identifier curveType { "curveType" };

// The effect engines
inline const juce::Identifier prob { "prob" };
inline const juce::Identifier topology { "topology" };
inline const juce::Identifier filterType { "filterType" };
inline const juce::Identifier order { "order" };

// Settings
inline const juce::Identifier ALLSettings { "ALLSettings" };
inline const juce::Identifier loaded { "loaded" };
inline const juce::Identifier pluginName { "pluginName" };
inline const juce::Identifier armToRec { "armToRec" };
inline const juce::Identifier favorite { "favorite" };
inline const juce::Identifier serviceBaseUrl { "serviceBaseUrl" };
inline const juce::Identifier signInUrl { "signInUrl" };
/** The staff and debug features: off unless a staff member switches them on for this machine;
    a matching e-mail alone grants nothing. */
inline const juce::Identifier staffFeatures { "staffFeatures" };
/** Comma-separated staff accounts: full addresses, or "@domain" for a whole domain. */
inline const juce::Identifier staffIdentifiers { "staffIdentifiers" };
inline const juce::Identifier audioDevice { "audioDevice" };
inline const juce::Identifier tempo { "tempo" };
inline const juce::Identifier UISeedColor { "UISeedColor" };
inline const juce::Identifier contrast { "contrast" };
inline const juce::Identifier sat { "sat" };
inline const juce::Identifier width { "width" };
inline const juce::Identifier height { "height" };

// The user and the account
inline const juce::Identifier userData { "userData" };
inline const juce::Identifier userInfo { "userInfo" };
inline const juce::Identifier userId { "userId" };
inline const juce::Identifier email { "email" };
inline const juce::Identifier user { "user" };
inline const juce::Identifier user_name { "user_name" };
inline const juce::Identifier label_name { "label_name" };
inline const juce::Identifier headline { "headline" };
inline const juce::Identifier url { "url" };
inline const juce::Identifier userHeadline { "userHeadline" };
inline const juce::Identifier userURL { "userURL" };
inline const juce::Identifier balance { "balance" };
inline const juce::Identifier directory { "directory" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier product { "product" };
inline const juce::Identifier download { "download" };
inline const juce::Identifier profile_image { "profile_image" };
inline const juce::Identifier sso_token { "sso_token" };
inline const juce::Identifier body { "body" };
inline const juce::Identifier action { "action" };
inline const juce::Identifier action_url { "action_url" };
inline const juce::Identifier news_image { "news_image" };

// The web service's answers
inline const juce::Identifier response { "response" };
inline const juce::Identifier resp { "resp" };
inline const juce::Identifier tree { "tree" };
inline const juce::Identifier array { "array" };
inline const juce::Identifier object { "object" };
inline const juce::Identifier error_message { "error_message" };
inline const juce::Identifier errorMessage { "errorMessage" };
inline const juce::Identifier clip_id { "clip_id" };
inline const juce::Identifier preset_id { "preset_id" };
inline const juce::Identifier pack_id { "pack_id" };
inline const juce::Identifier pack_name { "pack_name" };
inline const juce::Identifier preset_count { "preset_count" };
inline const juce::Identifier plugin { "plugin" };
inline const juce::Identifier producer { "producer" };
inline const juce::Identifier title { "title" };
inline const juce::Identifier clips { "clips" };
inline const juce::Identifier pagination { "pagination" };
inline const juce::Identifier page { "page" };
inline const juce::Identifier pages { "pages" };
inline const juce::Identifier image_link { "image_link" };
inline const juce::Identifier artwork_link { "artwork_link" };

// The content library and searches
inline const juce::Identifier Library { "Library" };
inline const juce::Identifier Samples { "Samples" };
inline const juce::Identifier Tracks { "Tracks" };
inline const juce::Identifier Presets { "Presets" };
inline const juce::Identifier Packs { "Packs" };
inline const juce::Identifier AudioPacks { "AudioPacks" };
inline const juce::Identifier PathList { "PathList" };
inline const juce::Identifier pathType { "pathType" };
inline const juce::Identifier UntoldNotices { "UntoldNotices" };
inline const juce::Identifier notice { "notice" };
inline const juce::Identifier text { "text" };
inline const juce::Identifier directories { "directories" };
inline const juce::Identifier dir { "dir" };
inline const juce::Identifier sample { "sample" };
inline const juce::Identifier checkedServer { "checkedServer" };
inline const juce::Identifier filename { "filename" };
inline const juce::Identifier artist { "artist" };
inline const juce::Identifier originalFile { "originalFile" };
inline const juce::Identifier Sample { "Sample" };
inline const juce::Identifier Track { "Track" };
inline const juce::Identifier source { "source" };
inline const juce::Identifier length { "length" };
inline const juce::Identifier duration { "duration" };
inline const juce::Identifier searchResults { "searchResults" };
inline const juce::Identifier results { "results" };
inline const juce::Identifier searchtype { "searchtype" };
inline const juce::Identifier kind { "kind" };

// Between the program and its scanner process (never stored)
/** The scanner worker's answer: the plug-in descriptions it found. */
inline const juce::Identifier LIST { "LIST" };
} // namespace ID
