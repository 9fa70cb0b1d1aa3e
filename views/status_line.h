// The status line: one line of grey text below the chart. A text wider than the line is
// shortened so that its end stays in sight (the count, the "see File > Capture Report" after
// the last "; " or " — "); the whole text is its tool tip and its accessible description.
#pragma once

#include <QLineEdit>
#include <QString>

class QFontMetrics;

namespace tarvik {

/// `full` as a line `width` pixels wide shows it: whole when it fits; else its last part (from
/// the last "; " or " — " on, when that takes at most 60 % of the width) stays whole and the
/// part before it is cut with "…"; without such a part the text is cut at its end.
QString ShortStatusText(const QString& full, const QFontMetrics& metrics, int width);

class StatusLine final : public QLineEdit {
  Q_OBJECT
 public:
  explicit StatusLine(QWidget* parent = nullptr);

  /// Shows `text` (shortened to fit), keeps it whole for the tool tip and screen readers.
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowFitting();
  QString full_;
};

}  // namespace tarvik
