// A label that shows a value (a reception time, a time span) as a screen reader reads it: its
// accessible name says what it is, and the text it shows is its value, its description and its
// text (the AT-SPI Text interface that Orca reads).
#pragma once

#include <QAccessibleTextInterface>
#include <QAccessibleWidget>

class QLabel;

namespace tarvik {

class LabelTextAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LabelTextAccessible(QLabel* label);

  QString text(QAccessible::Text t) const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // QAccessibleTextInterface: the shown text, read-only, without a selection.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

 private:
  QString shown() const;
};

}  // namespace tarvik
