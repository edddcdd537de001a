/*
 * Loads the built plug-in binary, takes the part of its host through the VST3 interfaces, and
 * hands it blocks, states and callbacks. The constructor enters the module, makes and connects
 * component and controller, then activates processing; any failed step fails the test and leaves
 * processor null, so ready() must hold before process() or a restore is called. Each process()
 * call refills the change and event lists kept in Module and passes the plug-in pointers to them.
 * Calls the plug-in makes back land in CountingComponentHandler, under a mutex since they may come
 * from any thread. close() undoes the setup in reverse, and the library is unloaded last, when
 * Module goes.
 */
#include "SdkHost.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <dlfcn.h>
#include <utility>

using namespace Steinberg;

namespace testsupport
{
namespace
{
/** queryInterface of a host object the test owns: it answers for its own interfaces only. */
template <typename Interface>
tresult answerFor (Interface* self, const TUID asked, void** object)
{
    // FUnknown is answered as well, since every VST3 object must be reachable by it. No reference
    // is added here: most callers have a constant count, and HostApplication adds its own.
    if (FUnknownPrivate::iidEqual (asked, Interface::iid.toTUID()) || FUnknownPrivate::iidEqual (asked, FUnknown::iid.toTUID()))
    {
        *object = self;
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

// The constant count means a plug-in's release() can't end the life of an object that sits on the
// stack or inside Module.
#define SDK_HOST_OBJECT(Interface)                                                                  \
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override { return answerFor<Interface> (this, iid, object); } \
    uint32 PLUGIN_API addRef() override { return 1; }                                             \
    uint32 PLUGIN_API release() override { return 1; }

/** The host's context, handed to the factory and to each object it makes. It counts the
    references the plug-in holds to it: a host that cancels its pending calls for an instance when
    the instance's context goes needs them all let go once the instance is closed. */
struct HostApplication : Vst::IHostApplication
{
    // Starts at 0 because the host takes no reference itself, so the number is exactly what the
    // plug-in holds. Atomic, as the plug-in may take or drop references on several threads.
    std::atomic<int> references { 0 };

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The array's size includes its terminating zero: 19 characters and the zero make 20
        // units, well within the 128 of String128.
        const char16 ours[] = u"Shardloom test host";
        std::memcpy (name, ours, sizeof (ours));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        // The plug-in gets no message or attribute list from this host and must cope without them.
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        const auto answer = answerFor<Vst::IHostApplication> (this, iid, object);
        // Counted only on success: a refused query hands out no pointer, so nothing would ever
        // release that reference.
        if (answer == kResultOk)
            addRef();
        return answer;
    }
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override { return (uint32) --references; }
};

/** A state in memory, read or written as a host hands it over. */
struct Stream : IBStream
{
    juce::MemoryBlock data;
    // One position serves reading and writing, so a stream just written must be set back to 0
    // before it is read.
    int64 at = 0;
    std::function<void()> whenFirstRead;

    void touched()
    {
        // The callback is taken out before it runs, so it runs once even if it touches this stream
        // itself.
        if (auto first = std::exchange (whenFirstRead, nullptr))
            first();
    }

    tresult PLUGIN_API read (void* buffer, int32 bytes, int32* bytesRead) override
    {
        touched();
        // Clamped to what is left: with 10 bytes of data and the position at 8, a request for 4
        // gives 2, and the next gives 0. The answer is kResultOk even then; the plug-in learns of
        // the end from bytesRead.
        const auto n = (int32) juce::jlimit ((int64) 0, (int64) bytes, (int64) data.getSize() - at);
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + at, (size_t) n);
        at += n;
        if (bytesRead != nullptr)
            *bytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 bytes, int32* bytesWritten) override
    {
        // Grows but never shrinks: 4 bytes written at position 8 of 10 make 12, while a write in
        // the middle keeps the tail beyond it.
        if ((int64) data.getSize() < at + bytes)
            data.setSize ((size_t) (at + bytes));
        std::memcpy (static_cast<char*> (data.getData()) + at, buffer, (size_t) bytes);
        at += bytes;
        if (bytesWritten != nullptr)
            *bytesWritten = bytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // A seek counts as the first touch too, because a plug-in may measure the stream by
        // seeking to its end before it reads.
        touched();
        // A mode other than set or current counts from the end. The result is clamped to the data,
        // so a seek can't leave a gap for a later write: from 4 in a stream of 10, moving on by 20
        // lands on 10.
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? at : (int64) data.getSize();
        at = juce::jlimit ((int64) 0, (int64) data.getSize(), base + pos);
        if (result != nullptr)
            *result = at;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = at;
        return kResultOk;
    }
    SDK_HOST_OBJECT (IBStream)
};

/** One parameter's points in a block (fixed room: no heap call on the audio thread). */
struct ValueQueue : Vst::IParamValueQueue
{
    static constexpr int room = 16;
    Vst::ParamID id = 0;
    int32 points = 0;
    std::array<std::pair<int32, Vst::ParamValue>, room> values {};

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return points; }
    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= points)
            return kResultFalse;
        offset = values[(size_t) index].first;
        value = values[(size_t) index].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        // A full queue refuses the point and leaves index as it was.
        if (points == room)
            return kResultFalse;
        values[(size_t) points] = { offset, value };
        index = points++;
        return kResultOk;
    }
    SDK_HOST_OBJECT (Vst::IParamValueQueue)
};

