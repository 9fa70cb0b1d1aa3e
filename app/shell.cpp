/*
 * Builds the main window's menu bar, wiring each action either to a MainWindow slot or to Shell's
 * own handlers. It rebuilds the Recent submenu whenever the window reports new selections.
 * LoadStep seeds the image path and the screenshot button, then lets each conf.ini file override
 * them. The Info window is held through a QPointer, which becomes null once the window deletes
 * itself on close, so MnuInfo then builds a new one.
 */
#include "app/shell.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <ranges>

#include "app/conf_ini.h"
#include "views/archive_commands.h"
#include "views/connect_dialog.h"
#include "views/path_text.h"

namespace tarvik {

namespace {
// The action is owned by the menu. Its object name is what action() looks it up by, so names must
// be unique under the menu bar.
QAction* AddAction(QWidget* menu, const QString& text, const char* name) {
  auto* a = new QAction(text, menu);
  a->setObjectName(name);
  menu->addAction(a);
  return a;
}

// Uses the widget's current size, so its size must be set first. A widget with no screen is not
// moved.
void CentreOnScreen(QWidget* w) {
  if (const QScreen* s = w->screen()) {
    const QRect area = s->availableGeometry();
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  }
}
}  // namespace

// Parented to the window, so Shell is destroyed with it.
Shell::Shell(MainWindow& window) : QObject(&window), window_(window) {
  QMenuBar* bar = window.menuBar();
  bar->setObjectName("MenuBar");

  QMenu* file = bar->addMenu("&File");
  file->setObjectName("MnuFile");
  connect(AddAction(file, "&Open KISS File", "MnuOpenKISSFile"), &QAction::triggered, &window,
          &MainWindow::MnuOpenKISSFile);
  recentMenu_ = file->addMenu("Recen&t");
  recentMenu_->setObjectName("MnuRecent");
  connect(&window, &MainWindow::recentSelectionsChanged, this, &Shell::FillRecentMenu);
  FillRecentMenu();
  connect(AddAction(file, "Capture &Report", "MnuCaptureReport"), &QAction::triggered, &window,
          [&window] { window.ShowCaptureReport(); });
  connect(AddAction(file, "&Export Tables…", "MnuExportTables"), &QAction::triggered, &window,
          &MainWindow::ExportTables);
  file->addSeparator();
  connect(AddAction(file, "&Load Limits…", "MnuLoadLimits"), &QAction::triggered, &window, &MainWindow::LoadLimits);
  connect(AddAction(file, "&Clear Limits", "MnuClearLimits"), &QAction::triggered, &window, &MainWindow::ClearLimits);
  QAction* next = AddAction(file, "Next &Violation", "MnuNextViolation");
  next->setShortcut(QKeySequence(Qt::Key_F3));
  connect(next, &QAction::triggered, &window, &MainWindow::GoToNextViolation);
  QAction* previous = AddAction(file, "&Previous Violation", "MnuPreviousViolation");
  previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  connect(previous, &QAction::triggered, &window, &MainWindow::GoToPreviousViolation);
  file->addSeparator();
  connect(AddAction(file, "E&xit", "MenuFileExit"), &QAction::triggered, this, &Shell::MenuFileExit);
  // These helpers receive actions looked up by name, so Exit and Capture Report must already exist
  // here; otherwise action() returns nullptr.
  LiveSession* live = AddLiveSessionMenu(*file, action("MenuFileExit"), window);
  AddArchiveMenu(*file, action("MnuCaptureReport"), window, live);

  QMenu* tlm = bar->addMenu("&TLM File");
  tlm->setObjectName("MnuSettings");
  connect(AddAction(tlm, "Write ADCS &CSV File", "WriteCSVFile"), &QAction::triggered, &window,
          &MainWindow::WriteCSVFile);
  connect(AddAction(tlm, "Write &TLM File", "WriteTLMFile"), &QAction::triggered, &window, &MainWindow::WriteTLMFile);

  // "Info" is a command on the menu bar itself.
  connect(AddAction(bar, "&Info", "MnuInfo"), &QAction::triggered, this, [this] { MnuInfo(); });

  // The usual keys of a desktop program.
  action("MnuOpenKISSFile")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  action("MnuExportTables")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  action("MenuFileExit")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // F10 opens the first menu, as on other desktops; the arrow keys go on from there.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
  f10->setObjectName("MenuBarKey");
  // Making the first top-level action active opens the File menu. An empty bar is left alone.
  connect(f10, &QShortcut::activated, bar, [bar] {
    if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().front());
  });
}

