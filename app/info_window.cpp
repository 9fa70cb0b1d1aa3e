/*
 * Builds a fixed-size Info window with a title, a drawn picture, the version in a sunken frame,
 * the licence and a grey disclaimer, each at a fixed rectangle. DrawPicture paints the picture and
 * DrawIcon the icon tile, and both reuse DrawSatellite, which draws around its own origin so that
 * one scale factor sizes it. An accessibility factory, installed by the first constructor, has
 * screen readers announce the window as a window. Esc closes it as the close box does.
 */
#include "app/info_window.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QShortcut>

#include "views/fonts.h"
#include "views/twips.h"

namespace tarvik {

namespace {

constexpr const char* kDisclaimer =
    "THIS SOFTWARE IS PROVIDED \"AS IS\" AND ITS AUTHOR DISCLAIMS ALL WARRANTIES, EXPRESS OR IMPLIED, "
    "INCLUDING THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE. IN NO EVENT "
    "SHALL THE AUTHOR BE LIABLE FOR ANY DAMAGES WHATSOEVER ARISING OUT OF OR IN CONNECTION WITH THE USE OR "
    "PERFORMANCE OF THIS SOFTWARE.";
// A cube satellite with two solar panels and an antenna, centred at `at`.
void DrawSatellite(QPainter& p, QPointF at, double scale) {
  // save and restore bracket the transform, pen and brush, so the caller's painter comes back
  // unchanged. The shape is 104 units wide from one panel tip to the other, and it is turned by
  // -20 degrees.
  p.save();
  p.translate(at);
  p.scale(scale, scale);
  p.rotate(-20);
  p.setPen(QPen(QColor(40, 40, 60), 1));
  QLinearGradient panel(0, -9, 0, 9);
  panel.setColorAt(0, QColor(40, 70, 160));
  panel.setColorAt(1, QColor(20, 35, 90));
  p.setBrush(panel);
  // The left panel spans x -52 to -16 and the right one 16 to 52. Each is 36 wide, and light lines
  // at 9, 18 and 27 divide it into four cells. The dark pen is put back afterwards so that the
  // next outline matches.
  for (int side : {-1, 1}) {
    const double x0 = side < 0 ? -52 : 16;
    p.drawRect(QRectF(x0, -8, 36, 16));
    p.setPen(QPen(QColor(120, 150, 220), 0.6));
    for (int k = 1; k < 4; ++k) p.drawLine(QPointF(x0 + 9 * k, -8), QPointF(x0 + 9 * k, 8));
    p.setPen(QPen(QColor(40, 40, 60), 1));
  }
  p.setPen(QPen(QColor(200, 200, 210), 2));
  p.drawLine(QPointF(-16, 0), QPointF(-12, 0));
  p.drawLine(QPointF(12, 0), QPointF(16, 0));
  QLinearGradient body(-12, -12, 12, 12);
  body.setColorAt(0, QColor(235, 235, 240));
  body.setColorAt(1, QColor(150, 150, 165));
  p.setPen(QPen(QColor(60, 60, 70), 1));
  p.setBrush(body);
  p.drawRect(QRectF(-12, -12, 24, 24));
  p.setBrush(QColor(212, 175, 55));
  p.drawRect(QRectF(-5, -5, 10, 10));
  p.setPen(QPen(QColor(220, 220, 230), 1.2));
  p.drawLine(QPointF(0, -12), QPointF(0, -30));
  p.setBrush(QColor(255, 80, 60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(0, -31), 2.2, 2.2);
  p.restore();
}

// A plain QWidget is a "client" (a filler to a screen reader); the Info window is a window.
QAccessibleInterface* InfoWindowAccessible(const QString& className, QObject* object) {
  // Answers only for InfoWindow objects that are widgets; returning nullptr leaves every other
  // class to Qt's other factories and defaults.
  if (className != QLatin1String(InfoWindow::staticMetaObject.className()) || !object->isWidgetType()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}
}  // namespace

InfoWindow::InfoWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  // A function-local static is initialised once per process, so only the first InfoWindow installs
  // the factory. The comma expression gives the static a value to hold.
  static const bool kFactoryInstalled = (QAccessible::installFactory(InfoWindowAccessible), true);
  Q_UNUSED(kFactoryInstalled);
  setObjectName("Info");
  setWindowTitle("Info");
  // With CustomizeWindowHint, only the listed hints apply: a title, a system menu and a close box,
  // with no minimise or maximise buttons.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(SansSerifFont(11));

  label1_ = new QLabel("Tarvik Telemetry Decoder", this);
  label1_->setObjectName("Label1");
  label1_->setGeometry(TwipRect(120, 120, 3975, 375));
  label1_->setFont(SansSerifFont(18));

  auto* image = new QLabel(this);
  image->setObjectName("Image1");
  image->setAccessibleName("Picture of a satellite on its orbit");
  // The picture keeps its proportions and its place, narrowed to end inside the window by the
  // margin it has at the top.
  const QRect place = TwipRect(3480, 120, 5280, 4320);
  // The right margin is made equal to the top margin: the width is at most kClientWidth (574)
  // minus the left edge minus the top offset.
  const int width = std::min(place.width(), kClientWidth - place.left() - place.top());
  const QPixmap picture = DrawPicture();
  // The height keeps the picture's 352 by 288 proportions in integer arithmetic, so a width of 320
  // gives 320 * 288 / 352 = 261. setScaledContents then stretches the pixmap to fit.
  image->setGeometry(place.left(), place.top(), width, width * picture.height() / picture.width());
  image->setPixmap(picture);
  image->setScaledContents(true);
  // The picture label was created after the title and stacks above it, so raise puts the title
  // back on top where the two meet.
  label1_->raise();

  auto* frame = new QFrame(this);
  frame->setObjectName("Frame1");
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Sunken);
  frame->setGeometry(TwipRect(120, 1440, 3375, 615));

