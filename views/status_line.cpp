/*
 * A QLineEdit that keeps the whole status text and shows the version ShortStatusText makes for its
 * current width. That version is recomputed on each new text and on each resize.
 */
#include "views/status_line.h"

#include <algorithm>

#include <QFontMetrics>
#include <QResizeEvent>

namespace tarvik {

namespace {

// QLineEdit's inner margins and its cursor.
constexpr int kTextPadding = 6;
constexpr double kLongestKeptEnd = 0.6;

}  // namespace

QString ShortStatusText(const QString& full, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(full) <= width) return full;
  // The later of the two separators wins. With neither separator (-1), or with one at index 0, the
  // text falls through to plain elision.
  const qsizetype cut = std::max(full.lastIndexOf(QStringLiteral("; ")), full.lastIndexOf(QStringLiteral(" — ")));
  if (cut > 0) {
    const QString end = full.mid(cut);
    const int endWidth = metrics.horizontalAdvance(end);
    if (endWidth <= width * kLongestKeptEnd)
      return metrics.elidedText(full.left(cut), Qt::ElideRight, width - endWidth) + end;
  }
  return metrics.elidedText(full, Qt::ElideRight, width);
}

StatusLine::StatusLine(QWidget* parent) : QLineEdit(parent) {}

void StatusLine::setFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  setAccessibleDescription(text);
  ShowFitting();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  ShowFitting();
}

void StatusLine::ShowFitting() {
  const QString shown = ShortStatusText(full_, fontMetrics(), contentsRect().width() - kTextPadding);
  if (text() != shown) setText(shown);
  // setText leaves the cursor at the end; this keeps the view at the start of the text.
  setCursorPosition(0);
}

}  // namespace tarvik
