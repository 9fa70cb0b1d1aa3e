// The mission archive in the window on a PostgreSQL server (a throw-away cluster of
// scripts/test-postgres.sh): File > Open Server Archive… and Recent Archives with a postgresql://
// URI whose password shows nowhere and is kept nowhere, a role that may only read, and a live
// session that goes on recording while the server restarts and archives what came meanwhile.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/server_location.h"
#include "tests/archive/pg_cluster.h"
#include "tests/support/kiss_server.h"
#include "tests/views/mission_fixtures.h"
#include "views/archive_commands.h"
#include "views/live_session.h"
#include "views/main_window.h"
#include "views/mission_view.h"
#include "views/path_text.h"

namespace tarvik {

using namespace std::chrono_literals;
using test::CaptureOf;
using test::Desk;
using test::kPass1;
using test::kPass2;
using test::PassFrames;
using test::PgCluster;
using test::TwoPasses;
using test::WriteBytes;

namespace {

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Every text the window shows of an archive: its status line, the Mission view's title and
/// notice, the recent list's menu entries, and the settings file.
QString ShownTexts(Desk& d) {
  QString all = d.window.statusText() + "\n";
  if (d.view()) all += d.view()->windowTitle() + "\n" + d.view()->notice() + "\n";
  if (auto* recent = d.window.findChild<QMenu*>("MnuRecentArchives")) {
    emit recent->aboutToShow();
    for (QAction* a : recent->actions()) all += a->text() + "\n";
  }
  return all + QString::fromUtf8(FileBytes(d.At("settings.ini")));
}

std::size_t ArchivedFrames(const std::string& uri) {
  std::unique_ptr<Archive> a = OpenArchive(uri, ArchiveMode::Read);
  std::size_t n = 0;
  a->ForEachFrame({}, [&](const ArchivedFrame&) { ++n; });
  return n;
}

}  // namespace

class MissionServerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("LC_ALL", "C");
  }

  // A URI with a password (in its user part or as a query parameter) opens the archive; the
  // status line, the view's title, the recent list and the settings show and keep it without
  // the password. Opened again from the recent list, libpq takes the password from PGPASSFILE.
  void aServerArchiveShowsAndKeepsNoPassword() {
    PgCluster& cluster = PgCluster::Shared();
    const std::string db = cluster.NewArchive();
    const std::string user = "win_" + std::to_string(::getpid());
    const std::string secret = "W1ndowSecret" + std::to_string(::getpid());
    cluster.Sql("postgres", "CREATE ROLE " + user + " LOGIN PASSWORD '" + secret +
                                "' IN ROLE tarvik_password_users, tarvik_writer");
    const std::string shown = "postgresql:///" + db + "?host=" + cluster.socketDir() + "&user=" + user;
    const std::vector<std::string> withPassword = {
        "postgresql://" + user + ":" + secret + "@/" + db + "?host=" + cluster.socketDir(),
        shown + "&password=" + secret,
    };
    Desk d;
    TwoPasses(d, QString::fromStdString(cluster.Uri(db)));
    for (const std::string& uri : withPassword) {
      d.ui->serverArchive = QString::fromStdString(uri);
      d.shell.action("MnuOpenServerArchive")->trigger();
      QVERIFY(d.view());
      QCOMPARE(d.view()->passes().size(), std::size_t{2});
      QCOMPARE(d.commands->archivePath(), QString::fromStdString(uri));  // what the writers connect with
      QCOMPARE(d.window.statusText(), "2 passes in the archive " + QString::fromStdString(ShownLocation(uri)));
      const QString texts = ShownTexts(d);
      QVERIFY2(!texts.contains(QString::fromStdString(secret)), qPrintable(texts));
      QVERIFY(texts.contains(QString::fromStdString(ShownLocation(uri))));
      QCOMPARE(d.commands->recentArchives().front(), QString::fromStdString(ShownLocation(uri)));
    }
    // A pass opened from it: the tables as from a file archive.
    d.view()->SelectPass(0);
    d.view()->OpenSelectedPass();
    QCOMPARE(d.window.store().RecordCount(FrameType::Adcs), 30);

    // Again from the recent list: the password from a password file, or none and a refusal.
    const QString passfile = d.At("pgpass");
    test::WriteFileBytes(PathBytes(passfile), "*:*:*:" + user + ":" + secret + "\n");
    QVERIFY(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray oldPassfile = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", "/nonexistent");
    Desk again;
    again.window.UseSettings(std::make_unique<QSettings>(d.At("settings.ini"), QSettings::IniFormat));
    again.commands->OpenRecentArchive(0);
    QVERIFY(!again.view());
    QVERIFY2(again.window.statusText().startsWith(QString::fromStdString(ShownLocation(withPassword.back())) + ": "),
             qPrintable(again.window.statusText()));
    QVERIFY(!again.window.statusText().contains('\n'));
    qputenv("PGPASSFILE", PathBytes(passfile).c_str());
    again.commands->OpenRecentArchive(0);
    QVERIFY(again.view());
    QCOMPARE(again.view()->passes().size(), std::size_t{2});
    QVERIFY(!ShownTexts(again).contains(QString::fromStdString(secret)));
    if (oldPassfile.isNull())
      qunsetenv("PGPASSFILE");
    else
      qputenv("PGPASSFILE", oldPassfile);

    // What is no URI is refused by the server command, and nothing changes.
    d.ui->serverArchive = d.At("mission.db");
    d.shell.action("MnuOpenServerArchive")->trigger();
    QVERIFY(d.window.statusText().startsWith("not a server archive: "));
    QCOMPARE(d.commands->archivePath(), QString::fromStdString(withPassword.back()));
  }

  // A role that may only read: the Mission view, its passes and a pass opened into the tables
  // work; adding captures says permission denied and leaves the archive as it was.
  void aReadOnlyRoleReadsTheArchiveInTheWindow() {
    PgCluster& cluster = PgCluster::Shared();
    const std::string db = cluster.NewArchive();
    const std::string reader = "winreader_" + std::to_string(::getpid());
    cluster.Sql("postgres", "CREATE ROLE " + reader + " LOGIN IN ROLE tarvik_reader");
    Desk d;
    TwoPasses(d, QString::fromStdString(cluster.Uri(db)));
    const std::size_t before = ArchivedFrames(cluster.Uri(db));
    QVERIFY(d.commands->OpenArchiveFile(QString::fromStdString(cluster.Uri(db, reader))));
    QCOMPARE(d.view()->passes().size(), std::size_t{2});
    QCOMPARE(d.view()->passes()[0].stations, (std::vector<StationFrames>{{"gs-a", 120}, {"gs-b", 108}}));
    d.view()->SelectPass(1);
    d.view()->OpenSelectedPass();
    QCOMPARE(d.window.store().RecordCount(FrameType::EpsType0), 20);
    WriteBytes(d.At("c.kss"), CaptureOf(PassFrames(kPass2 + 86400, 5, 13)));
    QVERIFY(!d.commands->AddCaptures({d.At("c.kss")}));
    QVERIFY2(d.window.statusText().contains("permission denied"), qPrintable(d.window.statusText()));
    QCOMPARE(ArchivedFrames(cluster.Uri(db)), before);
    QCOMPARE(d.view()->passes().size(), std::size_t{2});
  }

  // The server restarts during a live session with its archive open: the session goes on
  // recording, the status line says that archiving stopped, and once the server is back the
  // frames received meanwhile are archived with the rest: every frame once.
  void aLiveSessionGoesOnWhileTheServerRestarts() {
    std::unique_ptr<PgCluster> cluster = PgCluster::Own();
    const std::string db = cluster->NewDatabase();
    const std::string uri = cluster->Uri(db);
    Desk d;
    TwoPasses(d, QString::fromStdString(uri));
    QVERIFY(d.commands->setStationName("gs-live"));
    QVERIFY(d.commands->OpenArchiveFile(QString::fromStdString(uri)));
    const auto sent = PassFrames(kPass2 + 86400, 40, 7);
    const auto stream = CaptureOf(sent);
    test::KissServer server({test::LiveStream(stream, 60, 60ms)});
    auto* session = d.window.findChild<LiveSession*>();
    QVERIFY(session->Start("127.0.0.1", server.port(), d.dir.path()));
    QVERIFY(d.commands->archivingLive());
    QTRY_VERIFY_WITH_TIMEOUT(session->frames() >= 8, 10000);
    d.commands->FlushLive();
    const std::size_t beforeHalt = d.commands->liveCounts().added;
    QVERIFY(beforeHalt >= 8);

    cluster->Halt();
    const std::size_t atHalt = session->frames();
    QTRY_VERIFY_WITH_TIMEOUT(session->frames() >= atHalt + 8, 10000);  // the session goes on
    d.commands->FlushLive();
    QVERIFY(d.commands->archivingLive());
    QVERIFY(d.commands->liveArchivingStopped());
    QVERIFY2(d.window.statusText().startsWith("live archiving stopped: " + QString::fromStdString(uri) + ": "),
             qPrintable(d.window.statusText()));
    QVERIFY(d.window.statusText().contains(
        "; the recording goes on, and its frames are archived when the server is back — connected to 127.0.0.1:"));
    QVERIFY(!d.window.statusText().contains('\n'));
    QCOMPARE(d.commands->liveCounts().added, beforeHalt);
    const std::size_t whileDown = session->frames();

    cluster->Resume();
    d.commands->FlushLive();
    QVERIFY(!d.commands->liveArchivingStopped());
    QVERIFY2(d.window.statusText().startsWith("live archiving resumed in " + QString::fromStdString(uri) + ": "),
             qPrintable(d.window.statusText()));
    QVERIFY(d.commands->liveCounts().added >= whileDown);
    QTRY_COMPARE_WITH_TIMEOUT(session->frames(), sent.size(), 20000);
    session->Stop();
    QVERIFY(!d.commands->archivingLive());
    QCOMPARE(d.commands->liveCounts().added, sent.size());

    // Every frame once, in the order sent, credited to the station; the recording holds them too.
    const auto archived = test::ArchivedBytes(uri, kPass2 + 86400, kPass2 + 86400 + 3600);
    QCOMPARE(archived.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) QVERIFY(archived[i] == sent[i].bytes);
    QCOMPARE(OpenArchive(uri, ArchiveMode::Read)->Passes().back().stations,
             (std::vector<StationFrames>{{"gs-live", sent.size()}}));
    QVERIFY(QFileInfo(session->recordingPath()).size() >= static_cast<qint64>(stream.size()));
  }
};

}  // namespace tarvik

QTEST_MAIN(tarvik::MissionServerTest)
#include "mission_server_test.moc"