  // Parented to the frame, so this rectangle is measured from the frame's corner.
  label2_ = new QLabel(frame);
  label2_->setObjectName("Label2");
  label2_->setGeometry(TwipRect(120, 240, 3135, 255));
  label2_->setAlignment(Qt::AlignCenter);
  label2_->setText(kVersionText);

  licence_ = new QLabel(this);
  licence_->setObjectName("Licence");
  licence_->setGeometry(TwipRect(120, 2280, 3240, 1200));
  licence_->setWordWrap(true);
  licence_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  licence_->setText(kLicenceText);

  label11_ = new QLabel(this);
  label11_->setObjectName("Label11");
  label11_->setGeometry(TwipRect(120, 4560, 8415, 1215));
  label11_->setFont(ArialFont(11));
  label11_->setWordWrap(true);
  label11_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette grey = label11_->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  label11_->setPalette(grey);
  label11_->setText(kDisclaimer);

  // A screen reader reads the labels' texts as their names; the window itself announces the
  // program and its version.
  frame->setAccessibleName("Version");
  // simplified() collapses the run of spaces in kVersionText into one space.
  setAccessibleDescription(label1_->text() + ", " + label2_->text().simplified());

  // Esc closes the window, as the close box does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Shell gives the window it opens WA_DeleteOnClose, so there Esc also deletes it.
  connect(escape, &QShortcut::activated, this, &QWidget::close);
}

QString InfoWindow::titleText() const { return label1_->text(); }
QString InfoWindow::versionText() const { return label2_->text(); }
QString InfoWindow::disclaimerText() const { return label11_->text(); }
QString InfoWindow::licenceText() const { return licence_->text(); }

QPixmap InfoWindow::DrawPicture() {
  QPixmap pm(352, 288);
  pm.fill(QColor(8, 14, 40));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);

  // Stars, always the same ones.
  QRandomGenerator rng(20181201);
  for (int i = 0; i < 90; ++i) {
    const int x = static_cast<int>(rng.bounded(352)), y = static_cast<int>(rng.bounded(200));
    const int a = 90 + static_cast<int>(rng.bounded(165));
    p.setPen(QColor(255, 255, 255, a));
    p.drawPoint(x, y);
  }

