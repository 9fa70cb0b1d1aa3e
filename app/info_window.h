// The Info window: the program's name, a picture, the version, the licence and the warranty
// disclaimer.
#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace tarvik {

inline constexpr const char* kVersionText = "Version 0.2    (1 Dec 2018)";
/// The licence of the program (it links QCustomPlot, which is under the GPL too).
inline constexpr const char* kLicenceText =
    "Free software under the GNU General Public License, version 3 or any later version "
    "(GPL-3.0-or-later), without any warranty.";

class InfoWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 574;   // 8610 twips
  static constexpr int kClientHeight = 394;  // 5910 twips

  explicit InfoWindow(QWidget* parent = nullptr);

  QString titleText() const;
  QString versionText() const;
  QString disclaimerText() const;
  QString licenceText() const;

  /// The 352 x 288 picture: a small satellite on its orbit over the Earth.
  static QPixmap DrawPicture();
  /// The window icon of both windows: the satellite of the picture on a dark tile.
  static QPixmap DrawIcon(int size = 64);

 private:
  QLabel* label1_;
  QLabel* label2_;
  QLabel* label11_;
  QLabel* licence_;
};

}  // namespace tarvik
