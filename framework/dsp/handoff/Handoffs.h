#pragma once

/*  The shared hand-offs between threads, kept in the headless DSP layer; none of them makes
    the audio thread lock, wait or allocate. Which to use when:

    - AudioReadable: a value the audio thread reads whole for the span of a Reader, and other
      threads replace now and then (a modulator's links, the MIDI-learn mappings, a parameter's
      ranges). A writer edits a copy and swaps it in under the class's own lock, then waits until
      no Reader is open before it frees the old value; readers never wait.
    - TripleBuffer: the latest complete copy of a fixed-size value from one writer at a time to
      one reading thread (a curve's points, a sequencer's table). Neither side waits; the reader
      may skip values published in between, and the writer refills its slot whole.
    - LockFreeQueue: many floats, every one in order, from one writing thread to one reading
      thread (the spectrum feed, a modulator's display values). Neither side waits; a full queue
      drops the newest values offered.
    - PostedCallback: a notification. post() from any thread raises a flag; every post made
      before a delivery makes one call of the callback on the delivering thread.
      DeferredNotifier (framework/) delivers them on the message thread, from a timer or an
      open editor's display tick; it stays out of this folder because that needs juce_events.
    - EngineHandOver: a processor's engine (its modulators and processing hook) lent by the
      audio thread to the worker that loads a state into it. The worker takes it once no block
      runs it (at most the block in progress) and gives it back; a block that begins meanwhile
      leaves the engine alone. The audio thread never waits.
    - RetireList: objects the editor side took out of a list that the audio thread works on
      through a copy of its own (the modulator lists), kept alive until that copy has moved past
      the change, so the audio thread never drops a last reference. Only the editor side calls it.

    Three hand-offs live with the one thing they carry, outside this folder:
    - CustomPlayHead (framework/): the transport snapshot other threads read, in a ring of four
      slots under sequence locks of their own, since a position is too large for one atomic.
    - RingLevels (engines/dsp/): the glitch ring's block sums for the editor's outline, re-summed
      by the audio thread; a sum may be one write old, never torn.
    - AtomicColour (framework/): a display tint as one atomic ARGB word; it needs juce_graphics,
      which this layer does not link.
*/

#include "framework/dsp/handoff/AudioReadable.h"
#include "framework/dsp/handoff/EngineHandOver.h"
#include "framework/dsp/handoff/LockFreeQueue.h"
#include "framework/dsp/handoff/PostedCallback.h"
#include "framework/dsp/handoff/RetireList.h"
#include "framework/dsp/handoff/TripleBuffer.h"
