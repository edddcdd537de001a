#pragma once

#include "framework/InternalPlugin.h"

/** A processor with its modulator lists and their audio copies in reach, for the tests that
    look into the list machinery itself (editors go through ModulatorHost). */
template <typename Processor>
class OpenModLists : public Processor
{
public:
    using Processor::Processor;
    using Processor::modulators;
    using Processor::metaModulators;
    using Processor::midiModulators;
    using Processor::audioModulators;
    using Processor::audioMetaModulators;
    using Processor::audioMidiModulators;
    using Processor::modsChanged;
};
