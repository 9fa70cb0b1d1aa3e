// The user's regional number format, as every text and file of the program uses it.
#pragma once

#include <string>

namespace tarvik {

/// The decimal separator of the user's regional settings (LC_ALL, else LC_NUMERIC, else LANG)
/// as one 8-bit character: "." when the locale is unknown or its separator is no single
/// Latin-1 character. Panel, chart, report and CSV files all use this one.
std::string RegionalDecimalSeparator();

}  // namespace tarvik
