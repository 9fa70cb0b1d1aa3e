// Sets an environment variable (PATH, HOME) for one test and puts the old value back.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tarvik::test {

class EnvOverride {
 public:
  EnvOverride(const char* name, const QByteArray& value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~EnvOverride() {
    if (wasSet_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  const char* name_;
  bool wasSet_;
  QByteArray old_;
};

class PathOverride : public EnvOverride {
 public:
  explicit PathOverride(const QByteArray& path) : EnvOverride("PATH", path) {}
};

}  // namespace tarvik::test
