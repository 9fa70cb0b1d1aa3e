/*
 * Builds the dialog that picks the server and the recording folder for a live session, and wires
 * that session into the File menu. Remembered() fills the dialog's starting values from the
 * window's settings, and Remember() stores the accepted values back. AddLiveSessionMenu() creates
 * the LiveSession and adds the Connect and Disconnect actions. It also ties the enabled state of
 * Disconnect, and of the menu's Open action, to the session's activeChanged signal.
 */
#include "views/connect_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include "views/live_session.h"
#include "views/main_window.h"

namespace tarvik {

ConnectDialog::ConnectDialog(const ConnectChoice& initial, QWidget* parent) : QDialog(parent) {
  setObjectName("ConnectDialog");
  setWindowTitle("Connect to KISS Server");
  host_ = new QLineEdit(initial.host);
  host_->setObjectName("Host");
  port_ = new QSpinBox;
  port_->setObjectName("Port");
  // An initial port of 0, which quint16 allows, shows as 1 because the spin box clamps to this
  // range.
  port_->setRange(1, 65535);
  port_->setValue(initial.port);
  folder_ = new QLineEdit(initial.folder);
  folder_->setObjectName("Folder");
  auto* browse = new QPushButton("…");
  browse->setObjectName("Browse");
  browse->setAccessibleName("Choose the folder of the recording");
  browse->setToolTip("Choose the folder of the recording");
  // Cancelling returns an empty string, which leaves the typed folder unchanged.
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, "Folder of the recording", folder_->text());
    if (!d.isEmpty()) folder_->setText(d);
  });
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browse);

  auto* form = new QFormLayout(this);
  form->addRow("Host:", host_);
  form->addRow("Port:", port_);
  // The row's label names the folder box, as the form's own labels name the others.
  auto* folderLabel = new QLabel("Record into:");
  folderLabel->setBuddy(folder_);
  folder_->setAccessibleName("Record into");
  form->addRow(folderLabel, folderRow);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText("Connect");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
  setMinimumWidth(420);
}

ConnectChoice ConnectDialog::choice() const {
  // The host is trimmed so spaces typed around it never reach Start; the folder goes through as
  // typed.
  return {host_->text().trimmed(), static_cast<quint16>(port_->value()), folder_->text()};
}

ConnectChoice ConnectDialog::Remembered(const QSettings* settings, const QString& folder) {
  ConnectChoice c;
  if (settings) {
    // Missing keys keep the ConnectChoice defaults, and a null settings pointer skips them
    // entirely.
    c.host = settings->value("live/host", c.host).toString();
    c.port = static_cast<quint16>(settings->value("live/port", c.port).toUInt());
  }
  // A folder passed in wins, then the stored one, then the current directory. For example, an
  // empty folder with no settings gives QDir::currentPath().
  c.folder = !folder.isEmpty() ? folder
             : settings        ? settings->value("live/folder", QDir::currentPath()).toString()
                               : QDir::currentPath();
  return c;
}

void ConnectDialog::Remember(QSettings* settings, const ConnectChoice& choice) {
  if (!settings) return;
  settings->setValue("live/host", choice.host);
  settings->setValue("live/port", choice.port);
  settings->setValue("live/folder", choice.folder);
}

LiveSession* AddLiveSessionMenu(QMenu& file, QAction* before, MainWindow& window) {
  // The session's QObject parent is the window, so the window owns and deletes it.
  auto* session = new LiveSession(window);
  auto* connectAction = new QAction("Connect to &KISS Server…", &file);
  connectAction->setObjectName("MnuConnectKISSServer");
  auto* disconnectAction = new QAction("D&isconnect", &file);
  disconnectAction->setObjectName("MnuDisconnect");
  disconnectAction->setEnabled(false);
  file.insertAction(before, connectAction);
  file.insertAction(before, disconnectAction);
  file.insertSeparator(before);

  // The session is the connection's context, so the lambda stops firing once the session is
  // destroyed.
  QObject::connect(connectAction, &QAction::triggered, session, [session, &window] {
    // The recording goes beside the last capture unless the operator picks another folder.
    const QString capture = window.capturePath();
    ConnectDialog dialog(
        ConnectDialog::Remembered(window.settings(), capture.isEmpty() ? QString() : QFileInfo(capture).absolutePath()),
        &window);
    if (dialog.exec() != QDialog::Accepted) return;
    const ConnectChoice c = dialog.choice();
    // The choice is stored before Start, so it is remembered even when opening the recording
    // fails.
    ConnectDialog::Remember(window.settings(), c);
    session->Start(c.host, c.port, c.folder);
  });
  QObject::connect(disconnectAction, &QAction::triggered, session, &LiveSession::Stop);
  QObject::connect(session, &LiveSession::activeChanged, disconnectAction, &QAction::setEnabled);
  // An Open would read files into the tables the stream is filling: Disconnect comes first.
  for (QAction* a : file.actions()) {
    // Actions are matched by object name, so only an Open action already in the menu when this
    // runs is tied to the session.
    if (a->objectName() == "MnuOpenKISSFile")
      QObject::connect(session, &LiveSession::activeChanged, a, [a](bool live) { a->setEnabled(!live); });
  }
  return session;
}

}  // namespace tarvik
