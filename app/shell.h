// The frame around the main window: the load step (image path, conf.ini), the menu bar, the
// Info window and the end of the program.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "app/info_window.h"
#include "views/main_window.h"

class QAction;
class QMenu;
class QSettings;

namespace tarvik {

/// The program's own folder in the settings folders ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS).
inline constexpr const char* kConfigFolderName = "tarvik-telemetry-decoder";

/// Whether `programFolder` is the program's folder in its build tree (the folder above it holds
/// CMakeCache.txt) rather than where it is installed.
bool IsBuildTree(const QString& programFolder);

/// The settings kept between runs, beside the user's conf.ini:
/// $XDG_CONFIG_HOME/tarvik-telemetry-decoder/tarvik-telemetry-decoder.conf (~/.config/... when
/// XDG_CONFIG_HOME is not set). The file that earlier versions kept,
/// ~/.config/Tarvik/Tarvik Telemetry Decoder.conf, is moved there once, while there is none yet.
std::unique_ptr<QSettings> OpenKeptSettings();

/// The text of a recent selection in the menu: its first path, and how many more follow.
QString RecentSelectionText(const QStringList& paths);

class Shell : public QObject {
  Q_OBJECT
 public:
  /// Gives `window` its menu bar.
  explicit Shell(MainWindow& window);
  ~Shell() override;

  /// The load step after the panel's labels. The image path becomes `programFolder` + "/" in a
  /// build tree; an installed program never writes beside itself, so there it becomes the
  /// user's pictures folder + "/" (made by the first screenshot when it is missing). Then the
  /// conf.ini files are read, each key of a later file overriding the earlier files':
  /// conf.ini in `programFolder` (a build tree only), tarvik-telemetry-decoder/conf.ini in each
  /// folder of $XDG_CONFIG_DIRS (/etc/xdg when not set; the first folder named is read last)
  /// and then in $XDG_CONFIG_HOME (~/.config). A missing or unreadable file changes nothing.
  void LoadStep(const QString& programFolder, bool buildTree);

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
