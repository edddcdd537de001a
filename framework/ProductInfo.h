#pragma once

/** The product's identity, known to the shared code (the plug-in wrapper's own macros
    exist only inside the plug-in target). */
namespace ProductInfo
{
inline constexpr const char* name = "Shardloom";
inline constexpr const char* manufacturer = "Corvath Software";
/** The version the processor reports (presets, usage sessions, the standalone program). */
inline constexpr const char* processorVersion = "9.37";
} // namespace ProductInfo
