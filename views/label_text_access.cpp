/*
 * Exposes a QLabel's shown text through the accessibility text interface so a screen reader can
 * read and navigate it. interface_cast hands out that interface, and every text query reads the
 * label's current text through shown(). Character boxes are worked out from the label's font,
 * alignment and rectangle.
 */
#include "views/label_text_access.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

namespace tarvik {

LabelTextAccessible::LabelTextAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

QString LabelTextAccessible::shown() const { return static_cast<const QLabel*>(widget())->text(); }

QString LabelTextAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return shown();
  // A name or description set on the label is kept; only an empty one is replaced by the shown
  // text.
  if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return shown();
  if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()) return shown();
  return QAccessibleWidget::text(t);
}

void* LabelTextAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

void LabelTextAccessible::selection(int, int* startOffset, int* endOffset) const {
  *startOffset = 0;
  *endOffset = 0;
}

QString LabelTextAccessible::text(int startOffset, int endOffset) const {
  const QString all = shown();
  const auto from = std::clamp<qsizetype>(startOffset, 0, all.size());
  // A negative end means the end of the text, and both offsets are clamped. For example, (3, 99)
  // on "abcde" gives from 3 and to 5, which is "de".
  const auto to = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, from, all.size());
  return all.mid(from, to - from);
}

int LabelTextAccessible::characterCount() const { return static_cast<int>(shown().size()); }

QRect LabelTextAccessible::characterRect(int offset) const {
  const QString all = shown();
  if (offset < 0 || offset >= all.size()) return {};
  const auto* label = static_cast<const QLabel*>(widget());
  const QFontMetrics metrics(label->font());
  // Aligns a box one line high and as wide as the whole text inside the label. Each character is
  // then offset from the box's left edge by the width of the text before it.
  const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                         QSize(metrics.horizontalAdvance(all), metrics.height()), label->rect());
  const int x = text.left() + metrics.horizontalAdvance(all.left(offset));
  const QRect local(x, text.top(), metrics.horizontalAdvance(all.at(offset)), metrics.height());
  return {label->mapToGlobal(local.topLeft()), local.size()};
}

int LabelTextAccessible::offsetAtPoint(const QPoint& point) const {
  // Each character's box is checked in turn; a point outside every box gives -1.
  for (int i = 0; i < characterCount(); ++i)
    if (characterRect(i).contains(point)) return i;
  return -1;
}

QString LabelTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  *startOffset = offset;
  *endOffset = offset;
  return {};
}

}  // namespace tarvik