// The Info window has no parent, so nothing else deletes it. If it was already closed, the
// QPointer is null and the delete does nothing.
Shell::~Shell() { delete info_.data(); }

// For example, ["a", "b", "c"] gives "a and 2 more", and an empty list gives an empty text.
QString RecentSelectionText(const QStringList& paths) {
  if (paths.isEmpty()) return {};
  QString text = paths.front();
  if (paths.size() > 1) text += QString(" and %1 more").arg(paths.size() - 1);
  return text;
}

// Each command captures its index at fill time. That index stays right because every change of the
// list emits recentSelectionsChanged, which refills the menu. QMenu hides tooltips unless
// setToolTipsVisible is on; each tooltip lists all paths, one per line.
void Shell::FillRecentMenu() {
  recentMenu_->clear();
  const QList<QStringList>& recent = window_.recentSelections();
  if (recent.isEmpty()) {
    QAction* none = recentMenu_->addAction("(none)");
    none->setEnabled(false);
    return;
  }
  for (qsizetype i = 0; i < recent.size(); ++i) {
    QAction* a = recentMenu_->addAction(QString("&%1 ").arg(i + 1) + RecentSelectionText(recent[i]));
    a->setObjectName(QString("MnuRecent%1").arg(i + 1));
    a->setToolTip(recent[i].join("\n"));
    const int index = static_cast<int>(i);
    connect(a, &QAction::triggered, &window_, [this, index] { window_.OpenRecent(index); });
  }
  recentMenu_->setToolTipsVisible(true);
}

QAction* Shell::action(const QString& objectName) const { return window_.menuBar()->findChild<QAction*>(objectName); }

bool IsBuildTree(const QString& programFolder) { return QFileInfo(programFolder + "/../CMakeCache.txt").isFile(); }

// The old file is moved only when the new one is missing, the old one is a regular file, the
// folder can be made and the rename succeeds. Otherwise the settings simply open at the new path.
std::unique_ptr<QSettings> OpenKeptSettings() {
  const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString path = configHome + "/" + kConfigFolderName + "/" + kConfigFolderName + ".conf";
  const QString old = configHome + "/Tarvik/Tarvik Telemetry Decoder.conf";
  if (!QFileInfo::exists(path) && QFileInfo(old).isFile() && QDir().mkpath(QFileInfo(path).path()) &&
      QFile::rename(old, path)) {
    QDir().rmdir(QFileInfo(old).path());  // only when nothing else is left in it
  }
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

// The screenshot flag starts from the window's current value, so a key absent from every file
// keeps it. When the pictures location is empty, the home folder is used.
void Shell::LoadStep(const QString& programFolder, bool buildTree) {
  StartupSettings settings;
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (pictures.isEmpty()) pictures = QDir::homePath();
  const QString defaultImagePath = (buildTree ? programFolder : pictures) + "/";
  settings.imagePath = PathBytes(defaultImagePath);
  settings.screenshotButton = window_.screenshotButtonEnabled();
  if (buildTree) ApplyConfIniFile(PathBytes(programFolder + "/conf.ini"), settings);
  // The writable location (the user's) comes first in the list, $XDG_CONFIG_DIRS after it.
  const QStringList configFolders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
  // Reversed, so the user's own file is read last and wins. For example, [~/.config, /etc/xdg] is
  // read as /etc/xdg, then ~/.config.
  for (const QString& folder : std::views::reverse(configFolders))
    ApplyConfIniFile(PathBytes(folder + "/" + kConfigFolderName + "/conf.ini"), settings);
  const QString imagePath = PathText(settings.imagePath);
  window_.setImagePath(imagePath);
  // The pictures folder is the user's: it is made when missing. A folder named in conf.ini is not.
  window_.setImageFolderMadeWhenMissing(!buildTree && imagePath == defaultImagePath);
  window_.setScreenshotButtonEnabled(settings.screenshotButton);
}

InfoWindow* Shell::MnuInfo() {
  if (!info_) {
    // A window of its own: it does not block the main window and may outlive it.
    info_ = new InfoWindow;
    info_->setAttribute(Qt::WA_DeleteOnClose);
    info_->setWindowIcon(window_.windowIcon());
    CentreOnScreen(info_);
  }
  info_->show();
  info_->raise();
  info_->activateWindow();
  return info_;
}

// closeAllWindows sends each window its close event; exit(0) then makes app.exec() return 0.
void Shell::MenuFileExit() {
  QApplication::closeAllWindows();
  QCoreApplication::exit(0);
}

}  // namespace tarvik
