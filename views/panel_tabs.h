// The tab control SSTab1: five tabs of equal width in one row, and on every page a surface
// whose coordinates are those of the whole tab control, so that controls on a tab are placed
// relative to the tab control's top-left corner.
#pragma once

#include <vector>

#include <QTabBar>
#include <QTabWidget>

namespace tarvik {

class PanelTabBar : public QTabBar {
  Q_OBJECT
 public:
  using QTabBar::QTabBar;
  /// Width the tabs share.
  void setRowWidth(int width) { rowWidth_ = width; }

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

 private:
  int rowWidth_ = 0;
};

class PanelTabs : public QTabWidget {
  Q_OBJECT
 public:
  explicit PanelTabs(QWidget* parent = nullptr);

  /// Adds a tab and returns its surface: a child of the tab's page that covers the whole tab
  /// control, so a control placed at (x, y) on it stands at (x, y) from the control's corner.
  QWidget* AddSurface(const QString& label, const QString& objectName);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void PlaceSurfaces();
  PanelTabBar* bar_;
  std::vector<QWidget*> surfaces_;
};

}  // namespace tarvik
