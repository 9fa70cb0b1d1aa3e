#include "outputs/regional.h"

#include <QLocale>
#include <QString>

namespace tarvik {

std::string RegionalDecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  if (point.size() != 1) return ".";
  const char16_t c = point.at(0).unicode();
  if (c == 0 || c > 0xFF) return ".";
  return std::string(1, static_cast<char>(static_cast<unsigned char>(c)));
}

}  // namespace tarvik