struct ParameterChanges : Vst::IParameterChanges
{
    // Every parameter of the plug-in at once, as a host sends after a restore: its own and the
    // 2,080 MIDI-controller parameters.
    static constexpr int room = 2304;
    // 2,304 queues of 16 points each make this a large object, so it belongs in the heap-allocated
    // Module and not on a stack.
    std::array<ValueQueue, room> queues;
    int32 used = 0;

    /** Run once, on the reading thread, when the plug-in first asks for the count. */
    const std::function<void()>* onFirstRead = nullptr;

    // Queues past the count keep their old contents; addParameterData() resets a queue's id and
    // points when it is taken again.
    void clear() { used = 0; }
    int32 PLUGIN_API getParameterCount() override
    {
        // Cleared before the call, so the callback runs once per block however often the count is
        // asked for. It is a pointer because copying a std::function could allocate on the audio
        // thread.
        if (auto* first = std::exchange (onFirstRead, nullptr))
            (*first)();
        return used;
    }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < used ? &queues[(size_t) index] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        // Each parameter has one queue per block, so an id already present gets its queue back.
        // The search is linear: filling all 2,304 with different ids takes 2,653,056 comparisons.
        for (int32 i = 0; i < used; ++i)
            if (queues[(size_t) i].id == id)
                return &queues[(size_t) (index = i)];
        if (used == room)
            return nullptr;
        auto& queue = queues[(size_t) used];
        queue.id = id;
        queue.points = 0;
        index = used++;
        return &queue;
    }
    SDK_HOST_OBJECT (Vst::IParameterChanges)
};

struct EventList : Vst::IEventList
{
    // Room for program changes and note-ons together. Beyond it addEvent() refuses, and process()
    // goes on without the surplus events.
    static constexpr int room = 4096;
    std::array<Vst::Event, room> events {};
    int32 used = 0;

    void clear() { used = 0; }
    int32 PLUGIN_API getEventCount() override { return used; }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= used)
            return kResultFalse;
        e = events[(size_t) index];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        if (used == room)
            return kResultFalse;
        events[(size_t) used++] = e;
        return kResultOk;
    }
    SDK_HOST_OBJECT (Vst::IEventList)
};

#undef SDK_HOST_OBJECT

// A pointer returned here carries a reference that the caller must release. A null object gives
// null, so callers may pass a part that was never made.
template <typename Interface>
Interface* queried (FUnknown* object)
{
    void* found = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid.toTUID(), &found) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (found);
}

// Takes the pointer by reference to null it, so that a second release of the same member does
// nothing.
template <typename Interface>
void releaseAndClear (Interface*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}
} // namespace

//==============================================================================
tresult CountingComponentHandler::record (Call call, Vst::ParamID id, double value)
{
    // Raised before anything else and lowered after the callback, so inCall() stays true for as
    // long as duringEachCall holds the plug-in up.
    ++callsInProgress;
    ++started;
    const Record made { call, id, value };
    {
        // The lock covers only the list, not the callback: duringEachCall may itself call
        // records() or clear(), and other threads can record while it waits.
        const std::lock_guard<std::mutex> guard (lock);
        calls.push_back (made);
    }
    if (duringEachCall)
        duringEachCall (made);
    --callsInProgress;
    return kResultOk;
}

