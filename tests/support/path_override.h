// Sets PATH for one test and puts the old value back.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tarvik::test {

class PathOverride {
 public:
  explicit PathOverride(const QByteArray& path) : old_(qgetenv("PATH")) { qputenv("PATH", path); }
  ~PathOverride() { qputenv("PATH", old_); }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  QByteArray old_;
};

}  // namespace tarvik::test
