// The Info window: the program's name, a picture, the version and the warranty disclaimer.
#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;

namespace tarvik {

inline constexpr const char* kVersionText = "Version 0.2    (1 Dec 2018)";

class InfoWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 574;   // 8610 twips
  static constexpr int kClientHeight = 394;  // 5910 twips

  explicit InfoWindow(QWidget* parent = nullptr);

  QString titleText() const;
  QString versionText() const;
  QString disclaimerText() const;

  /// The 352 x 288 picture: a small satellite on its orbit over the Earth.
  static QPixmap DrawPicture();
  /// The window icon of both windows: the satellite of the picture on a dark tile.
  static QPixmap DrawIcon(int size = 64);

 private:
  QLabel* label1_;
  QLabel* label2_;
  QLabel* label11_;
};

}  // namespace tarvik
