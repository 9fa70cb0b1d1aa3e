// The main window's client area. Its default and smallest size is the window's layout size; when
// the window grows, the controls registered with follow() move or grow by what was added, and
// the rest (the parameter panel, the time labels) keep their places.
#pragma once

#include <functional>
#include <vector>

#include <QRect>
#include <QSize>
#include <QWidget>

namespace tarvik {

class ClientArea final : public QWidget {
  Q_OBJECT
 public:
  /// How a control follows the growth of the client area.
  enum Edge : unsigned {
    MoveRight = 1,  ///< x grows by the added width
    MoveDown = 2,   ///< y grows by the added height
    Wider = 4,      ///< width grows by the added width
    Taller = 8,     ///< height grows by the added height
  };

  ClientArea(QSize layoutSize, QWidget* parent = nullptr);

  QSize sizeHint() const override { return layoutSize_; }
  QSize minimumSizeHint() const override { return layoutSize_; }
  /// Width and height beyond the layout size.
  QSize growth() const;

  /// From now on `w` (placed for the layout size) follows the growth by `edges`.
  void follow(QWidget* w, unsigned edges);
  /// Runs after the followers are placed, on every resize.
  void setAfterResize(std::function<void()> after) { after_ = std::move(after); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Follower {
    QWidget* widget;
    QRect base;
    unsigned edges;
  };
  QSize layoutSize_;
  std::vector<Follower> followers_;
  std::function<void()> after_;
};

}  // namespace tarvik