// Calls that lack a parameter or a value record 0 in its place: setDirty (true) becomes id 0 with
// value 1.0, and restartComponent keeps its flags as the value. Tell records apart by their call,
// not by id.
tresult CountingComponentHandler::beginEdit (Vst::ParamID id) { return record (Call::beginEdit, id, 0.0); }
tresult CountingComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value) { return record (Call::performEdit, id, value); }
tresult CountingComponentHandler::endEdit (Vst::ParamID id) { return record (Call::endEdit, id, 0.0); }
tresult CountingComponentHandler::restartComponent (int32 flags) { return record (Call::restartComponent, 0, (double) flags); }
tresult CountingComponentHandler::setDirty (TBool state) { return record (Call::setDirty, 0, state ? 1.0 : 0.0); }

tresult CountingComponentHandler::queryInterface (const TUID iid, void** object)
{
    // The class has two interface bases, each with its own FUnknown, so the cast must pick the
    // base asked for. FUnknown itself goes through IComponentHandler each time, which keeps the
    // object's identity the same for every query.
    if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler2::iid.toTUID()))
    {
        *object = static_cast<Vst::IComponentHandler2*> (this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid.toTUID()) || FUnknownPrivate::iidEqual (iid, FUnknown::iid.toTUID()))
    {
        *object = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

// Returns a copy made under the lock, so editsOf() and count() walk a snapshot while the plug-in
// may still be adding calls.
std::vector<CountingComponentHandler::Record> CountingComponentHandler::records() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return calls;
}

void CountingComponentHandler::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    calls.clear();
}

std::vector<double> CountingComponentHandler::editsOf (Vst::ParamID id) const
{
    std::vector<double> values;
    for (const auto& r : records())
        if (r.call == Call::performEdit && r.id == id)
            values.push_back (r.value);
    return values;
}

int CountingComponentHandler::count (Call call) const
{
    int n = 0;
    for (const auto& r : records())
        n += r.call == call ? 1 : 0;
    return n;
}

//==============================================================================
/** The module, entered and left as a host does, and what the host keeps beside the plug-in. */
struct SdkHost::Module
{
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    // The plug-in keeps pointers to this, so it has to outlive the component, the controller and
    // the factory. As a member it is destroyed after ~Module()'s body, hence after ModuleExit has
    // run.
    HostApplication application;
    ParameterChanges automation, output;
    EventList events;
    Vst::ProcessContext context {};

    // The factory's code lies in the library, so it is released before ModuleExit and dlclose. The
    // component and controller must be gone by now; ~SdkHost() sees to that by calling close()
    // first.
    ~Module()
    {
        releaseAndClear (factory);
        if (handle == nullptr)
            return;
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exit();
        dlclose (handle);
    }
};

