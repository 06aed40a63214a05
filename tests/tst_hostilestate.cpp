// The editor's own state on a hostile machine: recovery copies only their author may read,
// links and folders of other users never followed or used, and a start that survives a broken
// state folder or config file and says so. POSIX rights, owners, links and mounts: Unix only.

#include "bookmarkup.h"
#include "bookrecovery.h"
#include "recentfiles.h"
#include "recoverystore.h"
#include "testfiles.h"
#include "windowfixture.h"
#include "windowsession.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Another user's number; the tests that need it run as root.
constexpr uid_t Stranger = 4321;

mode_t Mode(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

bool IsLink(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

RecoveryBook OneParagraphBook(const QString &text, quint64 generation = 1)
{
    RecoveryBook book;
    book.text = text;
    book.paragraphs = {RecoveryParagraph{taLeftJustify, book.text.size(), 1}};
    book.runs = {RecoveryRun{book.text.size(), 0}};
    book.formats = {RecoveryFormat{}};
    book.generation = generation;
    return book;
}

// A dead editor's slot with one copy.
bool PlantSlot(const QString &slot, const QByteArray &copy, mode_t folderMode = 0700, mode_t copyMode = 0600)
{
    return QDir().mkpath(slot) && WriteAll(slot + u"/kopie-0"_qs, copy)
           && ::chmod(QFile::encodeName(slot + u"/kopie-0"_qs).constData(), copyMode) == 0
           && ::chmod(QFile::encodeName(slot).constData(), folderMode) == 0;
}

// Puts something that is no lock file or copy at `path`.
bool PlantHostile(const QString &path, const QString &kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == u"pipe"_qs)
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == u"link to /dev/zero"_qs)
        return ::symlink("/dev/zero", name.constData()) == 0;
    if (kind == u"folder"_qs)
        return QDir().mkpath(path) && WriteAll(path + u"/darin"_qs, "x");
    if (kind == u"huge file"_qs) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);  // sparse
    }
    return false;
}

QStringList Slots(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    names.removeAll(RecoveryStore::SetAsideFolder.toString());
    return names;
}

struct Umask {
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
    mode_t saved;
};

// A small file system of its own; only root may mount one.
struct Mount {
    explicit Mount(const QString &at, const char *options)
        : path(QFile::encodeName(at))
    {
        mounted = QDir().mkpath(at) && ::mount("tmpfs", path.constData(), "tmpfs", 0, options) == 0;
    }
    ~Mount()
    {
        if (mounted)
            ::umount2(path.constData(), MNT_DETACH);
    }
    bool readOnly()
    {
        return ::mount("tmpfs", path.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    QByteArray path;
    bool mounted = false;
};

QString SettingsPath()
{
    return RecentFilesConfigPath();
}

} // namespace

class TestHostileState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void copiesArePrivate_data();
    void copiesArePrivate();
    void widerFolderIsTightened();
    void foreignFolderIsRefused_data();
    void foreignFolderIsRefused();
    void linkInPlaceOfCopyIsNotFollowed();
    void linkInPlaceOfSlotIsNotEntered();
    void savedBookKeepsRights_data();
    void savedBookKeepsRights();
    void brokenStateFolder_data();
    void brokenStateFolder();
    void closingWhileCopiesFail();
    void crowdedStateFolder();
    void brokenConfigFile_data();
    void brokenConfigFile();
    void otherKeysAreNeverRead();
    void hostileListLock_data();
    void hostileListLock();
    void hostileSlotEntries_data();
    void hostileSlotEntries();
    void unreadableCopyThatCannotBeSetAsideStays();
    void leftoversOfCutWritesGo();
    void ownLastSaveIsRecognised();

private:
    QTemporaryDir m_dir;
    QString m_recovery;
};

void TestHostileState::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void TestHostileState::init()
{
    static int run = 0;
    m_recovery = m_dir.filePath(QStringLiteral("zustand-%1/tessaryn-bucheditor").arg(++run));
    QVERIFY(QDir().mkpath(QFileInfo(m_recovery).absolutePath()));
    QFile::remove(SettingsPath());
}

