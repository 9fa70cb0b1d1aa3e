// The name text limit of the Open dialog at its boundary: 2048 characters are read, 2049 are
// too many.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "views/open_command_ui.h"

namespace tarvik {
namespace {

// Two names in folder "/f": "/f", NUL, name 1, NUL, name 2; the second name fills up to `total`.
QStringList PathsGivingNameText(int total) {
  const QString first = "a.kss";
  const int secondLength = total - 2 - 1 - static_cast<int>(first.size()) - 1;
  return {"/f/" + first, "/f/" + QString(secondLength - 4, QChar('b')) + ".kss"};
}

TEST(NameTextLimit, ExactlyTheLimitIsRead) {
  const OpenDialogAnswer a = AnswerForChosenPaths(PathsGivingNameText(kNameTextLimit));
  ASSERT_EQ(a.outcome, OpenDialogAnswer::Outcome::Ok);
  EXPECT_EQ(a.nameText.size(), kNameTextLimit);
  EXPECT_EQ(PathsOfNameText(a.nameText).size(), 2);
}

TEST(NameTextLimit, OneCharacterMoreIsTooMany) {
  const OpenDialogAnswer a = AnswerForChosenPaths(PathsGivingNameText(kNameTextLimit + 1));
  EXPECT_EQ(a.outcome, OpenDialogAnswer::Outcome::TooManyFiles);
  EXPECT_TRUE(a.nameText.isEmpty());
}

TEST(NameTextLimit, OneLongPathCountsWhole) {
  const QString atLimit = "/" + QString(kNameTextLimit - 1, QChar('p'));
  EXPECT_EQ(AnswerForChosenPaths({atLimit}).outcome, OpenDialogAnswer::Outcome::Ok);
  EXPECT_EQ(AnswerForChosenPaths({atLimit + "p"}).outcome, OpenDialogAnswer::Outcome::TooManyFiles);
}

}  // namespace
}  // namespace tarvik
