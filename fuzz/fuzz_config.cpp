// Any bytes as the config file: the recent list that comes back is either dropped with a
// reason or at most ten distinct absolute file names without control characters; a file cut
// without its last line end is always dropped.

#include "booksession.h"
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(fuzzsupport::Quiet);
    char folder[] = "/tmp/fuzz_config-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    qputenv("XDG_CONFIG_HOME", folder);
    static int argc = 1;
    static char name[] = "fuzz_config";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using fuzzsupport::Fail;
    static const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                + QStringLiteral("/tessaryn-bucheditor.conf");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            Fail(QStringLiteral("cannot write the config file"));
    }
    QString problem;
    const QStringList files = ReadRecentFiles(&problem);
    if (!problem.isEmpty() && !files.isEmpty())
        Fail(QStringLiteral("a dropped list has names"));
    if (!bytes.isEmpty() && !bytes.endsWith('\n') && problem.isEmpty())
        Fail(QStringLiteral("a cut file was read"));
    if (files.size() > BookSession::MaxRecentFiles)
        Fail(QStringLiteral("more than ten names"));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString &name = files[i];
        if (!QDir::isAbsolutePath(name) || files.indexOf(name) != i)
            Fail(QStringLiteral("a relative or repeated name: ") + name);
        for (const QChar c : name) {
            if (c.unicode() < 0x20)
                Fail(QStringLiteral("a control character in a name"));
        }
    }
    return 0;
}
