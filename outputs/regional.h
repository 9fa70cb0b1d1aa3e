// The user's regional number format, as every text and file of the program uses it.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

/// The decimal separator of the user's regional settings (LC_ALL, else LC_NUMERIC, else LANG;
/// an empty variable counts as unset) as one 8-bit character. Panel, chart, report and CSV
/// files all use this one.
std::string RegionalDecimalSeparator();

/// The decimal separator of a locale name such as "de_DE.UTF-8", "sr_RS@latin" or "fr": the
/// one Qt's locale data gives for it, whether or not the locale is installed on the machine.
/// "." for "C", "POSIX", an unknown name, and a separator that is no single Latin-1 character.
std::string DecimalSeparatorOfLocale(std::string_view localeName);

}  // namespace tarvik