void TestHostileState::cleanup()
{
    // What a row left in place of the list's lock, and what was set aside of it.
    const QFileInfo lock(RecentListLockPath());
    for (const QString &name : QDir(lock.absolutePath()).entryList({lock.fileName() + u'*'}, QDir::AllEntries | QDir::System | QDir::Hidden)) {
        const QString path = lock.absolutePath() + u'/' + name;
        if (::unlink(QFile::encodeName(path).constData()) != 0)
            QDir(path).removeRecursively();
    }
    // A pipe or folder a row left in place of the config file.
    ::unlink(QFile::encodeName(SettingsPath()).constData());
    QDir(SettingsPath()).removeRecursively();
}

void TestHostileState::copiesArePrivate_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 000") << 0;
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 077") << 077;
    // Takes the owner's own rights away: the folders would be unusable without a fix.
    QTest::newRow("umask 277") << 0277;
}

// The folder, the slot, the set-aside folder and every copy are the owner's alone.
void TestHostileState::copiesArePrivate()
{
    QFETCH(int, mask);
    const Umask umask{mode_t(mask & 0777)};
    // A dead editor's unreadable copy makes the start set one aside.
    QVERIFY(PlantSlot(m_recovery + u"/alt"_qs, "kaputt", 0700, 0600));
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QVERIFY2(window->Session->recovery()->isRunning(), qPrintable(window->Session->Note->text()));
    QTRY_COMPARE(written.size(), 1);
    Type(window->RichEdit1, u"Geheim"_qs);
    window->Session->copyNow();
    QTRY_COMPARE(written.size(), 2);
    QVERIFY(written.last().at(0).toBool());

    const QString slot = window->Session->recovery()->slotPath();
    QCOMPARE(Mode(m_recovery), mode_t(0700));
    QCOMPARE(Mode(slot), mode_t(0700));
    QCOMPARE(Mode(m_recovery + u"/beiseite"_qs), mode_t(0700));
    for (const QString &name : {u"kopie-0"_qs, u"kopie-1"_qs})
        QCOMPARE(Mode(slot + u'/' + name), mode_t(0600));
}

// A folder and a dead editor's slot left with wider rights are tightened, and its copy, once
// replaced, is private as well.
void TestHostileState::widerFolderIsTightened()
{
    QVERIFY(QDir().mkpath(m_recovery));
    QVERIFY(::chmod(QFile::encodeName(m_recovery).constData(), 0755) == 0);
    const QString dead = m_recovery + u"/tot"_qs;
    QVERIFY(PlantSlot(dead, EncodeRecoveryBook(OneParagraphBook(u"Offen"_qs)), 0777, 0644));
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Offen"_qs);
    QCOMPARE(Mode(m_recovery), mode_t(0700));
    QTRY_COMPARE(written.size(), 1);
    const QString slot = window->Session->recovery()->slotPath();
    QCOMPARE(Mode(slot + u"/kopie-0"_qs), mode_t(0600));
    // The adopted copy, now written again in this editor's slot, is gone from the open one.
    QTRY_VERIFY(!QFileInfo::exists(dead + u"/kopie-0"_qs));
}

void TestHostileState::foreignFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder of another user") << u"folder"_qs << u"gehört einem anderen Benutzer"_qs;
    QTest::newRow("link of another user") << u"link"_qs << u"Verweis"_qs;
}

// Another user's folder, or a link another user planted in place of the folder, is never
// used: the editor runs without copies and says so; the other folder is left as it was.
void TestHostileState::foreignFolderIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    if (::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    const QString other = m_dir.filePath(QStringLiteral("fremd-%1").arg(kind));
    QVERIFY(PlantSlot(other + u"/slot"_qs, EncodeRecoveryBook(OneParagraphBook(u"Fremd"_qs)), 0755, 0644));
    QVERIFY(::chmod(QFile::encodeName(other).constData(), 0755) == 0);
    if (kind == u"folder"_qs) {
        QVERIFY(QFile::rename(other, m_recovery));
        QVERIFY(::chown(QFile::encodeName(m_recovery).constData(), Stranger, Stranger) == 0);
    } else {
        QVERIFY(QFile::link(other, m_recovery));
        QVERIFY(::lchown(QFile::encodeName(m_recovery).constData(), Stranger, Stranger) == 0);
    }
    const QString folder = kind == u"folder"_qs ? m_recovery : other;

    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QVERIFY(!window->Session->recovery()->isRunning());
    QVERIFY(window->Session->Note->isVisible());
    QVERIFY2(window->Session->Note->text().contains(message), qPrintable(window->Session->Note->text()));
    QVERIFY(window->Session->Note->text().contains(u"nicht gesichert"_qs));
    QVERIFY(window->RichEdit1->document()->isEmpty());
    Type(window->RichEdit1, u"Trotzdem"_qs);
    window->Session->copyNow();
    QCOMPARE(Mode(folder), mode_t(0755));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"slot"_qs});
    QCOMPARE(QDir(folder + u"/slot"_qs).entryList(QDir::Files), QStringList{u"kopie-0"_qs});
}

