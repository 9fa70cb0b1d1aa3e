// Start-up of the installed program and of the build tree: which conf.ini files are read and in
// which order, where screenshots go, where the kept settings live, and the display check
// before any window (offscreen).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/shell.h"
#include "app/start_up.h"
#include "tests/support/path_override.h"
#include "tools/capture_generator.h"
#include "views/main_window.h"

using tarvik::test::EnvOverride;

namespace {
// Makes the parent folders first, so deep XDG paths can be written in one call; a failed QVERIFY
// here returns from this helper only and records the failure for the running test.
void WriteFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

/// A home of its own for one test: HOME, XDG_CONFIG_HOME (home/.config) and XDG_CONFIG_DIRS
/// (home/site-xdg, then home/xdg: the first is the more important) point into a fresh folder.
struct FreshHome {
  // Members are set up in declaration order, so the folder exists before path reads it and path is
  // known before each override uses it.
  QTemporaryDir dir;
  QString path = dir.path();
  EnvOverride home{"HOME", QFile::encodeName(path)};
  EnvOverride configHome{"XDG_CONFIG_HOME", QFile::encodeName(path + "/.config")};
  EnvOverride configDirs{"XDG_CONFIG_DIRS", QFile::encodeName(path + "/site-xdg:" + path + "/xdg")};
  // The folder an installed program falls back to for screenshots; the tests expect it with a
  // trailing "/".
  QString pictures() const { return path + "/Pictures"; }
};

// Counts how often the converter-missing notice would have been shown, so a test can prove it
// never appeared.
struct RecordingNotice final : tarvik::ConverterMissingNotice {
  int calls = 0;
  void Show(QWidget*) override { ++calls; }
};
}  // namespace

class StartUpTest : public QObject {
  Q_OBJECT
 private slots:
  // conf.ini beside the program (a build tree only), then in each folder of $XDG_CONFIG_DIRS
  // (the last named first), then the user's: a later file's keys win, one by one.
  void confIniFiles_data() {
    QTest::addColumn<bool>("buildTree");
    QTest::addColumn<QByteArray>("programConf");  // empty: no file
    QTest::addColumn<QByteArray>("xdgConf");      // the last folder of XDG_CONFIG_DIRS (as /etc/xdg)
    QTest::addColumn<QByteArray>("siteConf");     // the first folder of XDG_CONFIG_DIRS
    QTest::addColumn<QByteArray>("userConf");
    QTest::addColumn<QString>("imagePath");  // "<folder>": the program's folder, "<pictures>": the user's
    QTest::addColumn<bool>("button");
    const QByteArray none;
    QTest::newRow("nothing, build tree") << true << none << none << none << none << "<folder>/" << true;
    QTest::newRow("nothing, installed") << false << none << none << none << none << "<pictures>/" << true;
    QTest::newRow("user file only") << false << none << none << none << QByteArray("IMAGE_PATH=/home/op/Shots/\n")
                                    << "/home/op/Shots/" << true;
    QTest::newRow("system file") << false << none << QByteArray("IMAGE_PATH=/srv/shots/\r\nSCREENSHOT=NO\r\n") << none
                                 << none << "/srv/shots/" << false;
    // XDG_CONFIG_DIRS lists site-xdg before xdg, so site-xdg's /srv/b/ must win over xdg's
    // /srv/a/.
    QTest::newRow("first XDG folder over the last") << false << none << QByteArray("IMAGE_PATH=/srv/a/\n")
                                                    << QByteArray("IMAGE_PATH=/srv/b/\n") << none << "/srv/b/" << true;
    QTest::newRow("user key overrides the system's")
        << false << none << QByteArray("IMAGE_PATH=/srv/shots/\r\nSCREENSHOT=NO\r\n") << none
        << QByteArray("IMAGE_PATH=/home/op/Shots/\r\n") << "/home/op/Shots/" << false;
    QTest::newRow("user shows the button") << false << none << QByteArray("SCREENSHOT=NO\r\n") << none
                                           << QByteArray("screenshot = yes\r\n") << "<pictures>/" << true;
    // A key behind '#' is a comment, so the system file's NO stays in force.
    QTest::newRow("user comment keeps the system's") << false << none << QByteArray("SCREENSHOT=NO\r\n") << none
                                                     << QByteArray("#SCREENSHOT=YES\r\n") << "<pictures>/" << false;
    QTest::newRow("build tree's own file") << true << QByteArray("IMAGE_PATH=/build/shots/\n")
                                           << QByteArray("SCREENSHOT=NO\n") << none << none << "/build/shots/" << false;
    // The program's own file says NO but the XDG file read after it says YES, so the button shows
    // and the image path stays the program folder.
    QTest::newRow("system over the build tree's")
        << true << QByteArray("SCREENSHOT=NO\n") << QByteArray("SCREENSHOT=YES\n") << none << none << "<folder>/"
        << true;
    // An installed program ignores a conf.ini beside itself, so /usr/bin/ never becomes the image
    // path.
    QTest::newRow("installed: none beside the program")
        << false << QByteArray("IMAGE_PATH=/usr/bin/\n") << none << none << none << "<pictures>/" << true;
  }
  // Each non-empty text is written to its place: under the program folder, under each XDG folder
  // and under the user's config folder, the last three in a tarvik-telemetry-decoder subfolder;
  // empty means no file.
  void confIniFiles() {
    QFETCH(bool, buildTree);
    QFETCH(QByteArray, programConf);
    QFETCH(QByteArray, xdgConf);
    QFETCH(QByteArray, siteConf);
    QFETCH(QByteArray, userConf);
    QFETCH(QString, imagePath);
    QFETCH(bool, button);
    const FreshHome home;
    const QString program = home.path + "/program";
    QVERIFY(QDir().mkpath(program));
    if (!programConf.isEmpty()) WriteFile(program + "/conf.ini", programConf);
    if (!xdgConf.isEmpty()) WriteFile(home.path + "/xdg/tarvik-telemetry-decoder/conf.ini", xdgConf);
    if (!siteConf.isEmpty()) WriteFile(home.path + "/site-xdg/tarvik-telemetry-decoder/conf.ini", siteConf);
    if (!userConf.isEmpty()) WriteFile(home.path + "/.config/tarvik-telemetry-decoder/conf.ini", userConf);
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    shell.LoadStep(program, buildTree);
    // For example "<pictures>/" becomes the fresh home's Pictures folder followed by "/", and
    // "<folder>/" the program folder followed by "/".
    const QString expected = QString(imagePath).replace("<folder>", program).replace("<pictures>", home.pictures());
    QCOMPARE(w.imagePath(), expected);
    QCOMPARE(w.screenshotButtonEnabled(), button);
    // Only the user's pictures folder is made when missing, never a folder conf.ini names.
    QCOMPARE(w.imageFolderMadeWhenMissing(), imagePath == "<pictures>/");
  }

