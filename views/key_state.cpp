/*
 * Tracks Shift and the right mouse button from application events and reports them in
 * GetAsyncKeyState's bit layout. eventFilter sets each Key's down and wentDown flags. A query
 * reads the flags and clears wentDown, so after one press only the first query sees the
 * fresh-press bit.
 */
#include "views/key_state.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tarvik {

KeyStateTracker::KeyStateTracker(QObject* parent) : QObject(parent) {}

// Only the two tracked keys have state; any other key gives null, which GetAsyncKeyState turns
// into 0.
KeyStateTracker::Key* KeyStateTracker::KeyOf(int virtualKey) {
  if (virtualKey == kShift) return &shift_;
  if (virtualKey == kRightButton) return &rightButton_;
  return nullptr;
}

bool KeyStateTracker::isDown(int virtualKey) const {
  if (virtualKey == kShift) return shift_.down;
  if (virtualKey == kRightButton) return rightButton_.down;
  return false;
}

std::int16_t KeyStateTracker::GetAsyncKeyState(int virtualKey) {
  Key* k = KeyOf(virtualKey);
  if (!k) return 0;
  std::uint16_t state = 0;
  if (k->down) state |= kDownBit;
  if (k->wentDown) state |= kWentDownBit;
  k->wentDown = false;
  return static_cast<std::int16_t>(state);
}

bool KeyStateTracker::IsDownAndWentDownSinceLastQuery(int virtualKey) {
  const auto state = static_cast<std::uint16_t>(GetAsyncKeyState(virtualKey));
  // The test is equality, not a bit test. A key held since before the last query (0x8000), or one
  // pressed and already released (0x0001), both give false.
  return state == (kDownBit | kWentDownBit);
}

void KeyStateTracker::Press(Key& k) {
  k.down = true;
  k.wentDown = true;
}

void KeyStateTracker::Sync(Key& k, bool downNow) {
  // A press is recorded only on a real change, so a key already known as down keeps its wentDown
  // flag as it is.
  if (downNow && !k.down) Press(k);
  if (!downNow && k.down) Release(k);
}

bool KeyStateTracker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* e = static_cast<QKeyEvent*>(event);
      // Autorepeat events are skipped, so a held Shift never looks like a fresh press or a
      // release.
      if (e->key() == Qt::Key_Shift && !e->isAutoRepeat()) {
        if (event->type() == QEvent::KeyPress) {
          // The same press reaches the filter once per widget it is offered to.
          if (!shift_.down) Press(shift_);
        } else {
          Release(shift_);
        }
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      const auto* e = static_cast<QMouseEvent*>(event);
      const bool press = event->type() != QEvent::MouseButtonRelease;
      if (e->button() == Qt::RightButton) {
        if (press) {
          if (!rightButton_.down) Press(rightButton_);
        } else {
          Release(rightButton_);
        }
      } else {
        // Another button's event still reports which buttons are held, which corrects a missed
        // right-button press or release.
        Sync(rightButton_, e->buttons().testFlag(Qt::RightButton));
      }
      Sync(shift_, e->modifiers().testFlag(Qt::ShiftModifier));
      break;
    }
    case QEvent::ApplicationDeactivate:
      // Releases that happen elsewhere are not seen; the next input event brings them back.
      Release(shift_);
      Release(rightButton_);
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarvik
