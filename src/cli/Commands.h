#pragma once

#include <QStringList>

// The commands of ombrel-cli. Each takes the words after its name and
// returns the exit status: 0 success, 1 failure (one line on standard
// error), 2 a usage error.
namespace Commands {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

int init(const QStringList& args);
int list(const QStringList& args);
int strength(const QStringList& args);
int add(const QStringList& args);
int hide(const QStringList& args);
int unhide(const QStringList& args);
int remove(const QStringList& args);
int verify(const QStringList& args);
int recover(const QStringList& args);
int group(const QStringList& args);
int note(const QStringList& args);
int info(const QStringList& args);
int passwd(const QStringList& args);
int recoveryKey(const QStringList& args);
int resetPassword(const QStringList& args);
int convert(const QStringList& args);

} // namespace Commands
