// The state of Shift and of the right mouse button, as the selector clicks ask for it: is the
// key down now, and has it gone down since the previous query of that key.
#pragma once

#include <cstdint>

#include <QObject>

namespace tarvik {

/// Watches every event of the application (install it with qApp->installEventFilter) and
/// answers like the Win32 call GetAsyncKeyState: bit 15 (0x8000) set while the key is down,
/// bit 0 set when it went down since the previous query of that key. A key that is down now
/// and went down since the last query gives exactly -32767.
class KeyStateTracker : public QObject {
  Q_OBJECT
 public:
  static constexpr int kShift = 16;       ///< virtual key of Shift
  static constexpr int kRightButton = 2;  ///< virtual key of the right mouse button

  explicit KeyStateTracker(QObject* parent = nullptr);

  static constexpr std::uint16_t kDownBit = 0x8000;      ///< the key is down now
  static constexpr std::uint16_t kWentDownBit = 0x0001;  ///< it went down since the previous query

  /// The state of `virtualKey` (kShift or kRightButton; any other key reads 0). Clears the
  /// "went down" bit of that key.
  std::int16_t GetAsyncKeyState(int virtualKey);

  /// Queries `virtualKey` (clearing its "went down" bit, as every query does) and tells whether
  /// it is down now and went down since the previous query: a fresh press still held, not one
  /// held over from before.
  bool IsDownAndWentDownSinceLastQuery(int virtualKey);

  bool isDown(int virtualKey) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Key {
    bool down = false;
    bool wentDown = false;
  };
  Key* KeyOf(int virtualKey);
  static void Press(Key& k);
  static void Release(Key& k) { k.down = false; }
  /// Brings a key in line with the state that an input event reports (catches presses and
  /// releases that happened while another program had the keyboard or the mouse).
  static void Sync(Key& k, bool downNow);

  Key shift_;
  Key rightButton_;
};

}  // namespace tarvik