  // Installed (even as root, who could write there), the program writes nothing beside itself:
  // "S" saves into the user's pictures folder, made when missing, a PNG even without the
  // converter.
  void installedScreenshotGoesToThePicturesFolder() {
    const FreshHome home;
    // PATH points at a folder that holds no programs, so no image converter can be found and the
    // save must still produce a PNG.
    const EnvOverride noConverter("PATH", QFile::encodeName(home.path + "/no-programs"));
    const QString program = home.path + "/usr/bin";
    QVERIFY(QDir().mkpath(program));
    const QString capture = home.path + "/pass.kss";
    tarvik::gen::GeneratorOptions o;
    // Two frames of each of the four kinds give the capture something to draw.
    o.epsType0 = o.epsType1 = o.camera = o.adcs = 2;
    QVERIFY(tarvik::gen::WriteCaptureFile(capture.toStdString(), o));

    tarvik::MainWindow w;
    auto notice = std::make_unique<RecordingNotice>();
    RecordingNotice* n = notice.get();
    w.setScreenshotServices(nullptr, std::move(notice));
    tarvik::Shell shell(w);
    // No CMakeCache.txt stands above usr/bin, so IsBuildTree gives false and the installed rules
    // apply.
    shell.LoadStep(program, tarvik::IsBuildTree(program));
    w.show();
    w.OpenCaptureFiles({capture});
    // The pictures folder must not exist yet, so the screenshot shows that it gets created.
    QVERIFY(!QFileInfo::exists(home.pictures()));
    w.TakeScreenshot();
    // The screenshot takes the capture's name with a .png ending and the status reports it as
    // converted and saved.
    QCOMPARE(w.statusText(), home.pictures() + "/pass.png converted and saved");
    QCOMPARE(n->calls, 0);
    QCOMPARE(QDir(home.pictures()).entryList(QDir::Files), QStringList({"pass.png"}));
    // Nothing at all may be written beside the program.
    QVERIFY(QDir(program).isEmpty());
  }

