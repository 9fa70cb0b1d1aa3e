// Texts the window shows or hands to screen readers about a state: a live link that is down,
// a tab with a broken limit.
#pragma once

#include <QAbstractSocket>
#include <QString>
#include <QStringList>

#include "decode/limits.h"

class QWidget;

namespace tarvik {

/// The status of a live link that is down and tried again in `seconds`: what happened, then
/// "retrying in N s" ("127.0.0.1:8001 refused the connection — retrying in 4 s"). A link that
/// was up and went down is "connection lost".
QString LinkDownText(const QString& host, quint16 port, QAbstractSocket::SocketError error, bool wasConnected,
                     int seconds);

/// A panel tab as a screen reader names it: its title, and the worst limit broken on the record
/// shown ("ADCS, red limit broken").
QString TabAccessibleName(const QString& title, LimitLevel level);

/// The status line after F3 or Shift+F3 found the values `named` outside their limits at
/// `position`: "#97: Boot Cause #3 (red: above 510), … — 2 values outside their limits", the
/// count last so that a shortened line still shows it.
QString ViolationStatusText(int position, const QStringList& named);

/// What the window says about a limits file that does not load.
struct BadLimitsText {
  QString statusLine;  ///< the first bad line, how many more, and which limits stay in force
  QString message;     ///< the message box's text: the file, and which limits stay in force
  QStringList lines;   ///< every bad line held ("line 2: …"), then how many more there are
};
BadLimitsText BadLimitsFileText(const QString& path, const LimitsParseResult& result, bool previousLimits);

/// Shows `bad` in a message box that does not block the window (closing it deletes it).
void ShowBadLimitsFile(QWidget* parent, const BadLimitsText& bad);

}  // namespace tarvik
