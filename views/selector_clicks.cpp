#include "views/selector_clicks.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>

namespace tarvik {

namespace {

class RightPressClicks final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
      return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool press = type != QEvent::MouseButtonRelease;
    if (mouse->button() == Qt::RightButton) {
      if (!press) {
        leftClickTaken_ = false;
        return false;
      }
      auto* button = static_cast<QAbstractButton*>(watched);
      if (mouse->buttons() != Qt::RightButton || !button->isEnabled()) return false;
      button->click();
      // The held-button way goes on with a left click while the right button is held: its
      // work is done already, so that click is taken here (a further one counts as usual).
      leftClickTaken_ = true;
      return true;
    }
    if (mouse->button() == Qt::LeftButton && leftClickTaken_) {
      if (!press) leftClickTaken_ = false;
      return true;
    }
    return false;
  }

 private:
  bool leftClickTaken_ = false;
};

}  // namespace

void ClickOnRightPress(QAbstractButton* selector) { selector->installEventFilter(new RightPressClicks(selector)); }

}  // namespace tarvik
