#include "views/live_session.h"

#include <QDir>
#include <QEvent>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "decode/parameters.h"
#include "outputs/file_writer.h"
#include "views/latin1_text.h"
#include "views/main_window.h"
#include "views/path_text.h"
#include "views/window_texts.h"

namespace tarvik {

namespace {
// The stream is taken from the socket in blocks of this many bytes.
constexpr qint64 kReadBlock = 1 << 16;
}  // namespace

int NextRetryDelay(int seconds) {
  return std::min(std::max(seconds, LiveSession::kFirstRetryDelay) * 2, LiveSession::kLongestRetryDelay);
}

LiveSession::LiveSession(MainWindow& window) : QObject(&window), window_(window), stream_(window.reader()) {
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &LiveSession::Retry);
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &LiveSession::Refresh);
  // The recording reaches the disk within a second, also while nothing arrives.
  syncTimer_.setInterval(static_cast<int>(CaptureRecorder::kSyncCheckMs));
  connect(&syncTimer_, &QTimer::timeout, this, &LiveSession::SyncRecording);
  // Closing the window ends the session while the window is still whole.
  window.installEventFilter(this);
}

LiveSession::~LiveSession() {
  // The window may be half gone by now: only the link and the recording are finished.
  if (!active_) return;
  if (socket_) {
    // Aborting emits the socket's signals; none of them may reach the window any more.
    socket_->disconnect();
    socket_->abort();
  }
  stream_.CloseRecording();
}

bool LiveSession::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close && active_) Stop();
  return QObject::eventFilter(watched, event);
}

bool LiveSession::connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

QString LiveSession::ServerText() const {
  return QString::fromStdString(HostPortText(host_.toStdString(), std::to_string(port_)));
}

QString LiveSession::recordingPath() const { return PathText(stream_.recorder().path()); }

std::size_t LiveSession::frames() const { return window_.reader().integrity().telemetryFrames; }

bool LiveSession::Start(const QString& host, quint16 port, const QString& folder) {
  if (active_) Stop();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  if (!stream_.recorder().OpenNew(PathBytes(QDir(folder).absolutePath()), now)) {
    window_.setStatusText(PathText(WriteFailedText(stream_.recorder().path(), stream_.recorder().error())));
    return false;
  }
  // The tables are emptied as for an Open; the outputs are named after the recording.
  stream_.Begin(stream_.recorder().path());
  window_.StartLiveCapture(kFrameLogLines);

  host_ = host;
  port_ = port;
  retryDelay_ = kFirstRetryDelay;
  linkWasUp_ = false;
  linkError_ = QAbstractSocket::UnknownSocketError;
  shownFrames_ = 0;
  recordingFailureShown_ = false;
  active_ = true;
  syncTimer_.start();
  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(kSocketBuffer);
  connect(socket_, &QTcpSocket::connected, this, &LiveSession::OnConnected);
  connect(socket_, &QTcpSocket::readyRead, this, &LiveSession::OnReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &LiveSession::OnLinkLost);
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    linkError_ = error;
    // A failed attempt gives an error without a disconnect; a lost link gives both.
    if (socket_->state() != QAbstractSocket::ConnectedState) OnLinkLost();
  });
  window_.setStatusText("connecting to " + ServerText());
  socket_->connectToHost(host_, port_);
  emit activeChanged(true);
  return true;
}

void LiveSession::Stop() {
  if (!active_) return;
  active_ = false;
  retryTimer_.stop();
  syncTimer_.stop();
  if (socket_) {
    socket_->disconnect();
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  stream_.End();
  stream_.Finish();
  window_.EndLiveCapture();
  const QString path = recordingPath();
  window_.setStatusText(stream_.recorder().failed()
                            ? QString("disconnected — %1 frames; recording stopped: ").arg(frames()) +
                                  PathText(WriteFailedText(stream_.recorder().path(), stream_.recorder().error()))
                            : QString("disconnected — %1 frames recorded in %2").arg(frames()).arg(path));
  emit activeChanged(false);
}

void LiveSession::OnConnected() {
  retryDelay_ = kFirstRetryDelay;
  linkWasUp_ = true;
  ShowStatus();
}

void LiveSession::OnReadyRead() {
  if (!socket_) return;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  block_.resize(kReadBlock);
  for (;;) {
    const qint64 n = socket_->read(reinterpret_cast<char*>(block_.data()), kReadBlock);
    if (n <= 0) break;
    stream_.Receive({block_.data(), static_cast<std::size_t>(n)}, now);
  }
  // A recording that fails stops; the decoding goes on.
  NoteRecordingFailure();
  ScheduleRefresh();
}

void LiveSession::SyncRecording() {
  if (!stream_.recorder().SyncIfDue()) NoteRecordingFailure();
}

void LiveSession::NoteRecordingFailure() {
  if (!stream_.recorder().failed() || recordingFailureShown_ || !active_) return;
  recordingFailureShown_ = true;
  ShowStatus();
}

void LiveSession::OnLinkLost() {
  if (!active_ || retryTimer_.isActive()) return;
  // The frame the link cut is closed, so that the next link starts afresh.
  if (socket_ && socket_->bytesAvailable() > 0) OnReadyRead();
  stream_.Interrupt();
  NoteRecordingFailure();
  ScheduleRefresh();
  retryTimer_.start(std::chrono::seconds(retryDelay_));
  ShowStatus();
}

void LiveSession::Retry() {
  if (!active_ || !socket_) return;
  retryDelay_ = NextRetryDelay(retryDelay_);
  socket_->abort();
  linkWasUp_ = false;
  linkError_ = QAbstractSocket::UnknownSocketError;
  window_.setStatusText("connecting to " + ServerText());
  socket_->connectToHost(host_, port_);
}

void LiveSession::ScheduleRefresh() {
  if (!refreshTimer_.isActive()) refreshTimer_.start();
}

void LiveSession::ShowStatus() {
  if (!active_) return;
  QString text;
  if (retryTimer_.isActive())
    text = LinkDownText(host_, port_, linkError_, linkWasUp_, retryDelay_);
  else if (connected())
    text = QString("connected to %1 — %2 frames").arg(ServerText()).arg(frames());
  else
    text = "connecting to " + ServerText();
  const TelemetryStore& store = window_.store();
  for (const FrameKind& k : kFrameKinds) {
    if (store.RecordCount(k.type) >= kMaxRecords) {
      text += QString(" — the %1 table is full (%2 records); the recording goes on")
                  .arg(Latin1Text(k.name))
                  .arg(kMaxRecords);
      break;
    }
  }
  // First, where the status line's width shows it whatever follows; Disconnect names the file.
  if (!archiveNote_.isEmpty()) text = archiveNote_ + " — " + text;
  if (stream_.recorder().failed()) text = "recording stopped: " + Latin1Text(stream_.recorder().error()) + " — " + text;
  window_.setStatusText(text);
}

void LiveSession::setArchiveNote(const QString& note) {
  archiveNote_ = note;
  ShowStatus();
}

void LiveSession::Refresh() {
  if (frames() != shownFrames_) {
    shownFrames_ = frames();
    window_.RecordsArrived();
  }
  ShowStatus();
}

}  // namespace tarvik