SdkHost::SdkHost (CountingComponentHandler& handler, double rate, int block, const SettingUp& settingUp)
    : module (std::make_unique<Module>()), sampleRate (rate), blockSize (block)
{
    const auto binary = juce::File (SHARDLOOM_VST3_BINARY_DIR).getChildFile ("Shardloom.so").getFullPathName();
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror() can name it, and not in the
    // middle of a test. RTLD_LOCAL keeps the plug-in's symbols from being used by libraries loaded
    // later.
    module->handle = dlopen (binary.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
    {
        ADD_FAILURE() << "cannot load " << binary << ": " << dlerror();
        return;
    }
    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module->handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (module->handle, "GetPluginFactory"));
    // The order of the conditions matters: the module is entered before its factory is asked for,
    // and the factory is stored as part of the test.
    if (entry == nullptr || getFactory == nullptr || ! entry (module->handle) || (module->factory = getFactory()) == nullptr)
    {
        ADD_FAILURE() << binary << " has no module entry or factory";
        return;
    }

    // As JUCE's host does: the factory is handed the context before each instance is made.
    if (auto* factory3 = queried<IPluginFactory3> (module->factory))
    {
        factory3->setHostContext (&module->application);
        releaseAndClear (factory3);
    }
    // Takes the first audio effect class that yields a component; other classes, such as the edit
    // controller's, are passed over.
    for (int32 i = 0; i < module->factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (module->factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            module->factory->createInstance (info.cid, Vst::IComponent::iid.toTUID(), reinterpret_cast<void**> (&component));
    }
    TUID controllerClass {};
    // Each step needs the one before it, and the chain stops at the first failure. The controller
    // is made as a class of its own, so a component that names no controller class ends here too.
    if (component == nullptr || component->initialize (&module->application) != kResultOk
        || component->getControllerClassId (controllerClass) != kResultOk
        || module->factory->createInstance (controllerClass, Vst::IEditController::iid.toTUID(), reinterpret_cast<void**> (&controller)) != kResultOk
        || controller == nullptr || controller->initialize (&module->application) != kResultOk)
    {
        ADD_FAILURE() << "the component or its edit controller could not be made";
        return;
    }

    connect (true); // as a host connects them; then the controller hears the host
    controller->setComponentHandler (&handler);
    if (settingUp)
        settingUp (*controller);
    {
        Stream state;
        component->getState (&state);
        // Writing left the position at the end; without this rewind the controller would read zero
        // bytes.
        state.at = 0;
        controller->setComponentState (&state);
    }

    auto* audio = queried<Vst::IAudioProcessor> (component);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
    // The sample rate and block size must be set while the component is still inactive, hence
    // before setActive() below.
    if (audio == nullptr || audio->setupProcessing (setup) != kResultOk)
    {
        releaseAndClear (audio);
        ADD_FAILURE() << "the component does not process 32-bit audio at " << rate;
        return;
    }
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
    component->setActive (true);
    audio->setProcessing (true);
    // Assigned last, so ready() turns true only after the whole setup, and close() deactivates
    // only what was activated.
    processor = audio;

    // Channels 0 and 1 are the inputs, which start silent and are not filled here; 2 and 3 are the
    // outputs. The raw pointers below stay valid only while these vectors are not resized.
    channels.assign (4, std::vector<float> ((size_t) block, 0.0f));
    inputs = { channels[0].data(), channels[1].data() };
    outputs = { channels[2].data(), channels[3].data() };
    auto& context = module->context;
    // The flags tell the plug-in which context fields it may read. The two time fields are filled
    // in by process() for each block.
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid
                    | Vst::ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = rate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
}

SdkHost::~SdkHost()
{
    close();
}

// Copes with a setup that stopped halfway, since each part is tested for null. A second call, such
// as the destructor's after a test has closed the host, finds the pointers cleared and does
// nothing.
void SdkHost::close()
{
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }
    releaseAndClear (processor);
    // Must come before terminate(), while both ends still exist to be told.
    connect (false);
    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }
    if (component != nullptr)
        component->terminate();
    releaseAndClear (controller);
    releaseAndClear (component);
}

int SdkHost::referencesToItsContext() const
{
    // After close() the factory is still alive and may hold a reference of its own, as it was
    // handed the context too.
    return module->application.references.load();
}

void SdkHost::connect (bool shouldConnect)
{
    // Both queries add a reference, released at the end whether or not a connection was made. If
    // either part has no connection point, neither direction is touched.
    auto* componentPoint = queried<Vst::IConnectionPoint> (component);
    auto* controllerPoint = queried<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // Both ways
        if (shouldConnect)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
        else
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
    }
    releaseAndClear (componentPoint);
    releaseAndClear (controllerPoint);
}

Vst::ParamID SdkHost::parameterId (const juce::String& title) const
{
    if (controller == nullptr)
        return Vst::kNoParamId;
    // The first match wins when two parameters share a title.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk
            && juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
            return info.id;
    }
    return Vst::kNoParamId;
}

Vst::ParamID SdkHost::midiControllerId (int number, int channel) const
{
    // Keeps this value when the controller has no IMidiMapping or leaves the id unassigned. Bus 0
    // is asked for, and channels count from 0, so 0 is MIDI channel 1.
    Vst::ParamID id = Vst::kNoParamId;
    if (auto* mapping = queried<Vst::IMidiMapping> (controller))
    {
        mapping->getMidiControllerAssignment (0, (int16) channel, (Vst::CtrlNumber) number, id);
        mapping->release();
    }
    return id;
}