// A link in place of a copy is replaced by the copy, never written through.
void TestHostileState::linkInPlaceOfCopyIsNotFollowed()
{
    const QString victim = m_dir.filePath(u"opfer.txt"_qs);
    QVERIFY(WriteAll(victim, "nicht anfassen"));
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QTRY_COMPARE(written.size(), 1);
    const QString slot = window->Session->recovery()->slotPath();
    // Both generations: the next one is new, the one after replaces the first copy.
    for (const QString &name : {u"/kopie-0"_qs, u"/kopie-1"_qs}) {
        QFile::remove(slot + name);
        QVERIFY(QFile::link(victim, slot + name));
    }
    for (const QString &text : {u"Eins"_qs, u"Zwei"_qs}) {
        Type(window->RichEdit1, text);
        window->Session->copyNow();
        QTRY_COMPARE(written.size(), text == u"Eins"_qs ? 2 : 3);
        QVERIFY(written.last().at(0).toBool());
    }
    QCOMPARE(ReadAll(victim), QByteArray("nicht anfassen"));
    QVERIFY(!IsLink(slot + u"/kopie-0"_qs));
    QVERIFY(!IsLink(slot + u"/kopie-1"_qs));
    QStringList texts{DecodeRecoveryBook(ReadAll(slot + u"/kopie-0"_qs)).book.text,
                      DecodeRecoveryBook(ReadAll(slot + u"/kopie-1"_qs)).book.text};
    texts.sort();
    QCOMPARE(texts, (QStringList{u"Eins"_qs, u"EinsZwei"_qs}));
}

// A link in place of a dead editor's slot is neither adopted nor emptied.
void TestHostileState::linkInPlaceOfSlotIsNotEntered()
{
    const QString other = m_dir.filePath(u"anderswo"_qs);
    QVERIFY(PlantSlot(other, EncodeRecoveryBook(OneParagraphBook(u"Anderswo"_qs))));
    QVERIFY(WriteAll(other + u"/kopie-1"_qs, "kaputt"));
    QVERIFY(QDir().mkpath(m_recovery));
    QVERIFY(QFile::link(other, m_recovery + u"/verweis"_qs));
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QTRY_COMPARE(written.size(), 1);
    QVERIFY(window->RichEdit1->document()->isEmpty());
    QCOMPARE(QDir(other).entryList(QDir::Files), (QStringList{u"kopie-0"_qs, u"kopie-1"_qs}));
    QVERIFY(!QFileInfo::exists(m_recovery + u"/beiseite"_qs));
}

void TestHostileState::savedBookKeepsRights_data()
{
    QTest::addColumn<int>("before");  // -1: no file yet
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("after");
    QTest::newRow("group may read") << 0640 << 022 << 0640;
    QTest::newRow("everybody may write") << 0666 << 077 << 0666;
    QTest::newRow("owner only") << 0600 << 0 << 0600;
    QTest::newRow("new file, umask 022") << -1 << 022 << 0644;
    QTest::newRow("new file, umask 077") << -1 << 077 << 0600;
}

