// The program from the keyboard: menu mnemonics, the usual shortcuts, F10 to the menu bar, Esc on
// the Info window; and the Info window's picture inside the window (offscreen).
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <map>

#include "app/info_window.h"
#include "app/shell.h"
#include "views/main_window.h"

namespace {

// The commands of a menu that carry a text (no separators, no "(none)" of an empty list).
QList<QAction*> Commands(const QList<QAction*>& actions) {
  // Keeps only the actions a user can pick, so separators and the placeholder of an empty list
  // take no part in the mnemonic checks.
  QList<QAction*> commands;
  for (QAction* a : actions)
    if (!a->isSeparator() && a->text() != "(none)") commands << a;
  return commands;
}

}  // namespace

class KeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  // Sends Qt's standard locations to test folders, so the windows below do not touch the user's
  // own files.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void everyMenuAndCommandHasItsOwnMnemonic_data() {
    // The rows name menus by object name.
    QTest::addColumn<QString>("menu");  // "" for the menu bar
    QTest::newRow("menu bar") << "";
    QTest::newRow("File") << "MnuFile";
    QTest::newRow("TLM File") << "MnuSettings";
  }
  void everyMenuAndCommandHasItsOwnMnemonic() {
    QFETCH(QString, menu);
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    const QList<QAction*> actions =
        menu.isEmpty() ? w.menuBar()->actions() : w.menuBar()->findChild<QMenu*>(menu)->actions();
    std::map<int, QString> taken;
    for (QAction* a : Commands(actions)) {
      // mnemonic gives Alt plus the letter after "&", so "&File" gives Alt+F and a text without
      // "&" gives an empty key.
      const QKeySequence key = QKeySequence::mnemonic(a->text());
      QVERIFY2(!key.isEmpty(), qPrintable(a->text() + " has no mnemonic"));
      // The key and its modifiers as one int; emplace fails on a key already taken, and `at` then
      // points to the command that took it first.
      const auto [at, fresh] = taken.emplace(key[0].toCombined(), a->text());
      QVERIFY2(fresh, qPrintable(a->text() + " and " + at->second + " share a mnemonic"));
    }
  }

  void theMenuTitlesOpenWithAlt_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("File") << "&File" << QKeySequence(Qt::ALT | Qt::Key_F);
    QTest::newRow("TLM File") << "&TLM File" << QKeySequence(Qt::ALT | Qt::Key_T);
    QTest::newRow("Info") << "&Info" << QKeySequence(Qt::ALT | Qt::Key_I);
  }
  void theMenuTitlesOpenWithAlt() {
    QFETCH(QString, title);
    QFETCH(QKeySequence, key);
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    QStringList titles;
    // Titles are compared with their "&", so the mnemonic letter is checked as well as the
    // wording.
    for (QAction* a : w.menuBar()->actions()) titles << a->text();
    QVERIFY(titles.contains(title));
    QCOMPARE(QKeySequence::mnemonic(title), key);
  }

  void shortcutsTriggerTheirCommands_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Open KISS File") << "MnuOpenKISSFile" << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("Open Archive") << "MnuOpenArchive" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O);
    QTest::newRow("Export Tables") << "MnuExportTables" << QKeySequence(Qt::CTRL | Qt::Key_E);
    QTest::newRow("Next Violation") << "MnuNextViolation" << QKeySequence(Qt::Key_F3);
    QTest::newRow("Previous Violation") << "MnuPreviousViolation" << QKeySequence(Qt::SHIFT | Qt::Key_F3);
    QTest::newRow("Exit") << "MenuFileExit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
  }
  void shortcutsTriggerTheirCommands() {
    QFETCH(QString, action);
    QFETCH(QKeySequence, key);
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    QAction* a = shell.action(action);
    QVERIFY(a);
    QCOMPARE(a->shortcut(), key);
    // No other command answers the same key.
    for (QAction* other : w.menuBar()->findChildren<QAction*>())
      if (other != a) QVERIFY2(other->shortcut() != key, qPrintable(other->objectName()));
    // The key reaches the command (which is stopped from running: only the key is checked here).
    a->disconnect();
    QSignalSpy triggered(a, &QAction::triggered);
    w.show();
    // Shortcuts reach only an active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keySequence(&w, key);
    QCOMPARE(triggered.size(), 1);
  }

  void exportTablesFromTheKeyboard() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Runs the real command; with no file loaded it reports without writing anything.
    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(w.statusText(), QString("no input file"));
  }

  void altKeysOpenTheMenusAndInfo() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* file = w.menuBar()->findChild<QMenu*>("MnuFile");
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    // The menu opens through queued events, hence the waiting checks.
    QTRY_VERIFY(file->isVisible());
    file->close();
    QTRY_VERIFY(!file->isVisible());
    // The Info window exists only after it has been opened.
    QVERIFY(!shell.infoWindow());
    QTest::keyClick(&w, Qt::Key_I, Qt::AltModifier);
    QTRY_VERIFY(shell.infoWindow() && shell.infoWindow()->isVisible());
    shell.infoWindow()->close();
  }

  void f10OpensTheFirstMenu() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(!w.menuBar()->activeAction());
    // F10 activates the first menu bar entry and opens its menu.
    QTest::keyClick(&w, Qt::Key_F10);
    QTRY_VERIFY(w.menuBar()->activeAction() != nullptr);
    QCOMPARE(w.menuBar()->activeAction()->text(), QString("&File"));
    auto* file = w.menuBar()->findChild<QMenu*>("MnuFile");
    QTRY_VERIFY(file->isVisible());
    file->close();
  }

  void escClosesTheInfoWindow() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    w.show();
    // QPointer turns null once the window is deleted.
    QPointer<tarvik::InfoWindow> info = shell.MnuInfo();
    QVERIFY(QTest::qWaitForWindowActive(info));
    QTest::keyClick(info, Qt::Key_Escape);
    // Runs pending deleteLater calls, so the check below passes only if Esc both closed and
    // deleted the Info window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!info);
    QVERIFY(w.isVisible());
  }

  void theInfoPictureFitsInsideTheWindow() {
    tarvik::InfoWindow info;
    auto* image = info.findChild<QLabel*>("Image1");
    QVERIFY(image);
    const QRect inside = info.rect();
    QVERIFY2(inside.contains(image->geometry()), "the picture reaches past the window");
    // It keeps its place, its proportions and a margin at the right as at the top.
    QCOMPARE(image->geometry().topLeft(), QPoint(232, 8));
    QCOMPARE(inside.right() - image->geometry().right(), 8);
    // Dividing by 352 gives |width × 288 / 352 − height| < 1; for example, 352 × 288 gives 0.
    QVERIFY(std::abs(image->width() * 288 - image->height() * 352) < 352);  // 352 x 288, within a pixel
  }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
