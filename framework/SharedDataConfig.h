#pragma once

/** Configuration values of the process-wide shared data, kept in one place. */
namespace SharedDataConfig
{
/** Stands for "nobody signed in" wherever an e-mail address is expected. */
inline constexpr const char* placeholderEmail = "unregistered@corvathsoftware.com";

/** Opened by the "Download Plugins" command. */
inline constexpr const char* productsPageUrl = "https://corvathsoftware.com/products";
/** Where a browser sign-in ends, signed in with the single-sign-on token. */
inline constexpr const char* accountSiteUrl = "https://corvathsoftware.com";
} // namespace SharedDataConfig
