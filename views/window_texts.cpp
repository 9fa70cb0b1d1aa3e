/*
 * Builds the window's texts for a live link that is down, a tab's limit state, a found limit
 * violation and a limits file that does not load. ShowBadLimitsFile displays the bad-limits texts
 * in a message box that does not block the window. BadLimitsFileText makes all three forms of
 * those texts from one parse result.
 */
#include "views/window_texts.h"

#include <QMessageBox>

#include "outputs/live_stream.h"
#include "views/latin1_text.h"

namespace tarvik {

QString LinkDownText(const QString& host, quint16 port, QAbstractSocket::SocketError error, bool wasConnected,
                     int seconds) {
  // An IPv6 address in brackets, as everywhere else the server is named.
  const QString where = QString::fromStdString(HostPortText(host.toStdString(), std::to_string(port)));
  QString what;
  // Once the link had been up, the socket error is not named.
  if (wasConnected) {
    what = QStringLiteral("connection lost");
  } else {
    switch (error) {
      case QAbstractSocket::ConnectionRefusedError:
        what = where + QStringLiteral(" refused the connection");
        break;
      case QAbstractSocket::HostNotFoundError:
        // Only the host is named here, without the port.
        what = QStringLiteral("host %1 not found").arg(host);
        break;
      case QAbstractSocket::SocketTimeoutError:
        what = where + QStringLiteral(" did not answer");
        break;
      case QAbstractSocket::NetworkError:
        what = where + QStringLiteral(" cannot be reached");
        break;
      case QAbstractSocket::RemoteHostClosedError:
        what = where + QStringLiteral(" closed the connection");
        break;
      default:
        what = QStringLiteral("cannot connect to ") + where;
        break;
    }
  }
  return what + QStringLiteral(" — retrying in %1 s").arg(seconds);
}

QString TabAccessibleName(const QString& title, LimitLevel level) {
  if (level == LimitLevel::None) return title;
  return title + QStringLiteral(", ") + Latin1Text(LimitLevelName(level)) + QStringLiteral(" limit broken");
}

QString ViolationStatusText(int position, const QStringList& named) {
  const auto n = named.size();
  return QStringLiteral("#%1: ").arg(position) + named.join(QStringLiteral(", ")) +
         (n == 1 ? QStringLiteral(" — 1 value outside its limits")
                 : QStringLiteral(" — %1 values outside their limits").arg(n));
}

BadLimitsText BadLimitsFileText(const QString& path, const LimitsParseResult& result, bool previousLimits) {
  BadLimitsText bad;
  const auto lineText = [](const LimitsFileError& e) {
    // An error with a line of 0 or less gets no "line N: " prefix.
    return (e.line > 0 ? QStringLiteral("line %1: ").arg(e.line) : QString()) + Latin1Text(e.reason);
  };
  for (const LimitsFileError& e : result.errors) bad.lines << lineText(e);
  if (result.moreErrors == 1) bad.lines << QStringLiteral("and 1 more bad line");
  if (result.moreErrors > 1) bad.lines << QStringLiteral("and %1 more bad lines").arg(result.moreErrors);
  const QString kept =
      previousLimits ? QStringLiteral("the previous limits remain loaded") : QStringLiteral("no limits are loaded");
  bad.statusLine = QStringLiteral("the limits file ") + path + QStringLiteral(" does not load");
  if (!result.errors.empty()) {
    bad.statusLine += QStringLiteral(": ") + lineText(result.errors.front());
    // This branch is reached only with at least one held error, so size() - 1 cannot wrap. For
    // example, two held errors and moreErrors 3 give more = 4.
    if (const std::size_t more = result.errors.size() - 1 + result.moreErrors; more > 0)
      bad.statusLine +=
          more == 1 ? QStringLiteral(" (and 1 more bad line)") : QStringLiteral(" (and %1 more bad lines)").arg(more);
  }
  // Placed after "; " so that ShortStatusText can keep it in sight when the line is cut.
  bad.statusLine += QStringLiteral("; ") + kept;
  bad.message = QStringLiteral("The limits file %1 does not load; %2.").arg(path, kept);
  return bad;
}

void ShowBadLimitsFile(QWidget* parent, const BadLimitsText& bad) {
  auto* box =
      new QMessageBox(QMessageBox::Warning, QStringLiteral("Load Limits"), bad.message, QMessageBox::Close, parent);
  box->setObjectName(QStringLiteral("BadLimitsFile"));
  // The box is not kept anywhere after show() returns; it deletes itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  // The main text is plain, so a path is shown exactly as written. The informative text below is
  // joined with <br>, so its lines are escaped first.
  box->setTextFormat(Qt::PlainText);
  QStringList escaped;
  for (const QString& line : bad.lines) escaped << line.toHtmlEscaped();
  box->setInformativeText(escaped.join(QStringLiteral("<br>")));
  // Screen readers get the message and the bad lines as plain text joined with "; ".
  box->setAccessibleDescription(bad.message + QLatin1Char(' ') + bad.lines.join(QStringLiteral("; ")));
  box->show();
}

}  // namespace tarvik