// Saving replaces the file but keeps its rights; a new file gets the usual ones.
void TestHostileState::savedBookKeepsRights()
{
    QFETCH(int, before);
    QFETCH(int, mask);
    QFETCH(int, after);
    const QString path = m_dir.filePath(QStringLiteral("rechte-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
    if (before >= 0) {
        QVERIFY(WriteAll(path, "alt"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
    }
    const Umask umask{mode_t(mask)};
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Neu"_qs);
    QVERIFY(window->Session->saveFile(path));
    QVERIFY(ReadAll(path).contains("Neu"));
    QCOMPARE(Mode(path), mode_t(after));
}

void TestHostileState::brokenStateFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("note");
    QTest::newRow("a file") << u"file"_qs << u"kein Ordner"_qs;
    QTest::newRow("a dangling link") << u"dangling"_qs << u"ins Leere"_qs;
    QTest::newRow("read-only file system") << u"read-only"_qs << u"schreibgeschützt"_qs;
    QTest::newRow("read-only file system, folders above missing") << u"read-only, above missing"_qs
                                                                  << u"schreibgeschützt"_qs;
    QTest::newRow("full file system") << u"full"_qs << u"voll"_qs;
}

// The start survives a state folder it cannot use, says so, and the editor works on.
// The folder fills up while the editor runs: closing then asks before the unsaved book goes,
// but a signal's close asks nothing.
void TestHostileState::closingWhileCopiesFail()
{
    const QString at = QFileInfo(m_recovery).absolutePath();
    const Mount mount(at, "size=64k,mode=0755");
    if (!mount.mounted)
        QSKIP("mounting a small file system needs root");
    for (const bool bySignal : {false, true}) {
        const auto window = OpenWindow();
        window->Session->startRecovery(m_recovery);
        QVERIFY(window->Session->recovery()->isRunning());
        QStringList asked;
        window->Session->Ask = [&](const QString &text, const QStringList &) {
            asked.append(text);
            return 1;
        };
        Type(window->RichEdit1, u"Anfang"_qs);
        window->Session->copyAndWait();
        QFile filler(at + u"/voll"_qs);
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        window->RichEdit1->insertPlainText(QString(u"Wort "_qs).repeated(20).append(u'\n').repeated(2000));
        if (bySignal) {
            window->Session->closeWithoutAsking();
            QVERIFY(asked.isEmpty());
        } else {
            QVERIFY(window->close());
            QCOMPARE(asked, QStringList{u"Für das Buch „Unbenannt“ lässt sich keine Sicherungskopie schreiben. Beim "
                                        "Schließen gehen seine ungespeicherten Änderungen verloren. Sollen sie "
                                        "gespeichert werden?"_qs});
        }
        QVERIFY(!window->isVisible());
        filler.remove();
    }
}

void TestHostileState::brokenStateFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, note);
    std::unique_ptr<Mount> mount;
    if (kind == u"file"_qs) {
        QVERIFY(WriteAll(m_recovery, "keine Kopien"));
    } else if (kind == u"dangling"_qs) {
        QVERIFY(QFile::link(m_dir.filePath(u"gibt-es-nicht"_qs), m_recovery));
    } else {
        const QString at = QFileInfo(m_recovery).absolutePath();
        mount = std::make_unique<Mount>(at, "size=64k,mode=0755");
        if (!mount->mounted)
            QSKIP("mounting a small file system needs root");
        if (kind == u"read-only, above missing"_qs) {
            // As a home on a read-only mount, with no state folder yet.
            m_recovery = at + u"/.local/state/tessaryn-bucheditor"_qs;
            QVERIFY(mount->readOnly());
        } else {
            QVERIFY(QDir().mkpath(m_recovery));
        }
        if (kind == u"read-only"_qs) {
            QVERIFY(::chmod(QFile::encodeName(m_recovery).constData(), 0700) == 0);
            QVERIFY(mount->readOnly());
        } else if (kind == u"full"_qs) {
            // Fill it up to the last block.
            QFile filler(at + u"/voll"_qs);
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }
    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QVERIFY(!window->Session->recovery()->isRunning());
    QVERIFY(window->Session->Note->isVisible());
    QVERIFY2(window->Session->Note->text().contains(note), qPrintable(window->Session->Note->text()));
    Type(window->RichEdit1, u"Weiter"_qs);
    window->Session->copyNow();
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Weiter"_qs);
    // With no copy to keep the book, closing asks to save it: cancelled, the window stays;
    // saved, it closes with the book in its file.
    QStringList asked;
    QList<int> replies{2, 0};
    window->Session->Ask = [&](const QString &text, const QStringList &) {
        asked.append(text);
        return replies.takeFirst();
    };
    const QString saved = m_dir.filePath(QStringLiteral("gerettet-%1.txt").arg(kind));
    window->Session->ChoosePath = [&](bool) { return saved; };
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(u"keine Sicherungskopie"_qs), qPrintable(asked[0]));
    QVERIFY(window->close());
    QCOMPARE(asked.size(), 2);
    QCOMPARE(ReadAll(saved), FormatBookLine(u"Weiter", u"Times New Roman", taLeftJustify, clWindowText).toUtf8() + "\r\n");
    // No empty slot is left behind by the attempts.
    if (mount)
        QCOMPARE(Slots(m_recovery), QStringList());
}

// Thousands of foreign files and folders and of dead editors' copies: the start adopts the
// newest copy, leaves every foreign entry and the other copies where they are.
void TestHostileState::crowdedStateFolder()
{
    constexpr int Foreign = 3000;
    constexpr int Copies = 1500;
    QVERIFY(QDir().mkpath(m_recovery));
    for (int i = 0; i < Foreign; ++i) {
        QVERIFY(WriteAll(QStringLiteral("%1/fremd-%2").arg(m_recovery).arg(i), "x"));
        if (i % 3 == 0) {
            QVERIFY(QDir().mkpath(QStringLiteral("%1/ordner-%2").arg(m_recovery).arg(i)));
            QVERIFY(WriteAll(QStringLiteral("%1/ordner-%2/inhalt").arg(m_recovery).arg(i), "y"));
        }
    }
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < Copies; ++i) {
        const QString slot = QStringLiteral("%1/slot-%2").arg(m_recovery).arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(PlantSlot(slot, EncodeRecoveryBook(OneParagraphBook(QStringLiteral("Buch %1").arg(i)))));
        QFile copy(slot + u"/kopie-0"_qs);
        QVERIFY(copy.open(QIODevice::ReadWrite));
        QVERIFY(copy.setFileTime(past.addSecs(i == 777 ? 3600 : i % 60), QFileDevice::FileModificationTime));
    }
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QVERIFY(window->Session->recovery()->isRunning());
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Buch 777"_qs);
    QVERIFY(window->Session->Note->text().contains(u"wiederhergestellt"_qs));
    QTRY_COMPARE(written.size(), 1);
    QTRY_VERIFY(!QFileInfo::exists(m_recovery + u"/slot-0777"_qs));
    QCOMPARE(Slots(m_recovery).size(), Foreign / 3 + Copies - 1 + 1);
    QCOMPARE(QDir(m_recovery).entryList({u"fremd-*"_qs}, QDir::Files).size(), Foreign);
    QVERIFY(QFileInfo::exists(m_recovery + u"/slot-0778/kopie-0"_qs));
    QVERIFY(QFileInfo::exists(m_recovery + u"/ordner-0/inhalt"_qs));
}

