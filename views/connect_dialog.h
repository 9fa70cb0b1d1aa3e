// The dialog of File > "Connect to KISS Server…": host, port and the folder of the recording.
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QSettings;
class QSpinBox;

namespace tarvik {

class LiveSession;
class MainWindow;

struct ConnectChoice {
  QString host = "127.0.0.1";
  quint16 port = 8001;
  QString folder;
};

class ConnectDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ConnectDialog(const ConnectChoice& initial, QWidget* parent = nullptr);
  ConnectChoice choice() const;

  /// The host and port used last (kept in the window's `settings` between runs; the defaults
  /// without them), and `folder` as the recording's folder (when empty, the one used last).
  static ConnectChoice Remembered(const QSettings* settings, const QString& folder);
  static void Remember(QSettings* settings, const ConnectChoice& choice);

 private:
  QLineEdit* host_;
  QSpinBox* port_;
  QLineEdit* folder_;
};

/// Puts "Connect to KISS Server…" and "Disconnect" into `file` before `before`, with the live
/// session of `window` behind them (returned; the window owns it).
LiveSession* AddLiveSessionMenu(QMenu& file, QAction* before, MainWindow& window);

}  // namespace tarvik