  void buildTree_data() {
    QTest::addColumn<QString>("cache");  // what stands at ../CMakeCache.txt: "file", "folder" or nothing
    QTest::addColumn<bool>("buildTree");
    QTest::newRow("build tree") << "file" << true;
    QTest::newRow("installed") << "" << false;
    QTest::newRow("a folder of that name") << "folder" << false;
  }
  // IsBuildTree on build/app is true only when build/CMakeCache.txt is a regular file; a folder of
  // that name does not count.
  void buildTree() {
    QFETCH(QString, cache);
    QFETCH(bool, buildTree);
    QTemporaryDir build;
    QVERIFY(QDir().mkpath(build.filePath("app")));
    if (cache == "file") WriteFile(build.filePath("CMakeCache.txt"), "CMAKE_BUILD_TYPE:STRING=Release\n");
    if (cache == "folder") QVERIFY(QDir().mkpath(build.filePath("CMakeCache.txt")));
    QCOMPARE(tarvik::IsBuildTree(build.filePath("app")), buildTree);
  }

  // One settings folder: the kept settings beside the user's conf.ini; the file of earlier
  // versions is moved there once.
  void keptSettings_data() {
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<bool>("otherInOldFolder");
    QTest::addColumn<QString>("recent");    // the value read back
    QTest::addColumn<bool>("oldFileLeft");  // the old file still there afterwards
    QTest::newRow("first start") << false << false << false << "" << false;
    QTest::newRow("old file moved") << true << false << false << "/caps/old.kss" << false;
    QTest::newRow("old folder holds more") << true << false << true << "/caps/old.kss" << false;
    QTest::newRow("moved before") << true << true << false << "/caps/new.kss" << true;
  }
  // Builds the old and the new settings file as each row asks, opens the kept settings and checks
  // which value was read, which files and folders remain, and that the new file can be written.
  void keptSettings() {
    QFETCH(bool, oldFile);
    QFETCH(bool, newFile);
    QFETCH(bool, otherInOldFolder);
    QFETCH(QString, recent);
    QFETCH(bool, oldFileLeft);
    const FreshHome home;
    const QString config = home.path + "/.config";
    const QString oldPath = config + "/Tarvik/Tarvik Telemetry Decoder.conf";
    const QString newPath = config + "/tarvik-telemetry-decoder/tarvik-telemetry-decoder.conf";
    if (oldFile) WriteFile(oldPath, "[General]\nlast=/caps/old.kss\n");
    if (newFile) WriteFile(newPath, "[General]\nlast=/caps/new.kss\n");
    if (otherInOldFolder) WriteFile(config + "/Tarvik/other.conf", "x=1\n");

    // In every row the settings end up on the new path, whichever files were there before.
    std::unique_ptr<QSettings> settings = tarvik::OpenKeptSettings();
    QCOMPARE(settings->fileName(), newPath);
    QCOMPARE(settings->value("last").toString(), recent);
    QCOMPARE(QFileInfo::exists(oldPath), oldFileLeft);
    // The old folder goes only when the move leaves it empty; another file in it keeps it, as does
    // an old file left behind because a new one already existed.
    QCOMPARE(QFileInfo::exists(config + "/Tarvik"), oldFileLeft || otherInOldFolder);
    // Writing and syncing prove the new file can be created even on a first start with no folder
    // yet.
    settings->setValue("written", 1);
    settings->sync();
    QCOMPARE(settings->status(), QSettings::NoError);
    QVERIFY(QFileInfo(newPath).isFile());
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
  // Builds an argv with the program name first and a lookup that answers like getenv from the
  // row's variables, then asks DisplayChosen whether a display or platform is set before any
  // window exists.
  void displayChosen() {
    QFETCH(QString, env);
    QFETCH(QStringList, args);
    QFETCH(bool, chosen);
    std::map<std::string, std::string> vars;
    for (const QString& pair : env.split(' ', Qt::SkipEmptyParts)) {
      // section splits at the first '=' only, so "DISPLAY=" gives an empty value, which counts
      // differently from an unset variable.
      vars[pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toStdString();
    }
    // storage is filled completely before argv takes pointers into it, since growing storage could
    // move the strings those pointers point into.
    std::vector<std::string> storage{"tarvik-telemetry-decoder"};
    for (const QString& a : args) storage.push_back(a.toStdString());
    std::vector<const char*> argv;
    argv.reserve(storage.size());
    for (const std::string& a : storage) argv.push_back(a.c_str());
    const bool result =
        tarvik::DisplayChosen(static_cast<int>(argv.size()), argv.data(), [&vars](const char* name) -> const char* {
          const auto it = vars.find(name);
          return it == vars.end() ? nullptr : it->second.c_str();
        });
    QCOMPARE(result, chosen);
  }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
