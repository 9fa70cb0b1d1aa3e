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
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // With the left button down as well, the left button's click does the work.
    if (mouse->button() != Qt::RightButton || mouse->buttons() != Qt::RightButton) return false;
    auto* button = static_cast<QAbstractButton*>(watched);
    if (!button->isEnabled()) return false;
    button->click();
    return true;
  }
};

}  // namespace

void ClickOnRightPress(QAbstractButton* selector) { selector->installEventFilter(new RightPressClicks(selector)); }

}  // namespace tarvik
