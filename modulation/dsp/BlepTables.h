#pragma once

#include <array>
#include <memory>

/** One band-limited step residual: starts at 1 and decays to nearly 0 along a minimum-phase
    path. Adding h times it after a jump of -h smooths that jump. */
struct BlepTable
{
    std::unique_ptr<float[]> step;
    int length = 0;

    /** Linear interpolation at a fractional position in [0, length - 1]. */
    float readAt (float position) const noexcept;
};

/** Eleven step residuals of halving bandwidth, all resampled from one minimum-phase master
    residual (index 0 the widest band). Built once per process on first use. */
class BlepTableSet
{
public:
    static constexpr int numTables = 11;
    static constexpr int masterLength = 2 * 10 * 8 + 1;  // 10 zero crossings, 8 points per crossing
    static const std::array<float, numTables> cutoffs;

    /** The process-wide set (thread-safe first build). */
    static const BlepTableSet& getInstance();

    /** The minimum-phase step residual every table is resampled from. */
    static const std::array<float, masterLength>& getMasterStepResidual();

    /** Fills the eleven tables. */
    void build();

    const BlepTable& operator[] (int index) const noexcept { return tables[(size_t) index]; }

private:
    std::array<BlepTable, numTables> tables;
};
