// File paths between Qt's texts and the byte strings of the core: the one place where a path
// changes its form. The local 8-bit encoding of file names is used both ways, so a name that
// came from the file system goes back to it unchanged.
#pragma once

#include <string>
#include <string_view>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tarvik {

/// A path as the core's file functions take it.
inline std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

/// A path the core gives back, as the window shows it.
inline QString PathText(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace tarvik
