#pragma once

#include <atomic>
#include <thread>

/** A processor's engine (its modulators and its processing hook, and what a state load writes
    into them) passed between the audio thread, which runs it in every block, and the worker that
    loads a state into it.

    The worker takes the engine and gets it once the audio thread is no longer inside a block
    that runs it; from then on every block leaves the engine alone until the worker gives it
    back. The audio thread never waits: a block that begins while the worker holds the engine,
    or has asked for it, simply does not run it. The worker waits at most for the block in
    progress, however long the fade before a load takes or whether the host is still calling.

    Audio thread, once a block, around everything it does with the engine:
        const EngineHandOver::Use use (handOver);
        if (use.mayRun()) ... run the engine ...
    Worker:
        const EngineHandOver::Taken taken (handOver); ... write the engine ...
*/
class EngineHandOver
{
public:
    /** The audio thread's use of the engine for one block. */
    class Use
    {
    public:
        explicit Use (EngineHandOver& h) noexcept : handOver (h) { claim(); }
        ~Use() { letGo(); }

        /** Whether this block may run the engine (the worker neither holds nor wants it). */
        bool mayRun() const noexcept { return runs; }

        /** Lets the worker have the engine while this block waits for it to finish (an offline
            render holds its blocks until a load is applied), and claims it again after:
            mayRun() then says whether it got it back. */
        template <typename Wait>
        void standAsideWhile (Wait&& wait)
        {
            letGo();
            wait();
            claim();
        }

        Use (const Use&) = delete;
        Use& operator= (const Use&) = delete;

    private:
        void claim() noexcept
        {
            // Announced first, then the worker's wish read: either this block sees the worker's
            // wish, or the worker sees this block and waits for its end (both sequentially
            // consistent).
            handOver.running.store (true);
            runs = ! handOver.wanted.load();
            if (! runs)
                handOver.running.store (false);
        }

        void letGo() noexcept
        {
            if (runs)
                handOver.running.store (false);
            runs = false;
        }

        EngineHandOver& handOver;
        bool runs = false;
    };

    /** The worker's hold of the engine: taken when made (after the block in progress, if one
        runs the engine), given back when it goes. */
    class Taken
    {
    public:
        explicit Taken (EngineHandOver& h) noexcept : handOver (h)
        {
            handOver.wanted.store (true);
            while (handOver.running.load())
                std::this_thread::yield(); // one block of the audio thread at the most
        }

        ~Taken() { handOver.wanted.store (false); }

        Taken (const Taken&) = delete;
        Taken& operator= (const Taken&) = delete;

    private:
        EngineHandOver& handOver;
    };

private:
    std::atomic<bool> wanted { false };  // set by the worker while it takes and holds the engine
    std::atomic<bool> running { false }; // set by the audio thread while a block runs the engine
};
