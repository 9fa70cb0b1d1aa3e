/*
 * Moves and stretches registered child widgets by how far the area has grown past its layout size.
 * follow() stores each widget's geometry at that moment as its base, and every resize rebuilds
 * each follower's rectangle from that base plus the growth, then runs the after-resize callback.
 */
#include "views/client_area.h"

#include <QResizeEvent>

namespace tarvik {

ClientArea::ClientArea(QSize layoutSize, QWidget* parent) : QWidget(parent), layoutSize_(layoutSize) {
  setMinimumSize(layoutSize);
  resize(layoutSize);
}

QSize ClientArea::growth() const { return (size() - layoutSize_).expandedTo(QSize(0, 0)); }

void ClientArea::follow(QWidget* w, unsigned edges) {
  followers_.push_back({w, w->geometry(), edges});
  const QSize grow = growth();
  // If the area has already grown, the new follower is placed at once by calling resizeEvent
  // without an event.
  if (!grow.isNull()) resizeEvent(nullptr);
}

void ClientArea::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  const QSize grow = growth();
  for (const Follower& f : followers_) {
    QRect r = f.widget->geometry();
    if (f.edges & MoveRight) r.moveLeft(f.base.left() + grow.width());
    if (f.edges & MoveDown) r.moveTop(f.base.top() + grow.height());
    if (f.edges & Wider) r.setWidth(f.base.width() + grow.width());
    if (f.edges & Taller) r.setHeight(f.base.height() + grow.height());
    if (r != f.widget->geometry()) f.widget->setGeometry(r);
  }
  if (after_) after_();
}

}  // namespace tarvik
