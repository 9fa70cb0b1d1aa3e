// The decimal separator table against Qt Core's locale data, from which it is made: for every
// name in the table, every locale Qt knows, and names as they appear in LC_ALL and LANG.
#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

#include <string>
#include <vector>

#include "outputs/regional.h"

namespace tarvik {
namespace {

struct TableEntry {
  const char* name;
  char16_t point;
};
constexpr TableEntry kTable[] = {
#include "outputs/regional_table.inc"
};

/// What Qt makes of a locale name, by the program's rule: one Latin-1 character, else ".".
std::string QtSeparator(const std::string& name) {
  const QString point = QLocale(QString::fromStdString(name)).decimalPoint();
  if (point.size() != 1 || point.at(0).unicode() == 0 || point.at(0).unicode() > 0xFF) return ".";
  return {static_cast<char>(static_cast<unsigned char>(point.at(0).unicode()))};  // the one character
}

void ExpectAsQt(const std::string& name) { EXPECT_EQ(DecimalSeparatorOfLocale(name), QtSeparator(name)) << name; }

TEST(RegionalTest, EveryNameOfTheTableWithAndWithoutCodesetAndModifier) {
  for (const TableEntry& e : kTable) {
    const std::string name = e.name;
    for (const std::string& form : {name, name + ".UTF-8", name + ".ISO-8859-1@euro", name + "@latin"})
      ExpectAsQt(form);
  }
}

// Catches a table made from older locale data than the Qt the program is built with.
TEST(RegionalTest, EveryLocaleQtKnows) {
  const auto all = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  ASSERT_GT(all.size(), 300);
  for (const QLocale& l : all) {
    ExpectAsQt(l.name().toStdString());
    ExpectAsQt(l.bcp47Name().toStdString());
  }
}

TEST(RegionalTest, OddNames) {
  const std::vector<std::string> names{
      "",
      "C",
      "POSIX",
      "C.UTF-8",
      "xx_QQ",
      "xx_DE",
      "und_DE",
      "_DE",
      "d",
      "de",
      "de_QQ",
      "de_US",
      "DE_de",
      "de-DE",
      "de_de",
      "de_DE@euro",
      "de_DE.ISO-8859-1",
      "de_",
      "ger",
      "deu_DE",
      "en_DE",
      "en_QQ",
      "sr_RS@latin",
      "sr_Latn_RS",
      "sr_Cyrl_QQ",
      "sr_Latn",
      "de_Cyrl_DE",
      "es_419",
      "en_150",
      "zh_Hant",
      "zh_TW",
      "uz_Arab",
      "ar_EG",
      "ar",
      "fa_IR",
      "pt_BR.utf8",
      "fr_CA.UTF-8",
  };
  for (const std::string& name : names) ExpectAsQt(name);
}

TEST(RegionalTest, KnownSeparators) {
  struct Case {
    const char* name;
    const char* sep;
  };
  for (const Case& c : {Case{"de_DE.UTF-8", ","}, Case{"en_US.UTF-8", "."}, Case{"fr_FR", ","}, Case{"C", "."},
                        Case{"ar_EG.UTF-8", "."} /* U+066B: not Latin-1 */, Case{"xx_QQ.UTF-8", "."}})
    EXPECT_EQ(DecimalSeparatorOfLocale(c.name), c.sep) << c.name;
}

}  // namespace
}  // namespace tarvik
