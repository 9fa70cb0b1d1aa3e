// A live session in the window: frames decoded as they arrive from a KISS TCP server, recorded to
// a capture file, and followed on the panel, the log and the chart.
#pragma once

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "outputs/live_stream.h"

class QTcpSocket;

namespace tarvik {

class MainWindow;

/// Seconds before the next attempt after one of `seconds`: 1, 2, 4 ... 30, then 30.
int NextRetryDelay(int seconds);

class LiveSession : public QObject {
  Q_OBJECT
 public:
  /// The panel, log and chart are brought up to date at most this often.
  static constexpr int kRefreshMs = 100;
  /// Seconds before the first attempt after a lost or refused link, and the longest wait; each
  /// attempt that fails doubles the wait up to the longest.
  static constexpr int kFirstRetryDelay = 1;
  static constexpr int kLongestRetryDelay = 30;
  /// The frame log keeps this many lines of a live session (the recording keeps every frame):
  /// hours of an ordinary pass. The log box costs about 1.5 kB a line, and the text buffer of its
  /// document swings between about once and twice its text; at 100,000 lines that took the
  /// window from 215 to 700 MB and back in a flood, at 20,000 it stays within 95 to 125 MB.
  static constexpr int kFrameLogLines = 20000;
  /// At most this much of the stream waits in the socket for the window to take it.
  static constexpr qint64 kSocketBuffer = qint64{1} << 20;

  explicit LiveSession(MainWindow& window);
  ~LiveSession() override;

  /// Starts a live session: the tables are emptied as for an Open, the recording
  /// live-YYYYMMDD-hhmmss.kss is created in `folder` (live-YYYYMMDD-hhmmss-2.kss and so on when
  /// that name is taken: a recording never replaces a file), and the link is opened. False, with
  /// the status line saying why, when the recording cannot be created.
  bool Start(const QString& host, quint16 port, const QString& folder);
  /// "Disconnect": ends the link and the session; the recording is complete.
  void Stop();

  bool active() const { return active_; }
  bool connected() const;
  QString recordingPath() const;
  /// Telemetry frames of this session so far.
  std::size_t frames() const;
  /// A note that leads the session's status line while it is not empty (the archive's news:
  /// archiving stopped or resumed); shown at once.
  void setArchiveNote(const QString& note);
  QString archiveNote() const { return archiveNote_; }
  /// The delay of the retry waiting now (0 when none waits).
  int retryDelay() const { return retryTimer_.isActive() ? retryDelay_ : 0; }

 signals:
  void activeChanged(bool active);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnConnected();
  void OnReadyRead();
  void OnLinkLost();
  void Retry();
  void SyncRecording();
  /// Says at once that the recording has stopped, the first time a write or sync fails.
  void NoteRecordingFailure();
  void ScheduleRefresh();
  void Refresh();
  void ShowStatus();
  /// The server as the status line names it: HOST:PORT, an IPv6 address in brackets.
  QString ServerText() const;

  MainWindow& window_;
  QTcpSocket* socket_ = nullptr;
  QTimer retryTimer_;
  QAbstractSocket::SocketError linkError_ = QAbstractSocket::UnknownSocketError;
  bool linkWasUp_ = false;  // since the last attempt began
  QTimer refreshTimer_;
  QTimer syncTimer_;
  LiveStream stream_;
  std::vector<std::uint8_t> block_;
  QString host_;
  QString archiveNote_;
  quint16 port_ = 0;
  int retryDelay_ = kFirstRetryDelay;
  bool active_ = false;
  bool recordingFailureShown_ = false;
  std::size_t shownFrames_ = 0;
};

}  // namespace tarvik
