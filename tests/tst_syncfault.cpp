// Syncs the disk refuses: the program runs under strace, which makes every fdatasync (or every
// fsync, which the folders get) fail with EIO. A save then fails, says why and keeps the old
// file and the title's mark; a recovery copy is not taken as written and its warning shows.
// Each function asks for the fault it needs and first checks that it is really injected.

#include "bookrecovery.h"
#include "testfiles.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether the named sync fails with EIO in this process, tried on a file or folder of its own.
bool SyncFails(const QString &folder, bool onFolder)
{
    const QString path = folder + u"/probe"_qs;
    if (!onFolder && !WriteAll(path, "probe"))
        return false;
    const int fd = ::open(QFile::encodeName(onFolder ? folder : path).constData(),
                          onFolder ? O_RDONLY | O_DIRECTORY | O_CLOEXEC : O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool failed = (onFolder ? ::fsync(fd) : ::fdatasync(fd)) == -1 && errno == EIO;
    ::close(fd);
    QFile::remove(path);
    return failed;
}

struct Answers {
    QStringList asked;
    QString path;
};

void Script(TForm1 &window, Answers &answers)
{
    window.Session->Ask = [&answers](const QString &text, const QStringList &buttons) {
        answers.asked.append(text);
        return int(buttons.size() - 1);
    };
    window.Session->ChoosePath = [&answers](bool) { return answers.path; };
}

} // namespace

class TestSyncFault : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Under strace -e inject=fdatasync:error=EIO.
    void failedDataSync_data();
    void failedDataSync();
    void failedDataSyncOfCopy();
    void failedDataSyncAfterRestore();
    // Under strace -e inject=fsync:error=EIO.
    void failedFolderSync();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSyncFault::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSyncFault::failedDataSync_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("withCopies");
    QTest::newRow("old file, copies kept") << true << true;
    QTest::newRow("new file, copies kept") << false << true;
    QTest::newRow("old file, no copies") << true << false;
}

void TestSyncFault::failedDataSync()
{
    QFETCH(bool, existing);
    QFETCH(bool, withCopies);
    if (!SyncFails(m_dir->path(), false))
        QFAIL("fdatasync is not failing: run this under strace -f -e inject=fdatasync:error=EIO");
    const QString path = m_dir->filePath(u"buch.txt"_qs);
    const QByteArray old("Die alte Fassung\r\n");
    if (existing)
        QVERIFY(WriteAll(path, old));
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    if (withCopies)
        window->Session->startRecovery(m_dir->filePath(u"zustand"_qs));
    Type(window->RichEdit1, u"Neue Worte"_qs);
    QVERIFY(window->isWindowModified());
    QVERIFY(!window->Session->saveFile(path));
    QVERIFY(window->Session->Message);
    const QString text = window->Session->Message->text();
    QVERIFY2(text.contains(u"konnte nicht"_qs) && text.contains(u"die Platte meldet einen Schreibfehler"_qs), qPrintable(text));
    QCOMPARE(text.contains(u"Die Datei ist unverändert"_qs), existing);
    // The copy cannot be written either, on this disk: the message must not say it holds the book.
    QVERIFY2(!text.contains(u"in der Sicherungskopie erhalten"_qs), qPrintable(text));
    QCOMPARE(text.contains(u"auch die Sicherungskopie lässt sich gerade nicht schreiben"_qs), withCopies);
    QVERIFY(window->RichEdit1->document()->isModified());
    QVERIFY(window->isWindowModified());
    QVERIFY(window->windowTitle().contains(u"[*]"_qs));
    if (existing)
        QCOMPARE(ReadAll(path), old);
    else
        QVERIFY(!QFileInfo::exists(path));
    // Nothing half written stays beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), existing ? QStringList{u"buch.txt"_qs} : QStringList());
    window->Session->recovery()->stop();
}