void TestHostileState::brokenConfigFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("replaced");  // the next save writes a fresh list

    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919 + 13) % 256));
    QTest::newRow("cut in a quoted name") << u"file"_qs << QByteArray("[General]\nZuletztGeoeffnet=\"/home/a/buch.txt\", \"/ho")
                                          << true;
    QTest::newRow("cut in an escape") << u"file"_qs << QByteArray("[General]\nZuletztGeoeffnet=/home/a/K\\x") << true;
    QTest::newRow("binary") << u"file"_qs << binary << true;
    QTest::newRow("stored object") << u"file"_qs
                                   << QByteArray("[General]\nZuletztGeoeffnet=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff)")
                                   << true;
    // Read as a stored object, its count asks for 47 GB.
    QTest::newRow("stored list") << u"file"_qs
                                 << QByteArray("[General]\nZuletztGeoeffnet=@Variant(\\0\\0\\0\\vvvvvvx7f\\0\\0\\0\\x1e)\n")
                                 << true;
    QTest::newRow("stored object, escaped") << u"file"_qs
                                            << QByteArray("[General]\nZuletztGeoeffnet=\\x40Variant(\\0\\0\\0\\v\\xff\\xff)\n")
                                            << true;
    QTest::newRow("stored object, quoted") << u"file"_qs
                                           << QByteArray("[General]\nZuletztGeoeffnet=\"@\"DateTime(\\0\\0)\n") << true;
    QTest::newRow("stored object in a list") << u"file"_qs
                                             << QByteArray("[General]\nZuletztGeoeffnet=/a.txt, @Variant(\\0\\0)\n") << true;
    QTest::newRow("relative names") << u"file"_qs << QByteArray("[General]\nZuletztGeoeffnet=buch.txt, ../x.txt") << true;
    QTest::newRow("too many names") << u"file"_qs
                                    << QByteArray("[General]\nZuletztGeoeffnet=/1,/2,/3,/4,/5,/6,/7,/8,/9,/10,/11,/12")
                                    << true;
    QTest::newRow("huge") << u"huge"_qs << QByteArray() << true;
    QTest::newRow("a folder") << u"folder"_qs << QByteArray() << false;
    QTest::newRow("a pipe") << u"pipe"_qs << QByteArray() << false;
    QTest::newRow("unreadable") << u"unreadable"_qs << QByteArray("[General]\nZuletztGeoeffnet=/a.txt") << true;
}

