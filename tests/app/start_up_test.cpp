// Start-up of the installed program: where conf.ini and screenshots live when the program's
// folder is not writable, and the display check before any window (offscreen).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/shell.h"
#include "app/start_up.h"
#include "views/main_window.h"

namespace {
void WriteFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}
}  // namespace

class StartUpTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath("config")));
  }

  // conf.ini beside the program, then the user's: the user's keys win, one by one.
  void confIniFiles_data() {
    QTest::addColumn<QByteArray>("programConf");  // empty: no file
    QTest::addColumn<QByteArray>("userConf");
    QTest::addColumn<QString>("imagePath");  // "<folder>" stands for the program's folder
    QTest::addColumn<bool>("button");
    QTest::newRow("neither") << QByteArray() << QByteArray() << "<folder>/" << true;
    QTest::newRow("user file only") << QByteArray() << QByteArray("IMAGE_PATH=/home/op/Shots/\n") << "/home/op/Shots/"
                                    << true;
    QTest::newRow("user key overrides") << QByteArray("IMAGE_PATH=/srv/shots/\r\nSCREENSHOT=NO\r\n")
                                        << QByteArray("IMAGE_PATH=/home/op/Shots/\r\n") << "/home/op/Shots/" << false;
    QTest::newRow("user shows the button")
        << QByteArray("SCREENSHOT=NO\r\n") << QByteArray("screenshot = yes\r\n") << "<folder>/" << true;
    QTest::newRow("user comment keeps the program's")
        << QByteArray("SCREENSHOT=NO\r\n") << QByteArray("#SCREENSHOT=YES\r\n") << "<folder>/" << false;
  }
  void confIniFiles() {
    QFETCH(QByteArray, programConf);
    QFETCH(QByteArray, userConf);
    QFETCH(QString, imagePath);
    QFETCH(bool, button);
    QTemporaryDir program;
    if (!programConf.isEmpty()) WriteFile(program.filePath("conf.ini"), programConf);
    if (!userConf.isEmpty()) WriteFile(home_.filePath("config/tarvik-telemetry-decoder/conf.ini"), userConf);
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    shell.LoadStep(program.path());
    QCOMPARE(w.imagePath(), QString(imagePath).replace("<folder>", program.path()));
    QCOMPARE(w.screenshotButtonEnabled(), button);
  }

  // Installed under /usr/bin the program's folder is not writable (a missing folder is not
  // either, even for root): screenshots go to the user's pictures folder.
  void imagePathOfAFolderNotWritable() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    shell.LoadStep(home_.filePath("no-such-folder"));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(!pictures.isEmpty());
    QCOMPARE(w.imagePath(), pictures + "/");
  }

  void displayChosen_data() {
    QTest::addColumn<QString>("env");  // NAME=value pairs separated by spaces
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("nothing") << "" << QStringList() << false;
    QTest::newRow("X11") << "DISPLAY=:0" << QStringList() << true;
    QTest::newRow("Wayland") << "WAYLAND_DISPLAY=wayland-0" << QStringList() << true;
    QTest::newRow("empty DISPLAY") << "DISPLAY=" << QStringList() << false;
    QTest::newRow("platform variable") << "QT_QPA_PLATFORM=offscreen" << QStringList() << true;
    QTest::newRow("platform option") << "" << QStringList({"-platform", "offscreen"}) << true;
    QTest::newRow("platform option with =") << "" << QStringList({"--platform=vnc"}) << true;
    QTest::newRow("a capture named like the option") << "" << QStringList({"--", "-platform"}) << false;
    QTest::newRow("captures only") << "" << QStringList({"pass.kss"}) << false;
  }
  void displayChosen() {
    QFETCH(QString, env);
    QFETCH(QStringList, args);
    QFETCH(bool, chosen);
    std::map<std::string, std::string> vars;
    for (const QString& pair : env.split(' ', Qt::SkipEmptyParts)) {
      vars[pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toStdString();
    }
    std::vector<std::string> storage{"tarvik-telemetry-decoder"};
    for (const QString& a : args) storage.push_back(a.toStdString());
    std::vector<const char*> argv;
    for (const std::string& a : storage) argv.push_back(a.c_str());
    const bool result =
        tarvik::DisplayChosen(static_cast<int>(argv.size()), argv.data(), [&vars](const char* name) -> const char* {
          const auto it = vars.find(name);
          return it == vars.end() ? nullptr : it->second.c_str();
        });
    QCOMPARE(result, chosen);
  }

 private:
  QTemporaryDir home_;
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