void SdkHost::process (const Block& block)
{
    auto& automation = module->automation;
    auto& events = module->events;
    // The lists are reused from block to block. Clearing the output too means that changes the
    // plug-in reported last time are dropped here.
    automation.clear();
    module->output.clear();
    events.clear();
    for (const auto& [id, value] : block.automation)
    {
        // The same id given twice adds a second point at offset 0 of the same queue, in the order
        // given.
        int32 index = 0, point = 0;
        if (auto* queue = automation.addParameterData (id, index))
            queue->addPoint (0, value, point);
    }
    // Points into the caller's block, which lives through this call; an empty function becomes
    // null, so nothing is run.
    automation.onFirstRead = block.whenItsChangesAreRead ? &block.whenItsChangesAreRead : nullptr;
    // Program changes go in before the notes. All events have sample offset 0, so their order in
    // the list is what puts a program change ahead of a note in the same block.
    for (const int program : block.programChanges)
    {
        Vst::Event e {};
        e.type = Vst::Event::kLegacyMIDICCOutEvent;
        e.midiCCOut.controlNumber = Vst::kCtrlProgramChange;
        e.midiCCOut.channel = 0;
        e.midiCCOut.value = (int8) program;
        events.addEvent (e);
    }
    for (const auto& [pitch, velocity] : block.noteOns)
    {
        Vst::Event e {};
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn.channel = 0;
        e.noteOn.pitch = (int16) pitch;
        e.noteOn.velocity = velocity;
        // -1 means the note has no id, so the plug-in must match it by pitch and channel.
        e.noteOn.noteId = -1;
        events.addEvent (e);
    }
    // Capped because the buffers hold blockSize samples: with 256, a request of 1000 or -1 gives
    // 256, and 0 stays 0.
    const int samples = block.samples < 0 ? blockSize : juce::jmin (block.samples, blockSize);
    auto& context = module->context;
    context.projectTimeSamples = position;
    // In quarter notes, two a second: position 24000 at 48000 Hz is 0.5 s, hence 1.0. The factor
    // has to change together with the tempo set in the constructor.
    context.projectTimeMusic = (double) position / sampleRate * 2.0; // 120 bpm
    Vst::AudioBusBuffers in {}, out {};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = inputs.data();
    out.channelBuffers32 = outputs.data();
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = samples;
    data.numInputs = data.numOutputs = block.withBuses ? 1 : 0;
    data.inputs = block.withBuses ? &in : nullptr;
    data.outputs = block.withBuses ? &out : nullptr;
    data.inputParameterChanges = &automation;
    data.outputParameterChanges = &module->output;
    data.inputEvents = &events;
    data.processContext = &context;
    processor->process (data);
    // Advances by the capped count, so a call with no samples leaves the time where it was.
    position += samples;
}

void SdkHost::setTransportPlaying (bool playing)
{
    auto& state = module->context.state;
    // Only the playing bit changes; the bits that mark tempo, time signature and musical time as
    // valid must survive.
    state = playing ? (state | Vst::ProcessContext::kPlaying) : (state & ~(uint32) Vst::ProcessContext::kPlaying);
}

juce::MemoryBlock SdkHost::getState()
{
    Stream state;
    if (component != nullptr)
        component->getState (&state);
    // Cuts the data at the final write position. Without a component nothing was written, and the
    // result is an empty block.
    state.data.setSize ((size_t) state.at);
    return state.data;
}

void SdkHost::restore (const juce::MemoryBlock& saved)
{
    // The component goes first, as in the constructor's sync. Each half reads through a stream of
    // its own, so the controller starts at byte 0 wherever the component stopped.
    restoreComponent (saved);
    restoreController (saved);
}

tresult SdkHost::restoreComponent (const juce::MemoryBlock& saved, const std::function<void()>& whenFirstRead)
{
    Stream state;
    // The stream works on a copy, so the caller's saved state stays as it was and can be restored
    // again.
    state.data = saved;
    state.whenFirstRead = whenFirstRead;
    return component->setState (&state);
}

void SdkHost::restoreController (const juce::MemoryBlock& saved)
{
    Stream state;
    state.data = saved;
    controller->setComponentState (&state);
}
} // namespace testsupport
