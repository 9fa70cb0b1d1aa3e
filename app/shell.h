// The frame around the main window: the load step (image path, conf.ini), the menu bar, the
// Info window and the end of the program.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/info_window.h"
#include "views/main_window.h"

class QAction;
class QMenu;

namespace tarvik {

/// The text of a recent selection in the menu: its first path, and how many more follow.
QString RecentSelectionText(const QStringList& paths);

class Shell : public QObject {
  Q_OBJECT
 public:
  /// Gives `window` its menu bar.
  explicit Shell(MainWindow& window);
  ~Shell() override;

  /// The load step after the panel's labels: the image path becomes `programFolder` + "/" (the
  /// user's pictures folder + "/" when `programFolder` is not a writable folder, as when the
  /// program is installed), then conf.ini in that folder is read, then the user's
  /// $XDG_CONFIG_HOME/tarvik-telemetry-decoder/conf.ini, whose keys override the first file's
  /// (a missing or unreadable file changes nothing).
  void LoadStep(const QString& programFolder);

  /// "Info": shows the one Info window, creating it when it is not open.
  InfoWindow* MnuInfo();
  /// "Exit": closes every window and ends the program at once.
  void MenuFileExit();

  InfoWindow* infoWindow() const { return info_; }
  QAction* action(const QString& objectName) const;
  QMenu* recentMenu() const { return recentMenu_; }

 private slots:
  /// File > "Recent": one command per kept selection, newest first.
  void FillRecentMenu();

 private:
  MainWindow& window_;
  QPointer<InfoWindow> info_;
  QMenu* recentMenu_ = nullptr;
};

}  // namespace tarvik