// A broken config file drops the recent list with a note: no crash, no hang, and a pipe in
// its place is never opened.
void TestHostileState::brokenConfigFile()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, replaced);
    const QString config = SettingsPath();
    QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
    if (kind == u"file"_qs || kind == u"unreadable"_qs) {
        QVERIFY(WriteAll(config, bytes));
        if (kind == u"unreadable"_qs) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(::chmod(QFile::encodeName(config).constData(), 0) == 0);
        }
    } else if (kind == u"huge"_qs) {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[General]\nZuletztGeoeffnet=/a.txt\n") > 0);
        QVERIFY(file.resize(qint64(2) << 30));  // sparse
    } else if (kind == u"folder"_qs) {
        QVERIFY(QDir().mkpath(config));
    } else {
        QVERIFY(::mkfifo(QFile::encodeName(config).constData(), 0600) == 0);
    }

    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QVERIFY(window->Session->recentFiles().isEmpty());
    QVERIFY(window->Session->Note->isVisible());
    QVERIFY2(window->Session->Note->text().contains(u"Zuletzt geöffnet"_qs) && window->Session->Note->text().contains(u"verworfen"_qs),
             qPrintable(window->Session->Note->text()));
    emit window->Zuletztgeffnet1->aboutToShow();
    QCOMPARE(window->Zuletztgeffnet1->actions().size(), 1);
    // The damaged list is gone at once, so the next start says nothing; a pipe or folder stays.
    QString problem;
    ReadRecentFiles(&problem);
    QCOMPARE(problem.isEmpty(), replaced);

    const QString book = m_dir.filePath(u"liste.txt"_qs);
    Type(window->RichEdit1, u"Liste"_qs);
    QVERIFY(window->Session->saveFile(book));
    QCOMPARE(window->Session->recentFiles(), replaced ? QStringList{QFileInfo(book).absoluteFilePath()} : QStringList{});
    if (!replaced)
        QVERIFY(!QFileInfo(config).isFile());
}

void TestHostileState::hostileListLock_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("asideKind");
    QTest::newRow("a pipe") << u"pipe"_qs << u"pipe"_qs;
    QTest::newRow("a link to /dev/zero") << u"link to /dev/zero"_qs << u"verweis"_qs;
    QTest::newRow("a huge file") << u"huge file"_qs << u"zu-gross"_qs;
    QTest::newRow("a folder") << u"folder"_qs << u"ordner"_qs;
}

// The recent list's lock as something that is no lock file: set aside with a note at the
// start, never waited on (a pipe) or read (a link to /dev/zero, a huge file), and the list works.
void TestHostileState::hostileListLock()
{
    QFETCH(QString, kind);
    QFETCH(QString, asideKind);
    const QString lock = RecentListLockPath();
    QVERIFY(QDir().mkpath(QFileInfo(lock).absolutePath()));
    QVERIFY(PlantHostile(lock, kind));
    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    const QString note = window->Session->Note->text();
    QVERIFY2(note.contains(u"Sperrdatei"_qs) && note.contains(u"beiseitegelegt"_qs), qPrintable(note));
    const QFileInfo info(lock);
    const QStringList aside = QDir(info.absolutePath()).entryList({info.fileName() + u".beiseite-"_qs + asideKind + u"-*"_qs},
                                                                  QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
    const QString book = m_dir.filePath(u"sperre.txt"_qs);
    Type(window->RichEdit1, u"Liste"_qs);
    QVERIFY(window->Session->saveFile(book));
    QCOMPARE(window->Session->recentFiles(), QStringList{QFileInfo(book).absoluteFilePath()});
    // A second one planted while the editor runs is set aside too, without a wait.
    QFile::remove(lock);
    QVERIFY(PlantHostile(lock, kind == u"folder"_qs ? u"pipe"_qs : kind));
    RemoveRecentFile(QFileInfo(book).absoluteFilePath());
    QVERIFY(window->Session->recentFiles().isEmpty());
}

void TestHostileState::hostileSlotEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("note");
    for (const QString &kind : {u"pipe"_qs, u"link to /dev/zero"_qs, u"huge file"_qs, u"folder"_qs})
        QTest::newRow(qPrintable(u"sperre: "_qs + kind)) << u"sperre"_qs << kind << u"Sperrdatei"_qs;
    for (const QString &kind : {u"pipe"_qs, u"link to /dev/zero"_qs, u"folder"_qs})
        QTest::newRow(qPrintable(u"newest copy: "_qs + kind)) << u"kopie-1"_qs << kind << u"älterer Stand"_qs;
}

