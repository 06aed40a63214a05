#pragma once

// What every fuzz target does on a broken invariant and with the toolkit's messages.

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

[[noreturn]] inline void Fail(const QString &what)
{
    std::fprintf(stderr, "invariant broken: %s\n", qPrintable(what));
    std::abort();
}

// Only fatal messages count; the rest would flood the fuzzer's output.
inline void Quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace fuzzsupport
