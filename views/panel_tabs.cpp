/*
 * Sizes the tabs of the bar to equal shares of the control's width and keeps each page's surface
 * covering the whole tab control. Every surface add, resize and show gives the bar the current
 * width and then shifts each surface by minus its page's offset within the control, so the
 * surface's origin falls on the control's top-left corner.
 */
#include "views/panel_tabs.h"

#include <QResizeEvent>
#include <QShowEvent>

namespace tarvik {

QSize PanelTabBar::tabSizeHint(int index) const {
  QSize s = QTabBar::tabSizeHint(index);
  const int n = count();
  if (rowWidth_ > 0 && n > 0) {
    // Equal shares; the last tab takes what the division leaves.
    const int share = rowWidth_ / n;
    // Example: a width of 1003 over 5 tabs gives shares of 200 and the last tab 1003 - 800 = 203,
    // so the row fills the width exactly.
    s.setWidth(index == n - 1 ? rowWidth_ - share * (n - 1) : share);
  }
  return s;
}

PanelTabs::PanelTabs(QWidget* parent) : QTabWidget(parent), bar_(new PanelTabBar) {
  bar_->setExpanding(false);
  bar_->setUsesScrollButtons(false);
  bar_->setElideMode(Qt::ElideNone);
  bar_->setDrawBase(true);
  setTabBar(bar_);
}

QWidget* PanelTabs::AddSurface(const QString& label, const QString& objectName) {
  auto* page = new QWidget;
  page->setObjectName(objectName + "Page");
  auto* surface = new QWidget(page);
  surface->setObjectName(objectName);
  addTab(page, label);
  surfaces_.push_back(surface);
  PlaceSurfaces();
  return surface;
}

void PanelTabs::resizeEvent(QResizeEvent* event) {
  bar_->setRowWidth(event->size().width());
  QTabWidget::resizeEvent(event);
  PlaceSurfaces();
}

void PanelTabs::showEvent(QShowEvent* event) {
  QTabWidget::showEvent(event);
  PlaceSurfaces();
}

void PanelTabs::PlaceSurfaces() {
  bar_->setRowWidth(width());
  for (int i = 0; i < count() && i < static_cast<int>(surfaces_.size()); ++i) {
    QWidget* page = widget(i);
    QWidget* surface = surfaces_[static_cast<std::size_t>(i)];
    surface->setGeometry(QRect(-page->mapTo(this, QPoint(0, 0)), size()));
  }
}

}  // namespace tarvik
