// The Info window as a screen reader sees it: a window named "Info" whose title, version,
// licence and notice are texts (offscreen).
#include <functional>

#include <QAccessible>
#include <QtTest>

#include "app/info_window.h"

class InfoWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void readAsTexts() {
    tarvik::InfoWindow info;
    info.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&info);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Info"));
    QVERIFY(window->text(QAccessible::Description).contains("Version 0.2"));

    // Every text of the window, depth first, as a screen reader walks it.
    QStringList texts;
    QStringList graphics;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
      for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child->role() == QAccessible::StaticText) texts << child->text(QAccessible::Name);
        if (child->role() == QAccessible::Graphic) graphics << child->text(QAccessible::Name);
        walk(child);
      }
    };
    walk(window);
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts[0], QString("Tarvik Telemetry Decoder"));
    QCOMPARE(texts[1], QString("Version 0.2    (1 Dec 2018)"));
    QVERIFY2(texts[2].contains("(GPL-3.0-or-later)"), qPrintable(texts[2]));
    QCOMPARE(texts[2], info.licenceText());
    QVERIFY2(texts[3].startsWith("THIS SOFTWARE IS PROVIDED \"AS IS\""), qPrintable(texts[3]));
    QCOMPARE(texts[3], info.disclaimerText());
    QCOMPARE(graphics, QStringList({"Picture of a satellite on its orbit"}));
  }
};

QTEST_MAIN(InfoWindowTest)
#include "info_window_test.moc"