void TestSyncFault::failedDataSyncOfCopy()
{
    if (!SyncFails(m_dir->path(), false))
        QFAIL("fdatasync is not failing: run this under strace -f -e inject=fdatasync:error=EIO");
    const auto window = OpenWindow();
    RecoveryStore *store = window->Session->recovery();
    QSignalSpy written(store, &RecoveryStore::written);
    window->Session->startRecovery(m_dir->filePath(u"zustand"_qs));
    Type(window->RichEdit1, u"Getippt"_qs);
    window->Session->copyNow();
    QVERIFY(QTest::qWaitFor([&] { return !written.isEmpty() && window->Session->copyFailing(); }, 20000));
    QCOMPARE(written.last().at(0).toBool(), false);
    QVERIFY(window->Session->Note->isVisible());
    const QString note = window->Session->Note->text();
    QCOMPARE(note, u"Die Sicherungskopie konnte nicht geschrieben werden (die Platte meldet einen Schreibfehler); noch ist "
                    "keine Kopie dieses Buchs auf der Platte. Neuer Versuch in Kürze."_qs);
    // No copy of the book counts as there: none lies in the slot.
    const QDir slot(store->slotPath());
    QCOMPARE(slot.entryList({u"kopie-*"_qs}, QDir::Files | QDir::Hidden), QStringList());
    store->stop();
}

// A restored book whose first copy fails: the copy it came from is still the last good one,
// and it stays on the disk.
void TestSyncFault::failedDataSyncAfterRestore()
{
    if (!SyncFails(m_dir->path(), false))
        QFAIL("fdatasync is not failing: run this under strace -f -e inject=fdatasync:error=EIO");
    RecoveryBook book;
    book.text = u"Gerettet"_qs;
    book.paragraphs = {RecoveryParagraph{taLeftJustify, book.text.size(), 1}};
    book.runs = {RecoveryRun{book.text.size(), 0}};
    book.formats = {RecoveryFormat{}};
    book.generation = 1;
    book.modified = true;
    const QString dead = m_dir->filePath(u"zustand/tot"_qs);
    QVERIFY(QDir().mkpath(dead));
    const QByteArray bytes = EncodeRecoveryBook(book);
    QVERIFY(WriteAll(dead + u"/kopie-1"_qs, bytes));
    const auto window = OpenWindow();
    window->Session->startRecovery(m_dir->filePath(u"zustand"_qs));
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Gerettet"_qs);
    QVERIFY(QTest::qWaitFor([&] { return window->Session->copyFailing(); }, 20000));
    QCOMPARE(window->Session->Note->text(),
             u"Die Sicherungskopie konnte nicht geschrieben werden (die Platte meldet einen Schreibfehler); die letzte gute "
             "Kopie bleibt. Neuer Versuch in Kürze."_qs);
    QCOMPARE(ReadAll(dead + u"/kopie-1"_qs), bytes);
    window->Session->recovery()->stop();
}

void TestSyncFault::failedFolderSync()
{
    if (!SyncFails(m_dir->path(), true))
        QFAIL("fsync is not failing: run this under strace -f -e inject=fsync:error=EIO");
    const QString path = m_dir->filePath(u"buch.txt"_qs);
    QVERIFY(WriteAll(path, "Die alte Fassung\r\n"));
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    QVERIFY(window->Session->openFile(path));
    Type(window->RichEdit1, u"Neue Worte "_qs);
    QVERIFY(!window->Session->saveFile(path));
    const QString text = window->Session->Message->text();
    // The file has the new words, but whether its name lasts the disk did not say.
    QVERIFY2(text.contains(u"sein Ordner ließ sich nicht auf die Platte schreiben"_qs)
                 && text.contains(u"Nach einem Stromausfall kann die frühere Fassung der Datei zurückkehren"_qs)
                 && !text.contains(u"Die Datei ist unverändert"_qs),
             qPrintable(text));
    QVERIFY(window->isWindowModified());
    QVERIFY2(ReadAll(path).contains("Neue Worte Die alte Fassung"), ReadAll(path).constData());
    // The file holds what this editor wrote: the next save asks nothing about another program.
    QVERIFY(!window->Session->saveFile(path));
    QVERIFY2(answers.asked.isEmpty(), qPrintable(answers.asked.join(u'\n')));
}

BUCH_TEST_MAIN(TestSyncFault)

#include "tst_syncfault.moc"
