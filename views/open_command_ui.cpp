/*
 * Gives the Qt-backed Open dialog and message box, and the helpers that turn a list of chosen
 * paths into one NUL-separated name text and back. AnswerForChosenPaths applies the length limit.
 * Both the Qt and the preset interfaces call it, so they report the same outcomes. PathsOfNameText
 * hands paths back in the case-insensitive order that SortCapturePaths gives.
 */
#include "views/open_command_ui.h"

#include <string>
#include <vector>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "decode/capture_reader.h"
#include "views/path_text.h"

namespace tarvik {

OpenDialogAnswer QtOpenCommandUi::AskForCaptureFiles(QWidget* parent) {
  const QStringList paths =
      QFileDialog::getOpenFileNames(parent, QString(), QString(), "KISS Files (*.kss);;All Files (*)");
  return AnswerForChosenPaths(paths);
}

void QtOpenCommandUi::ShowTooManyFiles(QWidget* parent) {
  QMessageBox box(QMessageBox::NoIcon, "Tarvik Telemetry Decoder", QString::fromUtf8(kTooManyFilesText),
                  QMessageBox::Ok, parent);
  box.exec();
}

QString CaptureNameText(const QStringList& paths) {
  if (paths.isEmpty()) return {};
  if (paths.size() == 1) return paths.front();
  // Every path is given relative to the first path's folder: "/d/a.kss" and "/d/b.kss" give "/d",
  // NUL, "a.kss", NUL, "b.kss".
  const QString folder = QFileInfo(paths.front()).absolutePath();
  const QDir dir(folder);
  QString text = folder;
  for (const QString& p : paths) {
    text += QChar(u'\0');
    text += dir.relativeFilePath(p);
  }
  return text;
}

OpenDialogAnswer AnswerForChosenPaths(const QStringList& paths) {
  OpenDialogAnswer a;
  if (paths.isEmpty()) return a;  // Cancel
  a.nameText = CaptureNameText(paths);
  // The limit is checked on the QString length in UTF-16 units; a text over it gives TooManyFiles
  // and an empty name text.
  a.outcome =
      a.nameText.size() > kNameTextLimit ? OpenDialogAnswer::Outcome::TooManyFiles : OpenDialogAnswer::Outcome::Ok;
  if (a.outcome != OpenDialogAnswer::Outcome::Ok) a.nameText.clear();
  return a;
}

QStringList SortedCapturePaths(const QStringList& paths) {
  std::vector<std::string> sorted;
  sorted.reserve(static_cast<std::size_t>(paths.size()));
  // Sorting is done on the byte form from PathBytes and converted back with PathText.
  for (const QString& p : paths) sorted.push_back(PathBytes(p));
  SortCapturePaths(sorted);
  QStringList out;
  out.reserve(paths.size());
  for (const std::string& p : sorted) out.push_back(PathText(p));
  return out;
}

QStringList PathsOfNameText(const QString& nameText) {
  QStringList paths;
  if (!nameText.contains(QChar(u'\0'))) {
    if (!nameText.isEmpty()) paths.push_back(nameText);
  } else {
    // The appended NUL makes the last real part end like the others; the empty part it leaves
    // after it is skipped by the loop.
    const QStringList parts = (nameText + QChar(u'\0')).split(QChar(u'\0'));
    const QString& folder = parts.front();
    for (qsizetype i = 1; i < parts.size(); ++i)
      if (!parts[i].isEmpty()) paths.push_back(folder + "/" + parts[i]);
  }
  return SortedCapturePaths(paths);
}

}  // namespace tarvik