// A dead editor's slot with its copy and, in place of its lock or of its newest copy,
// something else: the start never hangs or floods, the copy comes back, and what was there is
// set aside, with the note an older generation gets where the newest copy was unreadable.
void TestHostileState::hostileSlotEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QFETCH(QString, note);
    const QString slot = m_recovery + u"/tot"_qs;
    QVERIFY(PlantSlot(slot, EncodeRecoveryBook(OneParagraphBook(u"Gerettet"_qs))));
    QVERIFY(PlantHostile(slot + u'/' + entry, kind));
    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Gerettet"_qs);
    const QString shown = window->Session->Note->text();
    QVERIFY2(shown.contains(u"wiederhergestellt"_qs) && shown.contains(note) && shown.contains(u"beiseitegelegt"_qs),
             qPrintable(shown));
    const QStringList aside = QDir(m_recovery + u"/beiseite"_qs).entryList({u"tot-"_qs + entry + u"-*"_qs},
                                                                        QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
}

// The newest copy is cut and the set-aside folder cannot be made (a file in its place): the
// cut copy stays in its slot, also once the older generation is restored and replaced.
void TestHostileState::unreadableCopyThatCannotBeSetAsideStays()
{
    const QString slot = m_recovery + u"/tot"_qs;
    QVERIFY(PlantSlot(slot, EncodeRecoveryBook(OneParagraphBook(u"Älter"_qs))));
    const QByteArray cut = EncodeRecoveryBook(OneParagraphBook(u"Neuer und länger"_qs, 2)).chopped(5);
    QVERIFY(WriteAll(slot + u"/kopie-1"_qs, cut));
    QVERIFY(WriteAll(m_recovery + u"/beiseite"_qs, "keine Ablage"));
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Älter"_qs);
    const QString shown = window->Session->Note->text();
    QVERIFY2(shown.contains(u"älterer Stand"_qs) && shown.contains(u"bleibt, wo sie ist"_qs), qPrintable(shown));
    // The first copy of this editor is on disk: the adopted slot goes, the cut copy stays.
    QTRY_VERIFY(!written.isEmpty());
    QVERIFY(written.last().at(0).toBool());
    QCoreApplication::processEvents();
    QVERIFY(!QFileInfo::exists(slot + u"/kopie-0"_qs));
    QCOMPARE(ReadAll(slot + u"/kopie-1"_qs), cut);
}

