// Texts of the core (captions, units, table names, reception times) as Qt strings: one byte per
// character, as the core keeps them.
#pragma once

#include <string_view>

#include <QString>

namespace tarvik {

/// The bytes of `text` as Latin-1 characters.
inline QString Latin1Text(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tarvik
