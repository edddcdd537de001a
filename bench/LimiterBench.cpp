#include "BenchSupport.h"
#include "framework/dsp/SimpleLimiter.h"

/*  The frame's limiter (0 dB threshold, 44.1-sample attack, 4410-sample release) per stereo
    frame, on white noise whose peaks reach past the threshold now and then (so the gain keeps
    moving) and on noise that stays below it (the resting shortcut). */

namespace
{
void limiterBenchmark (benchmark::State& state, float loudness)
{
    SimpleLimiter limiter;
    limiter.setThreshold (0.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);

    bench::StereoNoise noise (bench::blockSize, loudness);
    bench::timeBlocks (state, [&]
    {
        noise.refill();
        limiter.process (noise.block());
    }, 100);
}

const bool registered = []
{
    benchmark::RegisterBenchmark ("Limiter/Hot/block", [] (benchmark::State& s) { limiterBenchmark (s, 1.05f); });
    benchmark::RegisterBenchmark ("Limiter/Quiet/block", [] (benchmark::State& s) { limiterBenchmark (s, 0.5f); });
    return true;
}();
} // namespace