  // The Earth's limb with its thin atmosphere.
  const QPointF earthCentre(176, 560);
  const double earthRadius = 360;
  // The sea covers the inner 360 of this 378 disc. That leaves a ring which fades from alpha 200
  // at stop 360 / 378 ≈ 0.952 to transparent at the rim.
  QRadialGradient glow(earthCentre, earthRadius + 18);
  glow.setColorAt(earthRadius / (earthRadius + 18), QColor(90, 170, 255, 200));
  glow.setColorAt(1.0, QColor(90, 170, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(earthCentre, earthRadius + 18, earthRadius + 18);
  QRadialGradient sea(QPointF(120, 230), 420);
  sea.setColorAt(0.0, QColor(60, 130, 210));
  sea.setColorAt(1.0, QColor(10, 40, 110));
  p.setBrush(sea);
  p.drawEllipse(earthCentre, earthRadius, earthRadius);
  // A few land masses and clouds, clipped to the globe.
  QPainterPath globe;
  globe.addEllipse(earthCentre, earthRadius, earthRadius);
  // The clip keeps the land and cloud ellipses inside the disc; it is switched off before the
  // orbit is drawn across the sky.
  p.setClipPath(globe);
  p.setBrush(QColor(70, 140, 80));
  p.drawEllipse(QPointF(90, 250), 70, 26);
  p.drawEllipse(QPointF(250, 262), 56, 22);
  p.drawEllipse(QPointF(300, 236), 30, 12);
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawEllipse(QPointF(160, 240), 60, 8);
  p.drawEllipse(QPointF(40, 262), 40, 7);
  p.drawEllipse(QPointF(300, 276), 50, 8);
  p.setClipping(false);

  // The orbit: a tilted ellipse around the Earth, dashed behind and solid in front.
  const QPointF orbitCentre(176, 175);
  p.save();
  p.translate(orbitCentre);
  p.rotate(-12);
  QPen back(QColor(255, 210, 90, 120), 1.2, Qt::DashLine);
  p.setPen(back);
  p.setBrush(Qt::NoBrush);
  // Arc angles are in sixteenths of a degree, counterclockwise from the right, so 0 to 180 degrees
  // is the upper half.
  p.drawArc(QRectF(-160, -42, 320, 84), 0, 180 * 16);
  p.setPen(QPen(QColor(255, 210, 90), 1.6));
  p.drawArc(QRectF(-160, -42, 320, 84), 180 * 16, 180 * 16);
  p.restore();

  // The satellite on the orbit: a cube with two solar panels and an antenna.
  const double angle = 2.2;  // radians along the orbit
  // At 2.2 radians the point is about (-94.2, 34.0) before the tilt. Since y grows downward, it
  // lies on the solid front half. Applying the arc's translate and -12 degree turn puts the
  // satellite on the drawn line.
  const QPointF onOrbit(160 * std::cos(angle), 42 * std::sin(angle));
  QTransform t;
  t.translate(orbitCentre.x(), orbitCentre.y());
  t.rotate(-12);
  const QPointF sat = t.map(onOrbit);
  DrawSatellite(p, sat, 1.0);

  return pm;
}

// The Earth disc is centred 1.45 sizes down with radius 0.75 sizes, so its top is at 0.7 of the
// height. The scale size / 112 fits the 104-unit satellite into about 59 pixels of a 64-pixel
// tile.
QPixmap InfoWindow::DrawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(8, 14, 40));
  p.drawRoundedRect(QRectF(0, 0, size, size), size / 8.0, size / 8.0);
  p.setBrush(QColor(60, 130, 210));
  p.drawEllipse(QPointF(size / 2.0, size * 1.45), size * 0.75, size * 0.75);
  DrawSatellite(p, QPointF(size / 2.0, size * 0.45), size / 112.0);
  return pm;
}

}  // namespace tarvik