// What writes cut short left: the editor's own temporary names go at the next start (in a
// waiting slot) and when a book is opened; anybody's look-alikes and a write in progress stay.
void TestHostileState::leftoversOfCutWritesGo()
{
    const QString waiting = m_recovery + u"/wartet"_qs;
    QVERIFY(PlantSlot(waiting, EncodeRecoveryBook(OneParagraphBook(u"Wartet"_qs, 1))));
    const QString newer = m_recovery + u"/neuer"_qs;
    QVERIFY(PlantSlot(newer, EncodeRecoveryBook(OneParagraphBook(u"Neuer"_qs, 1))));
    const QByteArray book = EncodeRecoveryBook(OneParagraphBook(u"Halb"_qs, 2));
    for (const QString &name : {u"kopie-1.Ab12Cd"_qs, u"kopie-1.Xy34Zw.tessaryn"_qs, u"notiz.txt"_qs})
        QVERIFY(WriteAll(waiting + u'/' + name, book));
    // The waiting book is older: the newer one is adopted.
    struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(waiting + u"/kopie-0"_qs).constData(), past, 0) == 0);

    const QString folder = m_dir.filePath(u"buecher"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + u"/buch.txt"_qs;
    QVERIFY(WriteAll(file, "Ein Buch\r\n"));
    for (const QString &name : {u"buch.txt.Ab12Cd.tessaryn"_qs, u"buch.txt.Ab12Cd"_qs, u"buch.txt.backup"_qs,
                                u"buch.txt.Held12.tessaryn"_qs, u"anderes.txt.Ab12Cd.tessaryn"_qs})
        QVERIFY(WriteAll(folder + u'/' + name, "Ein halbes Buch"));
    // A write in progress holds its file.
    const int held = ::open(QFile::encodeName(folder + u"/buch.txt.Held12.tessaryn"_qs).constData(), O_RDONLY);
    QVERIFY(held >= 0);
    QVERIFY(::flock(held, LOCK_EX) == 0);

    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Neuer"_qs);
    QCOMPARE(QDir(waiting).entryList(QDir::Files), (QStringList{u"kopie-0"_qs, u"notiz.txt"_qs}));
    QVERIFY(window->Session->openFile(file));
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left,
             (QStringList{u"anderes.txt.Ab12Cd.tessaryn"_qs, u"buch.txt"_qs, u"buch.txt.Ab12Cd"_qs,
                          u"buch.txt.Held12.tessaryn"_qs, u"buch.txt.backup"_qs}));
    ::close(held);
}

// A crash right after a save, before the copy that follows it is on disk: the copy restored
// has the unsaved mark and the file's older size and time, but the file holds exactly that
// book. It comes back saved, and the next save asks nothing about another program.
void TestHostileState::ownLastSaveIsRecognised()
{
    const QString file = m_dir.filePath(u"eigen.txt"_qs);
    QVERIFY(WriteAll(file, "Alt\r\n"));
    const QDateTime oldTime = QFileInfo(file).lastModified();
    RecoveryBook copy;
    {
        const auto writer = OpenWindow();
        Type(writer->RichEdit1, u"Zuletzt gespeichert"_qs);
        copy = ReadRecoveryBook(*writer->RichEdit1->document());
        struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
        QVERIFY(writer->Session->saveFile(file));
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), later, 0) == 0);
    }
    copy.filePath = QFileInfo(file).absoluteFilePath();
    copy.modified = true;
    copy.fileSize = 5;
    copy.fileModified = oldTime;
    copy.generation = 1;
    QVERIFY(PlantSlot(m_recovery + u"/tot"_qs, EncodeRecoveryBook(copy)));
    const auto window = OpenWindow();
    QStringList asked;
    window->Session->Ask = [&](const QString &text, const QStringList &) {
        asked.append(text);
        return 0;
    };
    QList<QString> messages;
    connect(window->Session, &BookSession::messageShown, window.get(),
            [&](const QString &, const QString &text, bool) { messages.append(text); });
    window->Session->startRecovery(m_recovery);
    QCoreApplication::processEvents();
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Zuletzt gespeichert"_qs);
    QVERIFY(!window->RichEdit1->document()->isModified());
    QVERIFY(!window->isWindowModified());
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'\n')));
    Type(window->RichEdit1, u"!"_qs);
    QVERIFY(window->Session->saveFile(file));
    QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u'\n')));
}

// Keys the editor does not know are not read at all, so an object stored under one cannot
// harm the start; the next change writes the list without them.
void TestHostileState::otherKeysAreNeverRead()
{
    const QString config = SettingsPath();
    QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
    QVERIFY(WriteAll(config, "[General]\nZuletztGeoeffnet=/a.txt\nAnders=@Variant(\\0\\0\\0\\vvvvvvx7f)\n"
                             "[Fremd]\nZuletztGeoeffnet=@Variant(\\0\\0\\0\\vvvvvvx7f)\n"));
    QString problem;
    QCOMPARE(ReadRecentFiles(&problem), QStringList{u"/a.txt"_qs});
    QVERIFY(problem.isEmpty());
    AddRecentFile(u"/b.txt"_qs);
    QCOMPARE(ReadRecentFiles(&problem), (QStringList{u"/b.txt"_qs, u"/a.txt"_qs}));
    QVERIFY(!ReadAll(config).contains("Variant"));
}

BUCH_TEST_MAIN(TestHostileState)
#include "tst_hostilestate.moc"
