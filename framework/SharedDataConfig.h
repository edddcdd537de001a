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

/** Settings keys (in the product's settings tree) of the staff and debug features. They are
    off unless a staff member switches them on for this machine; a matching e-mail alone
    grants nothing. */
inline constexpr const char* staffFeaturesKey = "staffFeatures";
/** Comma-separated staff accounts: full addresses, or "@domain" for a whole domain. */
inline constexpr const char* staffIdentifiersKey = "staffIdentifiers";
} // namespace SharedDataConfig
