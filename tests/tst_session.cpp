// The document session through the real window: book files opened and saved, the title and
// its modified mark, the questions before a book is replaced, and the recovery copies that
// keep the book across closing, crashes and full disks.

#include "bookdocument.h"
#include "bookfile.h"
#include "bookrecovery.h"
#include "recoverydialog.h"
#include "recentfiles.h"
#include "recoverystore.h"
#include "startup.h"
#include "testfiles.h"
#include "windowfixture.h"
#include "windowsession.h"
#include "longwork.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLockFile>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QCursor>
#include <QGuiApplication>
#include <QTextCursor>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// windowTitle() returns the [*] as it was set, whether or not the mark is showing, so one expected
// title fits both the saved and the unsaved state. The mark itself is checked through
// isWindowModified(). Each test puts the file's name, or "Unbenannt", in front of this constant.
const QString Title = QStringLiteral("[*] – Tessaryn Bucheditor");

// The paragraph and the run both get the length of the text, so the two lists cover the same
// characters, and there is one default format. If text.size() were left out of step in either, the
// lists would contradict the text. Generation 1 leaves room on both sides:
// damagedNewestCopyRestoresOlderBook gives its second copy 2 or 0 to make it the later or the
// earlier one.
RecoveryBook OneParagraphBook(const QString &text)
{
    RecoveryBook book;
    book.text = text;
    book.paragraphs = {RecoveryParagraph{taLeftJustify, book.text.size(), 1}};
    book.runs = {RecoveryRun{book.text.size(), 0}};
    book.formats = {RecoveryFormat{}};
    book.generation = 1;
    return book;
}

// Questions answered from a script; every question asked is kept.
struct Answers {
    // In the order asked. Most tests check the count as well as the words, because a question too
    // many is as wrong as a missing one; an empty list is the proof that nothing was asked.
    QStringList asked;
    // Button positions, counted from 0 and used up from the front, one for each question. For the
    // question about unsaved changes 0 saves, 1 discards and 2 cancels; for a question with two
    // buttons 0 goes ahead and 1 declines.
    QList<int> replies;
    QString path;
};

// Both hooks keep a reference to `answers`, so the object has to exist for as long as the session
// may ask something. In return a test can change the replies and the path between two steps
// without calling Script again.
void Script(TForm1 &window, Answers &answers)
{
    window.Session->Ask = [&answers](const QString &text, const QStringList &buttons) {
        answers.asked.append(text);
        // With no reply left the last button is pressed, which is the one that gives up: of three
        // buttons that is position 2. A question no test expected therefore changes nothing in the
        // book, and it still shows up in `asked`.
        return answers.replies.isEmpty() ? int(buttons.size() - 1) : answers.replies.takeFirst();
    };
    // The flag that tells saving from opening is ignored: both dialogs answer with the same path.
    // That is what lets a test save with one shortcut and open the same file with another; a test
    // that needs two different paths sets a hook of its own.
    window.Session->ChoosePath = [&answers](bool) { return answers.path; };
}

// A book in three formats: a centred red title in the second font, an empty paragraph,
// a right-aligned paragraph with an image placeholder.
void TypeFormattedBook(TForm1 &window)
{
    Type(window.RichEdit1, u"Das Buch der Schatten"_qs);
    window.ToolButton3Click();
    window.ToolButton11Click();
    window.Rot1Click();
    // The caret goes to the end without a selection before more is typed, so the new text follows
    // the title whatever the commands above left selected, and replaces none of it.
    QTextCursor cursor = window.RichEdit1->textCursor();
    cursor.movePosition(QTextCursor::End);
    window.RichEdit1->setTextCursor(cursor);
    // The two line breaks in front make the empty paragraph, and the one at the end starts the
    // last paragraph, where the commands below act. The angle brackets, the ampersand and the
    // quotes are there because they look like markup and must come back from the file as plain
    // text.
    Type(window.RichEdit1, u"\n\nEs war einmal ein König. <b> & \"Ende\"\n"_qs);
    window.ToolButton5Click();
    window.ToolButton4Click();
    window.ToolButton19Click();
    window.Hellgrau1Click();
}

// Comparing markup compares text, alignment, colour and font in one step, where plain text would
// miss a lost format. It cannot show a format that changes inside a paragraph, so
// hotExitRestoresBook checks that separately.
QString Export(TForm1 &window)
{
    return BookMarkup(*window.RichEdit1->document());
}

// A full disk, simulated by a limit on the size of the files this process writes (none when
// bytes is negative). Windows has no such limit.
#ifdef Q_OS_UNIX
constexpr bool CanFillDisk = true;
// The limit belongs to the whole process, not to a thread, so it also hits the recovery copies
// written beside the window. Tests keep the object in a small block of its own: while it lives,
// any file written past the limit fails; once it is gone, reading back and retrying work as usual.
struct FileSizeLimit {
    explicit FileSizeLimit(qint64 bytes)
    {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error instead, the one for a file that is too large, and
        // failedSaveKeepsOldFile expects its German wording in the message.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // Just the soft limit is changed. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes < 0 ? RLIM_INFINITY : rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};
#else
constexpr bool CanFillDisk = false;
// The same constructor as above, without effect, so that the tests compile unchanged. Those that
// need a full disk look at CanFillDisk first and skip; the others pass -1 and ask for no limit
// anyway.
struct FileSizeLimit {
    explicit FileSizeLimit(qint64) {}
};
#endif

// Every editor keeps its copies in a folder of its own, so the number of folders tells how many
// editors, running or gone, still have a copy here. The folder for unreadable copies lies beside
// them and is taken out, or it would be counted as an editor. A recovery folder that does not
// exist yet gives an empty list.
QStringList SlotFolders(const QString &folder)
{
    QStringList slotNames = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    slotNames.removeAll(RecoveryStore::SetAsideFolder.toString());
    return slotNames;
}

// A book file of `paragraphs` formatted paragraphs: big enough that building it takes many slices.
QByteArray LongBookFile(int paragraphs)
{
    // One line is about 100 bytes long, so the 20000 paragraphs the tests ask for make a file of
    // about 2 MB. The running number tells the paragraphs apart: finding number 19999 in the
    // document shows that the end of the text has arrived too.
    QByteArray bytes;
    for (int i = 0; i < paragraphs; ++i)
        bytes += "<DIV ALIGN=\"CENTER\"><FONT COLOR=\"FF0000\" FACE=\"2\">Der alte Turm von Tessaryn " + QByteArray::number(i)
                 + "</FONT></DIV><BR>\r\n";
    return bytes;
}

// Acts once, as soon as the progress dialog shows that the book is being built. Lives on the
// test's stack, so it has no parent.
class WhileBuilding : public QObject
{
public:
    // Usable only around a call that handles events while it works, as the building of a book
    // does. `pane` tells whether the window is still there, and `label` names the stage to wait
    // for. The object has to be made before the call starts and has to live until it returns.
    WhileBuilding(QTextEdit *pane, std::function<void(QProgressDialog *)> act,
                  const QString &label = u"Das Buch wird aufgebaut …"_qs)
    {
        // Without a delay the dialog comes up at once, so the test need not depend on how long the
        // building takes on a given machine. The setting is global, hence the destructor that puts
        // 800 back for the tests that follow.
        SetProgressDelay(0);
        auto *watch = new QTimer(this);
        // A timer of 0 ms fires each time the event loop gets round to it. The test itself is
        // stuck inside openFile() or a similar call, so this runs from the events that are handled
        // between two slices of the work.
        watch->setInterval(0);
        connect(watch, &QTimer::timeout, this, [this, pane = QPointer<QTextEdit>(pane), act, watch, label] {
            // The window may be closed and destroyed while the watch still runs; the guarded
            // pointer is null from then on, and nothing is looked for any more.
            if (!pane)
                return;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QProgressDialog *>(widget);
                // The reading before and the building after it use the same kind of dialog, so the
                // text on it is what tells the stages apart. Acting on the type alone could cancel
                // the reading, and the test would no longer be about a half-built book.
                if (dialog && dialog->isVisible() && dialog->labelText() == label) {
                    // Stopped before acting: a click or a close can handle events itself, and a
                    // timer still running would then come back in here and act a second time.
                    watch->stop();
                    Acted = true;
                    act(dialog);
                    return;
                }
            }
        });
        watch->start();
    }
    ~WhileBuilding() override { SetProgressDelay(800); }
    // Tests check this as well as the result. If the dialog never appeared, nothing was cancelled,
    // and a book that looks untouched would prove nothing.
    bool Acted = false;
};

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase() once, then init()
// before every test and before every row of its data. A slot ending in _data fills the table for
// the slot of the same name. The tests share one temporary folder, but each run starts with a
// recovery folder and a recent list of its own, so no test may count on copies an earlier one
// left.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void titleFollowsFileAndChanges();
    void saveThenOpenGivesSameExport();
    void shortcutsFromEditPane();
    void openDecodes_data();
    void openDecodes();
    void messagesReadAsWritten_data();
    void messagesReadAsWritten();
    void openRefuses_data();
    void openRefuses();
    void askBeforeReplacing_data();
    void askBeforeReplacing();
    void saveSaysWhatTheFileCannotHold_data();
    void saveSaysWhatTheFileCannotHold();
    void saveAsksWhenAnotherProgramChangedTheFile();
    void recentListInTheEditorsFolder();
    void fileDialogsStartInDocuments_data();
    void fileDialogsStartInDocuments();
    void saveAsAsksBeforeReplacing_data();
    void saveAsAsksBeforeReplacing();
    void saveAsNamesTheFile_data();
    void saveAsNamesTheFile();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void failedSaveSaysWhereTheBookIs_data();
    void failedSaveSaysWhereTheBookIs();
    void recentFiles();
    void recentListKeepsItsFileFormat_data();
    void recentListKeepsItsFileFormat();
    void droppedFileOpens();
    void keysGivenWhileBuildingAreDropped();
    void buildingGivesWay_data();
    void buildingGivesWay();
    void restoreCancelledWhileBuildingLeavesCopyWaiting();
    void importCancelledWhileLaidOutIsUndone();
    void readingDialogCarriesOverToBuilding_data();
    void readingDialogCarriesOverToBuilding();
    void hotExitRestoresBook();
    void blankBookIsNotRestored();
    void liveEditorKeepsItsCopy();
    void unsavedBookComesBackFirst();
    void namedFileAtStart();
    void onlyFirstFileOpens_data();
    void onlyFirstFileOpens();
    void startBusyOnlyForABook_data();
    void startBusyOnlyForABook();
    void commandLineAnswers_data();
    void commandLineAnswers();
    void doubleDashEndsOptions();
    void openingFileTakesItsWaitingCopy_data();
    void openingFileTakesItsWaitingCopy();
    void waitingCopiesOpenFromTheList();
    void adoptedCopyGoesOnlyAfterItsBookIsOnDisk();
    void restoredBookMeetsChangedFile_data();
    void restoredBookMeetsChangedFile();
    void lockOfEarlierProcessWithSameNumberIsStale();
    void unreadableCopiesSetAside_data();
    void unreadableCopiesSetAside();
    void damagedNewestCopyRestoresOlderBook_data();
    void damagedNewestCopyRestoresOlderBook();
    void failedCopyKeepsLastGoodOne();
    void copyAndWaitWritesBeforeReturning();
    void copiesFollowTyping();

private:
    // Files stay here until the whole program ends. Tests with several rows therefore put the
    // row's tag into the file name where an earlier row's file would spoil the result.
    QTemporaryDir m_dir;
    // Set afresh by init(), and not created there: startRecovery() is given the path, or a test
    // makes the folder first because it wants to put copies of its own into it.
    QString m_recovery;
};

void TestSession::initTestCase()
{
    // Sends the toolkit's standard folders to test locations, so that the recent list and other
    // settings written here do not touch those of the person running the tests. It has to come
    // before any test asks for such a path.
    QStandardPaths::setTestModeEnabled(true);
    // The file dialog's questions are watched in the dialog of Qt's own widgets.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(m_dir.isValid());
}

void TestSession::init()
{
    // Counted over all tests and rows, which gives paths ending in recovery-1, recovery-2 and so
    // on. With a shared folder, a book left by one row would be restored in the next, and the
    // counts of slots would be off.
    static int run = 0;
    m_recovery = m_dir.filePath(QStringLiteral("recovery-%1").arg(++run));
    // The recent list lies outside the recovery folder and would otherwise carry files from test
    // to test, while recentFiles() compares the whole list.
    QFile::remove(RecentFilesConfigPath());
}

void TestSession::titleFollowsFileAndChanges()
{
    const auto window = OpenWindow();
    QCOMPARE(window->windowTitle(), u"Unbenannt"_qs + Title);
    QVERIFY(!window->isWindowModified());
    Type(window->RichEdit1, u"A"_qs);
    QVERIFY(window->isWindowModified());

    const QString path = m_dir.filePath(u"titel.txt"_qs);
    QVERIFY(window->Session->saveFile(path));
    QCOMPARE(window->windowTitle(), u"titel.txt"_qs + Title);
    QVERIFY(!window->isWindowModified());
    Type(window->RichEdit1, u"B"_qs);
    QVERIFY(window->isWindowModified());
    // The state saved was "A", so undoing the "B" leads back to exactly what is in the file, and
    // the mark goes away. A flag that was merely switched on by typing would stay on here.
    window->RichEdit1->undo();
    QVERIFY(!window->isWindowModified());

    Answers answers;
    Script(*window, answers);
    // Because the undo brought the book back to its saved state, it is replaced without a
    // question; the empty list of questions below confirms it.
    QVERIFY(window->Session->newBook());
    QCOMPARE(window->windowTitle(), u"Unbenannt"_qs + Title);
    QVERIFY(answers.asked.isEmpty());
}

void TestSession::saveThenOpenGivesSameExport()
{
    const auto window = OpenWindow();
    TypeFormattedBook(*window);
    const QString markup = Export(*window);
    // Makes sure that the commands had an effect. If they did nothing, the comparisons below would
    // still hold, for a book without formats.
    QVERIFY(markup.contains(u"FACE=\"5\""_qs));
    const QString path = m_dir.filePath(u"rund.txt"_qs);
    QVERIFY(window->Session->saveFile(path));
    // Byte for byte the UTF-8 of the markup: no byte order mark in front, and no change to the
    // line ends.
    QCOMPARE(ReadAll(path), markup.toUtf8());
    QCOMPARE(window->Session->filePath(), QFileInfo(path).absoluteFilePath());

    const auto second = OpenWindow();
    Type(second->RichEdit1, u"verworfen"_qs);
    // The typed text is there to be replaced, but it must not count as unsaved. This window has no
    // script, so a question would open a real box and wait for a person.
    second->RichEdit1->document()->setModified(false);
    QVERIFY(second->Session->openFile(path));
    QCOMPARE(Export(*second), markup);
    QVERIFY(!second->RichEdit1->document()->isModified());
    // Undo after opening must not lead back into the book that was there before, or pull the new
    // one apart piece by piece.
    QVERIFY(!second->RichEdit1->document()->isUndoAvailable());
    QVERIFY(!second->Session->Message);
    QCOMPARE(second->windowTitle(), u"rund.txt"_qs + Title);
    // The last line's end starts no paragraph: writing on at the end stays in the last one.
    QCOMPARE(second->RichEdit1->document()->blockCount(), window->RichEdit1->document()->blockCount());
    second->RichEdit1->moveCursor(QTextCursor::End);
    Type(second->RichEdit1, u"X"_qs);
    const QString further = Export(*second);
    // The "X" joins the last paragraph, so the number of line ends stays the same. Were the final
    // line break read as the start of another paragraph, every round of opening and writing would
    // add a line to the file.
    QCOMPARE(further.count(u"\r\n"_qs), markup.count(u"\r\n"_qs));
    QVERIFY2(further.endsWith(u"X</FONT></DIV><BR>\r\n"_qs), qPrintable(further.right(60)));
}

void TestSession::shortcutsFromEditPane()
{
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    answers.path = m_dir.filePath(u"taste.txt"_qs);
    Type(window->RichEdit1, u"Per Taste"_qs);
    // The key goes to the text pane, which has the focus while the author writes, and not to the
    // window. It has to reach the command from there and must leave no character in the text, as
    // the check of the plain text shows.
    QTest::keyClick(window->RichEdit1, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ReadAll(answers.path), QByteArray("<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Per Taste</FONT></DIV><BR>\r\n"));
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Per Taste"_qs);
    QTest::keyClick(window->RichEdit1, Qt::Key_N, Qt::ControlModifier);
    QVERIFY(window->RichEdit1->document()->isEmpty());
    // The scripted path is the one just saved, so opening brings back the text that Ctrl+N
    // removed. Neither step asks anything, since the book was saved before.
    QTest::keyClick(window->RichEdit1, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Per Taste"_qs);
    QVERIFY(answers.asked.isEmpty());
}

void TestSession::openDecodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("note");

    // Holds an umlaut, the euro sign and German quotes. Each of them is encoded differently in
    // UTF-8, UTF-16 and Windows-1252, so a wrong guess about the encoding cannot give the right
    // text by chance.
    const QString koenig = u"König € „gut“"_qs;
    QTest::newRow("UTF-8") << koenig.toUtf8() << koenig << QString();
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + koenig.toUtf8() << koenig << QString();
    // These encoders write no byte order mark by themselves; each row puts the two bytes in front
    // by hand, because they are what marks the file as UTF-16 and gives the byte order.
    QStringEncoder little(QStringEncoder::Utf16LE);
    QStringEncoder big(QStringEncoder::Utf16BE);
    QTest::newRow("UTF-16 little endian") << QByteArray("\xFF\xFE") + QByteArray(little(koenig)) << koenig
                                          << u"UTF-16"_qs;
    QTest::newRow("UTF-16 big endian") << QByteArray("\xFE\xFF") + QByteArray(big(koenig)) << koenig << u"UTF-16"_qs;
    // The byte F6 followed by "n" is not valid UTF-8, so the file has to be read as Windows-1252:
    // F6 is "ö", 80 the euro sign, 84 and 93 the opening and closing quotes.
    QTest::newRow("Windows-1252") << QByteArray("K\xF6nig \x80 \x84gut\x93") << koenig << u"Windows-1252"_qs;
}

void TestSession::openDecodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, note);
    const QString path = m_dir.filePath(QStringLiteral("kodiert-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
    QVERIFY(WriteAll(path, bytes));
    const auto window = OpenWindow();
    QVERIFY(window->Session->openFile(path));
    QCOMPARE(window->RichEdit1->document()->toPlainText(), text);
    // An empty note means that the file was already in the encoding it will be saved in, and the
    // author is told nothing. In the other rows the note has to name the encoding that was found.
    if (note.isEmpty()) {
        QVERIFY(!window->Session->Note->isVisible());
    } else {
        QVERIFY(window->Session->Note->isVisible());
        QVERIFY2(window->Session->Note->text().contains(note), qPrintable(window->Session->Note->text()));
    }
}

void TestSession::messagesReadAsWritten_data()
{
    QTest::addColumn<QString>("situation");
    // „%1“ is the file or folder concerned, %E what the system said (no full stop in it).
    QTest::addColumn<QString>("text");

    const QString unchanged = u" Das Buch bleibt unverändert."_qs;
    QTest::newRow("open: missing") << u"missing"_qs << u"Die Datei „%1“ gibt es nicht."_qs + unchanged;
    QTest::newRow("open: folder") << u"folder"_qs << u"„%1“ ist ein Ordner, keine Buchdatei."_qs + unchanged;
    // The two values are filled in together, so %1 is replaced by the text "%1" itself and
    // survives for the test, which puts the path there later. The size is given in units of 1024 *
    // 1024 bytes and follows MaxBookFileSize instead of repeating its number.
    QTest::newRow("open: too large") << u"too large"_qs
                                     << QStringLiteral("Die Datei „%1“ ist zu groß für ein Buch (mehr als %2 MB).")
                                                .arg(u"%1"_qs, QString::number(MaxBookFileSize / (1024 * 1024)))
                                            + unchanged;
    QTest::newRow("open: not text") << u"not text"_qs
                                    << u"Die Datei „%1“ ist keine Textdatei: sie enthält Nullzeichen oder Bytes, die kein "
                                       "Text sind."_qs + unchanged;
    QTest::newRow("open: permission denied") << u"permission"_qs << u"Keine Berechtigung, die Datei „%1“ zu lesen."_qs + unchanged;
    QTest::newRow("open: fails otherwise") << u"no descriptors"_qs << u"Die Datei „%1“ lässt sich nicht lesen (%E)."_qs + unchanged;
    QTest::newRow("open: recent file gone") << u"recent gone"_qs
                                            << u"Die Datei „%1“ gibt es nicht mehr; sie ist aus der Liste „Zuletzt "
                                               "geöffnet“ entfernt."_qs;
    QTest::newRow("open: held by another editor")
        << u"held"_qs
        << u"Die Datei „%1“ ist auch in einem anderen laufenden Bucheditor geöffnet. Wer zuletzt speichert, überschreibt "
           "die Änderungen des anderen."_qs;
    // The report names what it reports on; the author's own text in it stays as written.
    QTest::newRow("open: what reading changed")
        << u"findings"_qs
        << u"Das Öffnen hat nicht alles genau so übernommen, wie es im Text steht:\n\nZeile 1: unbekannter Farbcode "
           "„Der Import“, automatische Farbe verwendet."_qs;
    QTest::newRow("open: UTF-16 note") << u"utf-16"_qs
                                       << u"Die Datei war UTF-16-kodiert; gespeichert wird sie als UTF-8."_qs;
    QTest::newRow("open: Windows-1252 note")
        << u"windows-1252"_qs
        << u"Die Datei war kein UTF-8 und wurde als Windows-1252 gelesen; gespeichert wird sie als UTF-8."_qs;
    QTest::newRow("replace: unsaved changes") << u"unsaved"_qs
                                              << u"Das Buch „Unbenannt“ hat ungespeicherte Änderungen. Sollen sie "
                                                 "gespeichert werden?"_qs;
    QTest::newRow("save: what the file cannot hold")
        << u"losses"_qs
        << u"Die Buchdatei kann nicht alles aufnehmen, was das Buch enthält:\n\nAbsatz 1: Text, der wie BR, DIV oder FONT "
           "aussieht, wird beim Öffnen als Formatierung gelesen.\n\nBeim nächsten Öffnen sieht das Buch an diesen Stellen "
           "anders aus. Trotzdem speichern?"_qs;
    QTest::newRow("save: changed by another program")
        << u"changed"_qs
        << u"Die Datei „%1“ wurde seit dem Öffnen oder Speichern von einem anderen Programm geändert. Soll sie "
           "überschrieben werden?"_qs;
    QTest::newRow("save as: name without extension exists")
        << u"exists"_qs << u"Die Datei „%1“ gibt es schon. Soll sie ersetzt werden?"_qs;
    QTest::newRow("save: fails") << u"save fails"_qs
                                 << u"Das Buch konnte nicht in „%1“ gespeichert werden: %E.\n\nDas Buch bleibt ungespeichert."_qs;
    QTest::newRow("save: fails, the copy holds the book")
        << u"save fails, copy kept"_qs
        << u"Das Buch konnte nicht in „%1“ gespeichert werden: %E.\n\nDas Buch bleibt ungespeichert und in der "
           "Sicherungskopie erhalten."_qs;
    QTest::newRow("save: fails, and the copy too")
        << u"save and copy fail"_qs
        << u"Das Buch konnte nicht in „%1“ gespeichert werden: %E.\n\nDie Datei ist unverändert; das Buch bleibt "
           "ungespeichert, und auch die Sicherungskopie lässt sich gerade nicht schreiben: bitte unter einem anderen "
           "Namen oder auf einem anderen Laufwerk speichern."_qs;
    QTest::newRow("recovery: folder cannot be made")
        << u"no recovery folder"_qs
#ifdef Q_OS_UNIX
        << u"Der Ordner „%1“ für die Sicherungskopien lässt sich nicht verwenden: es ist kein Ordner. Das Buch wird nicht "
           "gesichert."_qs;
#else
        // Without the system's error code the reason is the general one.
        << u"Der Ordner „%1“ für die Sicherungskopien lässt sich nicht verwenden: er lässt sich nicht anlegen. Das Buch "
           "wird nicht gesichert."_qs;
#endif
    QTest::newRow("recovery: copies set aside")
        << u"set aside"_qs << u"1 unlesbare Sicherungskopie beiseitegelegt in „%1“."_qs;
    QTest::newRow("recovery: lock file set aside")
        << u"lock set aside"_qs
        << u"Buch aus der Sicherungskopie wiederhergestellt. 1 Sperrdatei, die keine gewöhnliche Datei war, ist "
           "beiseitegelegt in „%1“."_qs;
    QTest::newRow("recovery: unreadable copy stays")
        << u"copy stays"_qs
        << u"1 unlesbare Sicherungskopie ließ sich nicht beiseitelegen und bleibt, wo sie ist: „%1“."_qs;
    QTest::newRow("recovery: copy fails")
        << u"copy fails"_qs
        << u"Die Sicherungskopie konnte nicht geschrieben werden (%E); die letzte gute Kopie bleibt. Neuer Versuch in "
           "Kürze."_qs;
    QTest::newRow("recovery: copy written again") << u"copy again"_qs << u"Die Sicherungskopie ist wieder geschrieben."_qs;
    QTest::newRow("recovery: no copy waits") << u"none waits"_qs << u"Es wartet keine Sicherungskopie."_qs;
}

// Every text the session shows the author, word for word and stop for stop. The notes about
// restored and waiting copies and about a changed file are compared whole where they are
// brought about (unsavedBookComesBackFirst, waitingCopiesOpenFromTheList,
// restoredBookMeetsChangedFile).
void TestSession::messagesReadAsWritten()
{
    QFETCH(QString, situation);
    QFETCH(QString, text);
    // The folder is named after the row, so no situation finds the files of another. The colon in
    // the tags is taken out because Windows does not allow it in a file name.
    const QString folder = m_dir.filePath(QStringLiteral("meldung-%1").arg(QString::fromUtf8(QTest::currentDataTag()).remove(u':')));
    QVERIFY(QDir().mkpath(folder));
    // Stands for what the message names, and goes in place of %1 at the end. A situation whose
    // message is about a folder or a copy sets it anew after it has brought the message about.
    QString path = QFileInfo(folder + u"/buch.txt"_qs).absoluteFilePath();
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    WindowSession &session = *window->Session;
    // Says where the text is expected: in the message box, in the note line of the window, or in a
    // question. The comparison at the end reads just that one place, and the message box is the
    // default.
    enum { Message, Note, Question } shown = Message;

    if (situation == u"missing"_qs) {
        QVERIFY(!session.openFile(path));
    } else if (situation == u"folder"_qs) {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(!session.openFile(path));
    } else if (situation == u"too large"_qs) {
        QFile file(path);
        // One byte over the limit. resize() sets the length without the test having to fill a
        // buffer of that size.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(MaxBookFileSize + 1));
        file.close();
        QVERIFY(!session.openFile(path));
    } else if (situation == u"not text"_qs) {
        // The length is given because the text holds a zero byte: 4 letters, the zero and 8 more
        // characters make 13. Built from the literal alone, the array would end after "Text", and
        // an ordinary text file would be written.
        QVERIFY(WriteAll(path, QByteArray("Text\0mit Null", 13)));
        QVERIFY(!session.openFile(path));
    } else if (situation == u"permission"_qs) {
        QVERIFY(WriteAll(path, "geheim"));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
#ifdef Q_OS_UNIX
        // Permission bits do not stop root: the open is tried as nobody.
        const bool root = ::geteuid() == 0;
        if (root) {
            // Folders nobody may pass through, the file stays closed to them.
            const QFileDevice::Permissions passable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                                      | QFileDevice::ExeOther;
            QVERIFY(QFile::setPermissions(m_dir.path(), passable));
            QVERIFY(QFile::setPermissions(folder, passable));
            // Real and effective: the permission check asks for the real user's rights.
            QVERIFY(::setresuid(65534, 65534, 0) == 0);
        }
        // The result is kept and checked further down. A failing QVERIFY leaves the function at
        // once, and if that happened here the remaining tests would run without root's rights.
        const bool opened = session.openFile(path);
        if (root)
            QVERIFY(::setresuid(0, 0, 0) == 0);
        QVERIFY(!opened);
#else
        // Removing the right to read does not keep every user out on every system. Where the file
        // opens all the same, the situation cannot be brought about, and the row is skipped
        // instead of failing.
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("permission bits do not stop this user");
        QVERIFY(!session.openFile(path));
#endif
    } else if (situation == u"no descriptors"_qs) {
#ifdef Q_OS_UNIX
        QVERIFY(WriteAll(path, "Buch"));
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
        rlimit few = saved;
        // The limit is one more than the highest number a descriptor may have. Numbers 0 to 2 are
        // the standard streams, so with 3 there is none left to hand out, while descriptors
        // already open go on working.
        few.rlim_cur = 3;  // every new descriptor is refused
        QVERIFY(setrlimit(RLIMIT_NOFILE, &few) == 0);
        const bool opened = session.openFile(path);
        // The old limit comes back before the result is looked at. Otherwise a failure here would
        // leave the rest of the program unable to open files.
        QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(!opened);
#else
        QSKIP("no way to run out of file descriptors here");
#endif
    } else if (situation == u"recent gone"_qs) {
        // Saving puts the file into the recent list. It is then removed behind the editor's back,
        // so the entry points to nothing when it is chosen.
        QVERIFY(session.saveFile(path));
        QVERIFY(QFile::remove(path));
        QVERIFY(!session.openRecent(path));
    } else if (situation == u"held"_qs) {
        const auto other = OpenWindow();
        QSignalSpy written(other->Session->recovery(), &RecoveryStore::written);
        other->Session->startRecovery(m_recovery);
        // The first copy on disk before the save: a copy still queued would be replaced by
        // the saved book's, and only one written.
        QTRY_COMPARE(written.size(), 1);
        QVERIFY(other->Session->saveFile(path));
        // The second copy belongs to the book as saved, with its file. It is on disk before the
        // other session starts and opens that file, so the warning does not depend on which of the
        // two editors is quicker.
        QTRY_COMPARE(written.size(), 2);
        session.startRecovery(m_recovery);
        QVERIFY(session.openFile(path));
        QVERIFY(other->close());
    } else if (situation == u"findings"_qs) {
        QVERIFY(WriteAll(path, "<FONT COLOR=\"Der Import\">Buch</FONT><BR>\r\n"));
        QVERIFY(session.openFile(path));
    } else if (situation == u"utf-16"_qs || situation == u"windows-1252"_qs) {
        // Both rows read "Kö" in front, once as UTF-16 with its byte order mark and once as single
        // bytes. The length 6 is needed for the first because every second byte after the mark is
        // zero.
        QVERIFY(WriteAll(path, situation == u"utf-16"_qs ? QByteArray("\xFF\xFEK\0\xF6\0", 6) : QByteArray("K\xF6nig")));
        QVERIFY(session.openFile(path));
        shown = Note;
    } else if (situation == u"unsaved"_qs) {
        // No reply was scripted, so the last button is pressed and newBook() is given up. The
        // question has been recorded by then, and that is all this situation needs.
        Type(window->RichEdit1, u"Neu"_qs);
        QVERIFY(!session.newBook());
        shown = Question;
    } else if (situation == u"losses"_qs) {
        Type(window->RichEdit1, u"eins<BR>zwei"_qs);
        QVERIFY(!session.saveFile(path));
        shown = Question;
    } else if (situation == u"changed"_qs) {
        QVERIFY(session.saveFile(path));
        QVERIFY(WriteAll(path, "Die Fassung eines anderen Programms\r\n"));
        Type(window->RichEdit1, u"Meine"_qs);
        QVERIFY(!session.save());
        shown = Question;
    } else if (situation == u"exists"_qs) {
        QVERIFY(WriteAll(path, "alt"));
        // The name is given without its extension, while the file on disk is buch.txt. `path`
        // still points to that file, so the question has to name what would really be replaced,
        // not what was typed.
        answers.path = folder + u"/buch"_qs;
        QVERIFY(!session.saveAs());
        shown = Question;
    } else if (situation == u"save fails"_qs) {
        // An ordinary file lies where the folder would have to be. Nothing can be created below
        // it, not even by root, so the save fails for every user without any change of
        // permissions.
        QVERIFY(WriteAll(folder + u"/kein-ordner"_qs, "x"));
        path = folder + u"/kein-ordner/buch.txt"_qs;
        QVERIFY(!session.saveFile(path));
    } else if (situation == u"save fails, copy kept"_qs) {
        QSignalSpy written(session.recovery(), &RecoveryStore::written);
        session.startRecovery(m_recovery);
        QTRY_COMPARE(written.size(), 1);
        QVERIFY(WriteAll(folder + u"/kein-ordner"_qs, "x"));
        path = folder + u"/kein-ordner/buch.txt"_qs;
        // Typed after the first copy was seen on disk, and saved straight away. The message may
        // speak of a copy that holds the book only if these words have reached one by then.
        Type(window->RichEdit1, u"Neu"_qs);
        QVERIFY(!session.saveFile(path));
    } else if (situation == u"save and copy fail"_qs) {
        if (!CanFillDisk)
            QSKIP("no way to fill the disk here");
        QSignalSpy written(session.recovery(), &RecoveryStore::written);
        session.startRecovery(m_recovery);
        QTRY_COMPARE(written.size(), 1);
        QVERIFY(WriteAll(path, "alt"));
        // 50000 characters are far beyond the 1024 bytes allowed below, both for the book file and
        // for its copy, so the two fail together. The limit lasts to the end of this branch and so
        // covers whatever the failing save still tries to write.
        window->RichEdit1->setPlainText(QString(50000, u'y'));
        const FileSizeLimit limit(1024);
        QVERIFY(!session.saveFile(path));
    } else if (situation == u"lock set aside"_qs) {
        QVERIFY(QDir().mkpath(m_recovery + u"/tot"_qs));
        RecoveryBook book;
        book.text = u"Tot"_qs;
        book.paragraphs = {RecoveryParagraph{taLeftJustify, book.text.size(), 1}};
        book.runs = {RecoveryRun{book.text.size(), 0}};
        book.formats = {RecoveryFormat{}};
        book.generation = 1;
        QVERIFY(WriteAll(m_recovery + u"/tot/kopie-0"_qs, EncodeRecoveryBook(book)));
        // A folder with the lock file's name, where an ordinary file belongs. The copy beside it
        // is intact, so the book is to come back while the folder is moved out of the way, and the
        // note reports both.
        QVERIFY(QDir().mkpath(m_recovery + u"/tot/sperre"_qs));
        session.startRecovery(m_recovery);
        path = QDir(m_recovery).absoluteFilePath(RecoveryStore::SetAsideFolder.toString());
        shown = Note;
    } else if (situation == u"copy stays"_qs) {
        QVERIFY(QDir().mkpath(m_recovery + u"/tot"_qs));
        QVERIFY(WriteAll(m_recovery + u"/tot/kopie-0"_qs, "keine Kopie"));
        // An ordinary file takes the name of the folder for unreadable copies. The copy cannot be
        // moved there, so it has to stay in its slot, and the note gives the place where it still
        // is.
        QVERIFY(WriteAll(m_recovery + u"/beiseite"_qs, "keine Ablage"));
        session.startRecovery(m_recovery);
        path = QDir(m_recovery).absoluteFilePath(u"tot/kopie-0"_qs);
        shown = Note;
    } else if (situation == u"no recovery folder"_qs) {
        QVERIFY(WriteAll(folder + u"/datei"_qs, "x"));
        path = folder + u"/datei/sicherung"_qs;
        session.startRecovery(path);
        shown = Note;
    } else if (situation == u"set aside"_qs) {
        QVERIFY(QDir().mkpath(m_recovery + u"/tot"_qs));
        QVERIFY(WriteAll(m_recovery + u"/tot/kopie-0"_qs, "keine Kopie"));
        session.startRecovery(m_recovery);
        path = QDir(m_recovery).absoluteFilePath(RecoveryStore::SetAsideFolder.toString());
        shown = Note;
    } else if (situation == u"copy fails"_qs || situation == u"copy again"_qs) {
        if (!CanFillDisk)
            QSKIP("no way to fill the disk here");
        QSignalSpy written(session.recovery(), &RecoveryStore::written);
        session.startRecovery(m_recovery);
        QTRY_COMPARE(written.size(), 1);
        {
            // The limit stays until the worker has reported, and `written` is also sent for a copy
            // that failed. Without the wait inside the block, the limit could be gone before the
            // copy is tried, and it would succeed.
            const FileSizeLimit limit(1024);
            window->RichEdit1->setPlainText(QString(50000, u'y'));
            session.copyNow();
            QTRY_COMPARE(written.size(), 2);
        }
        // The spy hears the worker at once, the session once the event loop runs.
        QTRY_VERIFY(!session.Note->text().isEmpty());
        if (situation == u"copy again"_qs) {
            session.copyNow();
            QTRY_COMPARE(written.size(), 3);
        }
        QTRY_VERIFY(!session.Note->text().isEmpty());
        // For the second of the two situations the note of the failed copy may still be showing,
        // and it is not empty either. The short wait lets the later result arrive and replace it
        // before the text is read.
        QTest::qWait(20);
        shown = Note;
    } else if (situation == u"none waits"_qs) {
        session.startRecovery(m_recovery);
        QVERIFY(!session.openRecoveryCopy());
    } else {
        QFAIL("no such situation");
    }

    QString actual;
    if (shown == Message) {
        QVERIFY(session.Message);
        actual = session.Message->text();
    } else if (shown == Note) {
        QVERIFY(session.Note->isVisible());
        actual = session.Note->text();
    } else {
        QCOMPARE(answers.asked.size(), 1);
        actual = answers.asked.front();
    }
    QString expected = text;
    expected.replace(u"%1"_qs, QDir::toNativeSeparators(path));
    // The order matters. The path goes in before the escaping, so that dots and backslashes in it
    // are taken literally. The word put in place of %E consists of letters alone, passes the
    // escaping unchanged and is exchanged for a real pattern afterwards, whose special characters
    // must not be escaped.
    expected = QRegularExpression::escape(expected.replace(u"%E"_qs, u"SYSTEMTEXT"_qs));
    // The system's text holds no stop of its own, but for one that ends a line (as Windows' do).
    expected.replace(u"SYSTEMTEXT"_qs, u"[^.\n]+(?:\\.(?=\n))?"_qs);
    // Anchored at both ends, so a word too many before or after the text fails. Since the system's
    // part may hold no stop, "…: voll." fits a message that goes on with a line break, and "…:
    // voll.." does not.
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(expected));
    QVERIFY2(pattern.match(actual).hasMatch(), qPrintable(u"shown:    "_qs + actual + u"\nexpected: "_qs + text));
}

void TestSession::openRefuses_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // Made here and not in the test, since the rows below name paths that depend on them: an
    // ordinary file used as if it were a folder, and a folder whose name looks like a book's.
    QVERIFY(WriteAll(m_dir.filePath(u"datei"_qs), "x"));
    QVERIFY(QDir(m_dir.path()).mkpath(u"ordner.txt"_qs));
    // Empty bytes tell the test to write nothing. The path is then used as it is: missing, or
    // already there as the folder made above.
    QTest::newRow("missing") << m_dir.filePath(u"fehlt.txt"_qs) << QByteArray() << u"gibt es nicht"_qs;
    QTest::newRow("directory") << m_dir.filePath(u"ordner.txt"_qs) << QByteArray() << u"ist ein Ordner"_qs;
    QTest::newRow("under a file") << m_dir.filePath(u"datei/buch.txt"_qs) << QByteArray() << u"gibt es nicht"_qs;
    // Not "nul.txt": Windows reads that as its null device.
    QTest::newRow("NUL bytes") << m_dir.filePath(u"nullbytes.txt"_qs) << QByteArray("Text\0mit Null", 13)
                               << u"keine Textdatei"_qs;
    QTest::newRow("permission denied") << m_dir.filePath(u"gesperrt.txt"_qs) << QByteArray("geheim")
                                       << u"Keine Berechtigung"_qs;
}

void TestSession::openRefuses()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    if (!bytes.isEmpty()) {
        QVERIFY(WriteAll(path, bytes));
        // The row about permissions is recognised by the message it expects. Its file is written
        // first and then loses the right to be read; the try that follows finds out whether this
        // user is held back by that at all.
        if (message.contains(u"Berechtigung"_qs)) {
            QFile::setPermissions(path, QFileDevice::WriteOwner);
            if (QFile(path).open(QIODevice::ReadOnly))
                QSKIP("permission bits do not stop this user (root)");
        }
    }
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Bleibt"_qs);
    // Taken before the attempt, formats included, and compared after it. Together with the mark
    // and the empty file path it shows that a refused file leaves no trace in the book.
    const QString before = Export(*window);
    Answers answers;
    Script(*window, answers);
    QVERIFY(!window->Session->openFile(path));
    QVERIFY(window->Session->Message);
    QVERIFY2(window->Session->Message->text().contains(message), qPrintable(window->Session->Message->text()));
    QCOMPARE(Export(*window), before);
    QVERIFY(window->RichEdit1->document()->isModified());
    QVERIFY(window->Session->filePath().isEmpty());
    // Nothing to lose was asked about: the file was refused before the book was touched.
    QVERIFY(answers.asked.isEmpty());
}

void TestSession::askBeforeReplacing_data()
{
    QTest::addColumn<bool>("opening");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("bookAfter");
    QTest::addColumn<bool>("saved");

    // Two commands with three replies each make six rows. After saving or discarding, the book is
    // empty for "Neu" and holds the file's text for "Öffnen"; after cancelling, the old text stays
    // in both.
    for (const bool opening : {false, true}) {
        const QString replaced = opening ? u"Aus der Datei"_qs : QString();
        const char *command = opening ? "Öffnen" : "Neu";
        QTest::addRow("%s, Speichern", command) << opening << 0 << replaced << true;
        QTest::addRow("%s, Verwerfen", command) << opening << 1 << replaced << false;
        QTest::addRow("%s, Abbrechen", command) << opening << 2 << u"Ungespeichert"_qs << false;
    }
}

void TestSession::askBeforeReplacing()
{
    QFETCH(bool, opening);
    QFETCH(int, reply);
    QFETCH(QString, bookAfter);
    QFETCH(bool, saved);
    const QString source = m_dir.filePath(u"quelle.txt"_qs);
    QVERIFY(WriteAll(source, "Aus der Datei\r\n"));
    const QString target = m_dir.filePath(QStringLiteral("ziel-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    Type(window->RichEdit1, u"Ungespeichert"_qs);

    answers.replies = {reply};
    answers.path = target;
    if (opening) {
        // The save dialog is asked first, then the open dialog.
        if (reply == 0)
            window->Session->ChoosePath = [&](bool forSaving) { return forSaving ? target : source; };
        else
            answers.path = source;
        // Runs the menu's command, not the session's function, so the connection between the two
        // is tested as well.
        window->ffnen1->trigger();
    } else {
        window->Neu1->trigger();
    }
    QCOMPARE(answers.asked.size(), 1);
    QVERIFY(answers.asked.front().contains(u"ungespeicherte Änderungen"_qs));
    QCOMPARE(window->RichEdit1->document()->toPlainText(), bookAfter);
    // The file may be there only after the reply that saves. Its name holds the row's tag, so a
    // file left by another row cannot be taken for this one's.
    QCOMPARE(QFile::exists(target), saved);
    if (saved)
        QCOMPARE(ReadAll(target).contains("Ungespeichert"), true);
    // The mark stays only where the question was cancelled, since then the old text is still there
    // unsaved. A new or freshly opened book starts without it.
    QCOMPARE(window->RichEdit1->document()->isModified(), reply == 2);

    // An unchanged book is replaced without a question.
    answers.asked.clear();
    window->RichEdit1->document()->setModified(false);
    answers.path = source;
    window->ffnen1->trigger();
    QVERIFY(answers.asked.isEmpty());
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Aus der Datei"_qs);
}

void TestSession::saveSaysWhatTheFileCannotHold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<QString>("listed");

    // An empty entry in the last column means that no question may come. The text here looks like
    // markup, but it survives the way into the file and back, and a warning about it would be a
    // false alarm.
    QTest::newRow("plain, tag-like text the reader keeps") << u"<b> &amp; <IMG SRC=\"x\"> a < b"_qs << false << QString();
    QTest::newRow("a paragraph changes colour") << u"zweifarbig"_qs << true << u"Absatz 2: Schrift oder Farbe"_qs;
    QTest::newRow("text that reads as a line break") << u"eins<BR>zwei"_qs << false << u"Absatz 2: Text"_qs;
    QTest::newRow("text that reads as a font") << u"a</font> b"_qs << false << u"Absatz 2: Text"_qs;
}

void TestSession::saveSaysWhatTheFileCannotHold()
{
    QFETCH(QString, text);
    QFETCH(bool, mixed);
    QFETCH(QString, listed);
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    // The text under test is put into the second paragraph, after one that the file can hold. This
    // shows that the question counts paragraphs from 1 and names the right one; a check below
    // makes sure the first is not listed.
    Type(window->RichEdit1, u"Erster Absatz\n"_qs + text);
    if (mixed) {
        QTextCursor cursor = window->RichEdit1->textCursor();
        // Marks the last three characters, "big" of "zweifarbig", and turns them red. The
        // paragraph then has two colours, while a paragraph in the file has one.
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 3);
        QTextCharFormat red;
        red.setForeground(Qt::red);
        cursor.mergeCharFormat(red);
    }
    const QString path = m_dir.filePath(QStringLiteral("verlust-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag())));
    // Position 1 declines. In the row without losses the reply is left over, because nobody asks
    // for it.
    answers.replies = {1};
    const bool written = window->Session->saveFile(path);
    if (listed.isEmpty()) {
        QVERIFY(answers.asked.isEmpty());
        QVERIFY(written);
        return;
    }
    QCOMPARE(answers.asked.size(), 1);
    QVERIFY2(answers.asked.front().contains(listed), qPrintable(answers.asked.front()));
    QVERIFY(!answers.asked.front().contains(u"Absatz 1:"_qs));
    QVERIFY(!written);
    QVERIFY(!QFile::exists(path));
    QVERIFY(window->RichEdit1->document()->isModified());

    answers.replies = {0};
    QVERIFY(window->Session->saveFile(path));
    // Going ahead writes what the markup can carry, and nothing is held back or marked in the
    // file: it is the same encoding as for any other book.
    QCOMPARE(ReadAll(path), EncodeBookFile(Export(*window)));
}

void TestSession::saveAsksWhenAnotherProgramChangedTheFile()
{
    const QString path = m_dir.filePath(u"fremd.txt"_qs);
    QVERIFY(WriteAll(path, "Erste Fassung\r\n"));
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    QVERIFY(window->Session->openFile(path));
    Type(window->RichEdit1, u"Meine "_qs);
    // The file changes after it was opened and before it is saved, with a text of another length.
    // save() is to notice this by itself, since nothing tells the session about it.
    QVERIFY(WriteAll(path, "Die Fassung eines anderen Programms\r\n"));

    answers.replies = {1};
    QVERIFY(!window->Session->save());
    QCOMPARE(answers.asked.size(), 1);
    QVERIFY(answers.asked.front().contains(u"anderen Programm"_qs));
    // Declining leaves the other program's text alone, byte for byte, and the author's version
    // stays in the window, so the second attempt below can still write it.
    QCOMPARE(ReadAll(path), QByteArray("Die Fassung eines anderen Programms\r\n"));

    answers.replies = {0};
    QVERIFY(window->Session->save());
    QCOMPARE(ReadAll(path), EncodeBookFile(Export(*window)));
    // Saved by this editor: the next save asks nothing.
    answers.asked.clear();
    Type(window->RichEdit1, u"!"_qs);
    QVERIFY(window->Session->save());
    QVERIFY(answers.asked.isEmpty());
}

void TestSession::saveAsAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("bareFile");

    // Every case runs twice: through the editor's real file dialog, driven by a timer, and through
    // the scripted hook that returns the path directly. Both must lead to the same single
    // question.
    for (const bool dialog : {true, false}) {
        const char *through = dialog ? "dialog" : "hook";
        QTest::addRow("%s, existing name with extension, replace", through)
            << dialog << u"Märchen.txt"_qs << true << true << false;
        QTest::addRow("%s, existing name with extension, keep", through)
            << dialog << u"Märchen.txt"_qs << true << false << false;
        QTest::addRow("%s, existing name without extension, replace", through)
            << dialog << u"Märchen"_qs << true << true << false;
        QTest::addRow("%s, existing name without extension, keep", through)
            << dialog << u"Märchen"_qs << true << false << false;
        QTest::addRow("%s, new name without extension", through) << dialog << u"Märchen"_qs << false << true << false;
        // A file of the typed name without extension is not the one written, so nothing is asked.
        QTest::addRow("%s, file of the bare name", through) << dialog << u"Band 3.1"_qs << false << true << true;
    }
}

// Whichever way the name of an existing book is typed, one question comes before it is
// replaced, from the session, about the file with its extension: the dialog asks nothing.
void TestSession::saveAsAsksBeforeReplacing()
{
    QFETCH(bool, dialog);
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, replace);
    QFETCH(bool, bareFile);
    const QString folder = m_dir.filePath(QStringLiteral("ersetzen-%1").arg(QString::fromUtf8(QTest::currentDataTag())));
    QVERIFY(QDir().mkpath(folder));
    // The name the session is expected to write: "Märchen" becomes "Märchen.txt", "Märchen.txt"
    // stays, and "Band 3.1" becomes "Band 3.1.txt" although it holds a dot.
    const QString written = typed.endsWith(u".txt"_qs) ? typed : typed + u".txt"_qs;
    const QString target = folder + u'/' + written;
    // Cuts the four characters of ".txt" off again, which gives the name without extension
    // whichever way it was typed. The file of that name is looked at after the save: it must
    // neither appear nor change.
    const QString bare = folder + u'/' + QString(written).chopped(4);
    const QByteArray old("Das alte Märchen\r\n");
    if (exists)
        QVERIFY(WriteAll(target, old));
    if (bareFile)
        QVERIFY(WriteAll(bare, old));

    const auto window = OpenWindow();
    // Kept before Script() replaces it. The rows that go through the real dialog put it back, so
    // that in them the questions are scripted and the choice of the file is not.
    const auto editorsDialog = window->Session->ChoosePath;
    Answers answers;
    Script(*window, answers);
    Type(window->RichEdit1, u"Das neue Märchen"_qs);
    answers.replies = {replace ? 0 : 1};
    QStringList dialogQuestions;
    bool typedIn = false;
    int ticks = 0;
    QTimer driver;
    if (dialog) {
        // The editor's own dialog: the name given, then accepted.
        window->Session->ChoosePath = editorsDialog;
        // saveAs() does not return while its dialog is open, so the test cannot act on the dialog
        // in the ordinary way. The timer runs inside the dialog's own event loop and does there
        // what a person would do.
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, window.get(), [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // A message box on top would be the file dialog's own question about replacing. It is
            // answered so that the test can go on, and recorded, because the list has to be empty
            // at the end: the session alone asks.
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                dialogQuestions.append(box->text());
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            } else if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                QLineEdit *name = nullptr;
                for (QLineEdit *edit : files->findChildren<QLineEdit *>()) {
                    // Where there are several line edits, the last visible one is taken as the
                    // field for the name.
                    if (edit->isVisible())
                        name = edit;
                }
                if (!name || ++ticks > 250) {
                    files->reject();  // no name field: never hang here
                    return;
                }
                // Coming here means that the name was given and a file dialog is open nonetheless,
                // as after a question answered with "keep". Closing it ends saveAs() without a
                // file.
                if (typedIn) {
                    files->reject();  // kept after the question: the author gives up
                    return;
                }
                typedIn = true;
                name->setText(folder + u'/' + typed);
                // Enter, from a timer of its own: the question it may bring waits inside it.
                QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
            }
        });
        driver.start();
    } else {
        answers.path = folder + u'/' + typed;
    }

    const bool saved = window->Session->saveAs();
    driver.stop();
    if (dialog)
        QVERIFY(typedIn);
    // One question, in the editor's words, about the file that is written.
    QCOMPARE(dialogQuestions, QStringList());
    const QStringList questions = answers.asked;
    QCOMPARE(questions.size(), exists ? 1 : 0);
    if (!questions.isEmpty())
        QVERIFY2(questions.front().contains(written), qPrintable(questions.front()));
    QCOMPARE(saved, replace || questions.isEmpty());
    // Either the new book or exactly the old bytes: a declined question must not leave the file
    // emptied or half replaced.
    QCOMPARE(ReadAll(target), saved ? EncodeBookFile(Export(*window)) : old);
    QCOMPARE(QFileInfo::exists(bare), bareFile);
    if (bareFile)
        QCOMPARE(ReadAll(bare), old);
}

// Windows' general configuration folder is %LOCALAPPDATA% itself, shared by every program: the
// list goes into the editor's own folder there, beside its recovery copies.
void TestSession::recentListInTheEditorsFolder()
{
#ifndef Q_OS_WIN
    QSKIP("elsewhere the list is the desktop's configuration file, tessaryn-bucheditor.conf");
#endif
    const QString book = QFileInfo(m_dir.filePath(u"liste.txt"_qs)).absoluteFilePath();
    QVERIFY(WriteAll(book, "Buch\r\n"));
    const QDir shared(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QDir own(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    QVERIFY(own != shared);
    // Written and read back first, so that the place is checked for a list that works. After that
    // the file has to lie in the editor's own folder, and no entry that starts with its name may
    // be in the shared one.
    WriteRecentFiles({book});
    QCOMPARE(ReadRecentList().files, QStringList{book});
    QVERIFY(QFileInfo::exists(own.filePath(u"tessaryn-bucheditor.conf"_qs)));
    QCOMPARE(shared.entryList({u"tessaryn-bucheditor*"_qs}, QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestSession::fileDialogsStartInDocuments_data()
{
    QTest::addColumn<bool>("forSaving");
    QTest::addColumn<bool>("documentsThere");
    QTest::newRow("Öffnen") << false << true;
    QTest::newRow("Speichern unter") << true << true;
#ifndef Q_OS_WIN
    QTest::newRow("Öffnen, no documents folder") << false << false;
#endif
}

// With no book file, the editor's own dialogs start in the documents folder, as other programs'
// do, not in the home folder around it (on Windows the profile, C:\Users\NAME).
void TestSession::fileDialogsStartInDocuments()
{
    // The real dialog is opened, the folder it shows is noted and the dialog is closed again, all
    // from a timer, since open() and saveAs() wait for it.
    QFETCH(bool, forSaving);
    QFETCH(bool, documentsThere);
#ifdef Q_OS_WIN
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QFileInfo(documents).isDir());
    QVERIFY(QDir(documents) != QDir::home());
    const QString expected = documents;
    Q_UNUSED(documentsThere)
#else
    // The documents folder is the home's, so a home of its own shows it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray realHome = qgetenv("HOME");
    // The variable holds for the whole process. The guard below puts the old value back even when
    // a check fails and leaves the function early; otherwise later tests would work in a folder
    // that has been deleted.
    qputenv("HOME", QFile::encodeName(home.path()));
    const auto restore = qScopeGuard([&realHome] { qputenv("HOME", realHome); });
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Confirms that the changed home took effect. Without this, the test might create and inspect
    // the real documents folder.
    QVERIFY2(documents.startsWith(home.path()), qPrintable(documents));
    if (documentsThere)
        QVERIFY(QDir().mkpath(documents));
    // The toolkit names a documents folder without creating it. In the row where it does not exist
    // the dialog has to fall back to the home folder and must not start somewhere else.
    const QString expected = documentsThere ? documents : home.path();
#endif
    const auto window = OpenWindow();
    const auto editorsDialog = window->Session->ChoosePath;
    Answers answers;
    Script(*window, answers);
    window->Session->ChoosePath = editorsDialog;
    QString shown;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, window.get(), [&] {
        if (auto *files = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shown = files->directory().absolutePath();
            files->reject();
        }
    });
    driver.start();
    if (forSaving)
        QVERIFY(!window->Session->saveAs());
    else
        QVERIFY(!window->Session->open());
    driver.stop();
    // Compared with links resolved, since the temporary folder may be reached through a symbolic
    // link and the dialog may show either spelling.
    QCOMPARE(QDir(shown).canonicalPath(), QDir(expected).canonicalPath());
}

void TestSession::saveAsNamesTheFile_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("no extension") << u"Märchen"_qs << u"Märchen.txt"_qs;
    // The dots are the point of these rows: what follows them, " 3 Der Drache" and "1", is not an
    // extension, so the book's is added. ".md" and ".TXT" count as extensions and are left as
    // typed, capitals included.
    QTest::newRow("abbreviation with a dot") << u"Kap. 3 Der Drache"_qs << u"Kap. 3 Der Drache.txt"_qs;
    QTest::newRow("number with a dot") << u"Band 2.1"_qs << u"Band 2.1.txt"_qs;
    QTest::newRow("extension of its own") << u"Notizen.md"_qs << u"Notizen.md"_qs;
    QTest::newRow("capital extension") << u"GROSS.TXT"_qs << u"GROSS.TXT"_qs;
}

// A name that ends in no extension gets the book's, so that the file shows among the books.
void TestSession::saveAsNamesTheFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    const QString folder = m_dir.filePath(QStringLiteral("namen-%1").arg(QString::fromUtf8(QTest::currentDataTag())));
    QVERIFY(QDir().mkpath(folder));
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    Type(window->RichEdit1, u"Ein Buch"_qs);
    answers.path = folder + u'/' + typed;
    QVERIFY(window->Session->saveAs());
    // The list has to hold this one file and no other, so a file under the bare name, or a second
    // one beside it, would fail the test.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{file});
    QCOMPARE(window->Session->filePath(), QFileInfo(folder + u'/' + file).absoluteFilePath());
}

void TestSession::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fullDisk");

    QVERIFY(WriteAll(m_dir.filePath(u"kein-ordner"_qs), "x"));
    QTest::newRow("full disk") << m_dir.filePath(u"alt.txt"_qs) << true;
    // The path leads through an ordinary file, so the save fails before anything can be written,
    // and there is no old file. With the other row this covers both kinds of failure: before and
    // during the writing.
    QTest::newRow("folder is a file") << m_dir.filePath(u"kein-ordner/buch.txt"_qs) << false;
}

void TestSession::failedSaveKeepsOldFile()
{
    QFETCH(QString, path);
    QFETCH(bool, fullDisk);
    if (fullDisk && !CanFillDisk)
        QSKIP("no way to fill the disk here");
    const QByteArray old("Die alte Fassung\r\n");
    if (fullDisk)
        QVERIFY(WriteAll(path, old));
    const QDir folder(QFileInfo(path).absolutePath());
    // Hidden files are counted too, since a partly written file may carry a hidden name. The same
    // list is taken after the failure, and the two have to be equal.
    const QStringList filesBefore = folder.entryList(QDir::Files | QDir::Hidden);
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    QTextCursor(window->RichEdit1->document()).insertText(QString(20000, u'x'));
    bool written = true;
    {
        // 20000 characters against 4096 bytes: the writing starts and breaks off on the way. Minus
        // one sets no limit, for the row that fails because of its path. The block ends before the
        // files are read back.
        const FileSizeLimit limit(fullDisk ? 4096 : -1);
        written = window->Session->saveFile(path);
    }
    QVERIFY(!written);
    QVERIFY(window->Session->Message);
    QVERIFY2(window->Session->Message->text().contains(u"konnte nicht"_qs), qPrintable(window->Session->Message->text()));
    // Only a file that was there is said to be unchanged.
    QCOMPARE(window->Session->Message->text().contains(u"Die Datei ist unverändert; das Buch bleibt ungespeichert."_qs),
             fullDisk);
    // The system's reason in German.
    if (fullDisk) {
        QVERIFY2(window->Session->Message->text().contains(u"die Datei ist zu groß für das Dateisystem"_qs),
                 qPrintable(window->Session->Message->text()));
    }
    QVERIFY(window->RichEdit1->document()->isModified());
    QVERIFY(window->isWindowModified());
    if (fullDisk)
        QCOMPARE(ReadAll(path), old);
    // No half-written file is left behind either.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), filesBefore);
}

void TestSession::failedSaveSaysWhereTheBookIs_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("copyHoldsIt");
    QTest::newRow("only the file fails") << false << true;
    QTest::newRow("the disk is full for both") << true << false;
}

// A failed save says the book is safe in the copy only when a copy that holds it, words typed
// last included, is on the disk when the message is shown; the copy's warning agrees.
void TestSession::failedSaveSaysWhereTheBookIs()
{
    QFETCH(bool, fullDisk);
    QFETCH(bool, copyHoldsIt);
    if (fullDisk && !CanFillDisk)
        QSKIP("no way to fill the disk here");
    const QString tag = QString::fromUtf8(QTest::currentDataTag());
    QVERIFY(WriteAll(m_dir.filePath(u"datei-"_qs + tag), "x"));
    // One path leads through an ordinary file, so only the book file fails and the copy can be
    // written. The other is a good path that fails through the limit on size, which the copy runs
    // into as well.
    const QString path = fullDisk ? m_dir.filePath(u"voll-"_qs + tag + u".txt"_qs)
                                  : m_dir.filePath(u"datei-"_qs + tag + u"/buch.txt"_qs);
    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QTRY_COMPARE(written.size(), 1);
    Type(window->RichEdit1, u"Zuerst "_qs);
    // Puts "Zuerst" on disk before anything goes wrong. In both rows the newest readable copy has
    // to hold at least this word, even when the later copy fails.
    window->Session->copyAndWait();
    // Typed at once before the save: no copy holds these words yet.
    const QString last = QString(u"Zuletzt "_qs).repeated(fullDisk ? 3000 : 1);
    QTextCursor(window->RichEdit1->document()).insertText(last);
    {
        const FileSizeLimit limit(fullDisk ? 4096 : -1);
        QVERIFY(!window->Session->saveFile(path));
    }
    const QString text = window->Session->Message->text();
    QCOMPARE(text.contains(u"in der Sicherungskopie erhalten"_qs), copyHoldsIt);
    QCOMPARE(text.contains(u"auch die Sicherungskopie lässt sich gerade nicht schreiben"_qs), !copyHoldsIt);
    // What the disk holds at this moment.
    RecoveryBook newest;
    // A slot holds two copies, and the higher generation is the later one. A copy that cannot be
    // decoded is passed over, so what is compared is the book a next start would find.
    for (const QString &name : {u"kopie-0"_qs, u"kopie-1"_qs}) {
        const RecoveryRead read = DecodeRecoveryBook(ReadAll(window->Session->recovery()->slotPath() + u'/' + name));
        if (read.status == RecoveryRead::Ok && read.book.generation > newest.generation)
            newest = read.book;
    }
    QCOMPARE(newest.text.contains(last), copyHoldsIt);
    QVERIFY(newest.text.contains(u"Zuerst"_qs));
    // Waited for, because the session hears about the result of a copy through the event loop and
    // so later than the message is shown.
    QTRY_COMPARE(window->Session->copyFailing(), !copyHoldsIt);
    window->Session->recovery()->stop();
}

void TestSession::recentFiles()
{
    const auto window = OpenWindow();
    QStringList saved;
    // Two files more than the list may hold. The newest is put in front, and cutting the expected
    // list to its limit drops the two saved first, as the session has to do.
    for (int i = 0; i < BookSession::MaxRecentFiles + 2; ++i) {
        saved.prepend(QFileInfo(m_dir.filePath(QStringLiteral("zuletzt-%1.txt").arg(i))).absoluteFilePath());
        QVERIFY(window->Session->saveFile(saved.front()));
    }
    saved.resize(BookSession::MaxRecentFiles);
    QCOMPARE(window->Session->recentFiles(), saved);

    // Opening moves a file to the top; a file that is gone leaves the list with a note.
    QVERIFY(window->Session->openRecent(saved.back()));
    QCOMPARE(window->Session->recentFiles().front(), saved.back());
    QVERIFY(QFile::remove(saved[3]));
    QVERIFY(!window->Session->openRecent(saved[3]));
    QVERIFY(window->Session->Message->text().contains(u"gibt es nicht mehr"_qs));
    QCOMPARE(window->Session->recentFiles().size(), BookSession::MaxRecentFiles - 1);
    QVERIFY(!window->Session->recentFiles().contains(saved[3]));

    // The menu is filled at the moment it is about to show. The test does not open it and
    // therefore sends the signal itself, once more after the list has changed.
    emit window->Zuletztgeffnet1->aboutToShow();
    QCOMPARE(window->Zuletztgeffnet1->actions().size(), BookSession::MaxRecentFiles - 1);

    // An "&" in a name shows as itself; a long path is shortened in the middle, its name kept.
    const QString ampersand = QFileInfo(m_dir.filePath(u"Hänsel & Gretel.txt"_qs)).absoluteFilePath();
    const QString longName = QFileInfo(m_dir.filePath(QString(200, u'x') + u"-Ende.txt"_qs)).absoluteFilePath();
    QVERIFY(window->Session->saveFile(longName));
    QVERIFY(window->Session->saveFile(ampersand));
    emit window->Zuletztgeffnet1->aboutToShow();
    const QList<QAction *> items = window->Zuletztgeffnet1->actions();
    // In a menu text a single "&" marks the key for the entry, as the one before the number does.
    // In a file name it has to be doubled, or it would vanish and underline the next letter.
    QCOMPARE(items.at(0)->text(), u"&1 "_qs + QDir::toNativeSeparators(ampersand).replace(u'&', QStringLiteral("&&")));
    const QString shortened = items.at(1)->text();
    QVERIFY2(shortened.startsWith(u"&2 "_qs) && shortened.endsWith(u"-Ende.txt"_qs) && shortened.contains(u'…'),
             qPrintable(shortened));
    QVERIFY(shortened.size() < longName.size());
    // The text of this entry is shortened, so the path cannot be taken from what is shown. The
    // entry has to open the full path all the same.
    items.at(1)->trigger();
    QCOMPARE(window->Session->filePath(), longName);
}

void TestSession::recentListKeepsItsFileFormat_data()
{
    QTest::addColumn<QStringList>("files");
    const QString root = QDir::rootPath();
    // An empty list is a value of its own in the settings format and must not come back as a list
    // with one empty name.
    QTest::newRow("none") << QStringList{};
    QTest::newRow("plain") << QStringList{root + u"home/a/buch.txt"_qs, root + u"b/zwei.txt"_qs};
    // The rows from here on hold characters the settings format gives a meaning to: separators,
    // quotes, backslashes, spaces at the ends and a leading "@". The last row adds letters outside
    // ASCII, among them one that takes two UTF-16 units.
    QTest::newRow("separators") << QStringList{root + u"a,b.txt"_qs, root + u"c;d=e.txt"_qs, root + u"f, g.txt"_qs};
    QTest::newRow("escapes") << QStringList{root + u"zitat \"x\".txt"_qs, root + u"rück\\strich\\x41.txt"_qs};
    QTest::newRow("outer spaces") << QStringList{root + u"leer .txt "_qs, root + u"  "_qs};
    QTest::newRow("letters") << QStringList{root + u"Märchen/Grüße ß €.txt"_qs, root + u"@Variant(x)/#1.txt"_qs,
                                            root + u"\U0001F409.txt"_qs};
}

// Earlier versions wrote the list through the toolkit's settings class: what it wrote reads
// back, and what is written now reads back through it.
void TestSession::recentListKeepsItsFileFormat()
{
    QFETCH(QStringList, files);
    const QString path = RecentFilesConfigPath();
    {
        // The block matters: the settings object writes its file at the latest when it is
        // destroyed, so the list is on disk before it is read below.
        QSettings earlier(path, QSettings::IniFormat);
        earlier.setValue(u"ZuletztGeoeffnet"_qs, files);
    }
    QString problem;
    QCOMPARE(ReadRecentFiles(&problem), files);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Removed so that the second half reads only what WriteRecentFiles() wrote, not what the
    // settings class left there.
    QVERIFY(QFile::remove(path));
    WriteRecentFiles(files);
    QCOMPARE(ReadRecentFiles(&problem), files);
    QVERIFY(problem.isEmpty());
    const QSettings earlier(path, QSettings::IniFormat);
    QCOMPARE(earlier.status(), QSettings::NoError);
    QCOMPARE(earlier.value(u"ZuletztGeoeffnet"_qs).toStringList(), files);
}

// Keys and clicks that wait while an opened book is built were given for what showed before:
// they never reach the new book; later ones do.
void TestSession::keysGivenWhileBuildingAreDropped()
{
    const QString path = m_dir.filePath(u"gebaut.txt"_qs);
    QVERIFY(WriteAll(path, "<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Gebaut</FONT></DIV><BR>\r\n"));
    const auto window = OpenWindow();
    QTextEdit *pane = window->RichEdit1;
    // Given while the book is being built: the window's thread takes them up afterwards.
    const auto queue = [pane] {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(pane, new QKeyEvent(type, Qt::Key_Q, Qt::NoModifier, u"Q"_qs));
        // Posted and not sent: the events go into the queue and wait there, like keys a person
        // presses while the window is busy. Sent directly, they would change the text at once.
        QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_qs));
    };
    // The signal comes during openFile(), which puts the events into the queue at the right
    // moment. The connection is cut again below, so the later typing is not mixed with a second
    // load of keys.
    const QMetaObject::Connection building = connect(window->Session, &BookSession::bookChosen, pane, queue);
    QVERIFY(window->Session->openFile(path));
    disconnect(building);
    // Gives any event that is still waiting the chance to arrive. Only after that does the
    // unchanged text mean that the keys were dropped and not just late.
    QCoreApplication::processEvents();
    QCOMPARE(pane->toPlainText(), u"Gebaut"_qs);
    QVERIFY(!window->isWindowModified());
    QTest::keyClick(pane, Qt::Key_Q);
    // The key pressed after the opening does arrive, at the caret in front of the first letter.
    // Dropping input must end with the building.
    QCOMPARE(pane->toPlainText(), u"qGebaut"_qs);
}

// "Abbrechen" and the close box while an opened book is built: the pieces already in are
// undone, and the book, its unsaved state, its caret and its copy are as they were; a close
// goes on once they are.
void TestSession::buildingGivesWay_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("Abbrechen") << false;
    QTest::newRow("close box") << true;
}

void TestSession::buildingGivesWay()
{
    QFETCH(bool, close);
    const QString path = m_dir.filePath(u"lang-gebaut.txt"_qs);
    QVERIFY(WriteAll(path, LongBookFile(20000)));
    auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    Type(window->RichEdit1, u"Das alte Buch"_qs);
    QTextCursor caret = window->RichEdit1->textCursor();
    // A place inside the text, neither its start nor its end, so that a caret put back by default
    // would be noticed.
    caret.setPosition(4);
    window->RichEdit1->setTextCursor(caret);
    const QString before = Export(*window);
    // Discards the unsaved changes when asked: only the building is given up.
    window->Session->Ask = [](const QString &, const QStringList &) { return 1; };
    TForm1 *shown = window.get();
    WhileBuilding act(window->RichEdit1, [shown, close](QProgressDialog *dialog) {
        if (close)
            shown->close();
        else
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    });
    QVERIFY(!window->Session->openFile(path));
    QVERIFY(act.Acted);
    QCOMPARE(Export(*window), before);
    QVERIFY(window->RichEdit1->document()->isModified());
    QVERIFY(window->RichEdit1->document()->isUndoAvailable());
    // The pieces taken back must not be offered again: a redo would bring half of the cancelled
    // book into the old one.
    QVERIFY(!window->RichEdit1->document()->isRedoAvailable());
    // With the layout left switched off, the document would hold the right text and the pane could
    // not show it.
    QVERIFY(window->RichEdit1->document()->isLayoutEnabled());
    QCOMPARE(window->RichEdit1->textCursor().position(), 4);
    QCOMPARE(window->Session->filePath(), QString());
    if (close)
        QTRY_VERIFY(!window->isVisible());
    else
        QVERIFY(window->close());
    // The editor has to be gone before the next one starts, since a running editor's copy is not
    // taken over.
    window.reset();
    // The copy holds the book from before, never a half-built one.
    const auto next = OpenWindow();
    next->Session->startRecovery(m_recovery);
    QCOMPARE(Export(*next), before);
}

// "Abbrechen" while a restored copy is built at the start leaves an empty book and the copy
// waiting, as "Abbrechen" while it is read does.
void TestSession::restoreCancelledWhileBuildingLeavesCopyWaiting()
{
    const QString path = m_dir.filePath(u"lang-kopie.txt"_qs);
    QVERIFY(WriteAll(path, LongBookFile(20000)));
    QString book;
    {
        const auto window = OpenWindow();
        window->Session->startRecovery(m_recovery);
        QVERIFY(window->Session->openFile(path));
        // Makes the book differ from its file, so that the copy is worth restoring and the text
        // compared at the end can come from nowhere but the copy.
        Type(window->RichEdit1, u"ungespeichert"_qs);
        book = Export(*window);
        QVERIFY(window->close());
    }
    const auto window = OpenWindow();
    {
        // In a block of its own, so that the watch is gone and the delay is back before the last
        // start. That one has to build the same book to its end.
        WhileBuilding act(window->RichEdit1, [](QProgressDialog *dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        });
        const bool restored = window->Session->startRecovery(m_recovery);
        QVERIFY(act.Acted);
        // A cancelled restoring counts as none: the caller is told that no book came back, and the
        // window stays with an empty, unchanged one.
        QVERIFY(!restored);
    }
    QVERIFY(window->RichEdit1->document()->isEmpty());
    QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
    QVERIFY(window->Session->Note->text().contains(u"wartet unter „Datei → Sicherungskopien…“"_qs));
    QCOMPARE(window->Session->recovery()->waitingCopies().size(), 1);
    QVERIFY(window->close());
    const auto next = OpenWindow();
    // The window with the empty book has been opened and closed in between. The waiting copy has
    // to survive that and come back whole.
    next->Session->startRecovery(m_recovery);
    QCOMPARE(Export(*next), book);
}

// The dialog of a reading stays for the building that follows: "Abbrechen" given once the
// reading was done, before the building took the dialog over, still cancels the building; and
// a dialog no work takes over goes by itself.
// An import is placed in one step, then laid out from the event loop up to where the caret goes:
// "Abbrechen" then undoes the import whole.
void TestSession::importCancelledWhileLaidOutIsUndone()
{
    const auto window = OpenWindow();
    Type(window->RichEdit1, u"Vorher"_qs);
    QTextDocument *document = window->RichEdit1->document();
    const QString before = Export(*window);
    // Counted before the import, because undoing it must remove its step and no other: the step of
    // "Vorher" has to remain.
    const int undoSteps = document->availableUndoSteps();
    QApplication::clipboard()->setText(QString::fromUtf8(LongBookFile(20000)));
    {
        WhileBuilding act(
            window->RichEdit1,
            [](QProgressDialog *dialog) { QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton); },
            u"Das importierte Buch wird aufgebaut …"_qs);
        window->Importieren1->trigger();
        QVERIFY(act.Acted);
    }
    QCOMPARE(Export(*window), before);
    QCOMPARE(document->availableUndoSteps(), undoSteps);
    QVERIFY(!document->isRedoAvailable());
    QVERIFY(document->isLayoutEnabled());
    // Behind the six letters of "Vorher", where the caret stood before the import.
    QCOMPARE(window->RichEdit1->textCursor().position(), 6);
    // Without "Abbrechen", the same import goes in whole, one undo step.
    window->Importieren1->trigger();
    QVERIFY(document->toPlainText().contains(u"Der alte Turm von Tessaryn 19999"_qs));
    // A single undo has to take all 20000 paragraphs out again. This also shows that the second
    // import was complete and left one step.
    document->undo();
    QCOMPARE(Export(*window), before);
}

void TestSession::readingDialogCarriesOverToBuilding_data()
{
    QTest::addColumn<bool>("cancelBetween");
    QTest::addColumn<bool>("building");
    QTest::newRow("Abbrechen between the two") << true << true;
    QTest::newRow("no Abbrechen") << false << true;
    QTest::newRow("nothing follows") << false << false;
}

void TestSession::readingDialogCarriesOverToBuilding()
{
    QFETCH(bool, cancelBetween);
    QFETCH(bool, building);
    const auto window = OpenWindow();
    // Without a delay only for the reading. Before the building starts it is back at 800, so a
    // dialog seen at that point is the one left by the reading and not a new one.
    SetProgressDelay(0);
    const auto shownDialog = [] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QProgressDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return static_cast<QProgressDialog *>(nullptr);
    };
    const bool read = RunBesideEventLoop(window.get(), u"Öffnen"_qs, {u"wird gelesen"_qs}, [](LongWorkProgress &) {
        // Long enough for the dialog to appear before the work is done. The work runs beside the
        // event loop, so sleeping here does not stop the dialog from being drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    SetProgressDelay(800);
    QVERIFY(read);
    QProgressDialog *dialog = shownDialog();
    QVERIFY(dialog);
    if (cancelBetween)
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
    if (!building) {
        // A dialog no further work takes over must not stay on the screen. It goes from the event
        // loop, so its end is waited for.
        QTRY_VERIFY(!shownDialog());
        return;
    }
    int slices = 0;
    const SlicedWorkEnd end = RunInSlices(window.get(), u"Öffnen"_qs, {u"wird aufgebaut"_qs},
                                          [&](LongWorkProgress &) { return ++slices == 3; });
    QCOMPARE(end, cancelBetween ? SlicedWorkEnd::Cancelled : SlicedWorkEnd::Finished);
    QCOMPARE(slices, cancelBetween ? 0 : 3);
    QVERIFY(!shownDialog());
}

void TestSession::droppedFileOpens()
{
    const QString path = m_dir.filePath(u"fallen.txt"_qs);
    QVERIFY(WriteAll(path, "<DIV ALIGN=\"RIGHT\"><FONT COLOR=\"FF0000\" FACE=\"3\">Fallen gelassen</FONT></DIV><BR>\r\n"));
    const auto window = OpenWindow();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // The area inside the text pane is the widget that gets the drag and drop events, so they are
    // sent there and not to the pane itself.
    QWidget *viewport = window->RichEdit1->viewport();
    // A drop is preceded by the entering of the drag, and the target has to accept that first;
    // otherwise the system would not offer the drop at all.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(window->Session->filePath(), QFileInfo(path).absoluteFilePath());
    // Exporting the opened book gives the same bytes as the file, so alignment, colour and font
    // arrived along with the text.
    QCOMPARE(ReadAll(path), EncodeBookFile(Export(*window)));
    // The path was opened, not pasted as text.
    QVERIFY(!window->RichEdit1->document()->toPlainText().contains(u"fallen.txt"_qs));
}

void TestSession::hotExitRestoresBook()
{
    QString markup;
    int anchor = 0;
    int position = 0;
    const QString path = QFileInfo(m_dir.filePath(u"heiss.txt"_qs)).absoluteFilePath();
    {
        const auto window = OpenWindow();
        window->Session->startRecovery(m_recovery);
        TypeFormattedBook(*window);
        QVERIFY(window->Session->saveFile(path));
        Type(window->RichEdit1, u"ungespeichert"_qs);
        // Text the markup cannot carry: the copy keeps it.
        QTextCursor cursor(window->RichEdit1->document());
        // Turns the first three letters of the title blue. A paragraph in the markup has one
        // format, so this change can come back through the recovery copy alone.
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 3);
        QTextCharFormat blue;
        blue.setForeground(Qt::blue);
        cursor.mergeCharFormat(blue);
        // Anchor and position differ, which makes a selection. Both are compared after the
        // restart, so a restored caret without its selection would not pass.
        cursor.setPosition(5);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        window->RichEdit1->setTextCursor(cursor);
        markup = Export(*window);
        anchor = cursor.anchor();
        position = cursor.position();
        // The book has unsaved changes and the window has no script for questions: closing has to
        // succeed without asking, because the copy keeps the book.
        QVERIFY(window->close());
        QCOMPARE(SlotFolders(m_recovery).size(), 1);
    }
    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QCOMPARE(Export(*window), markup);
    const QTextBlock first = window->RichEdit1->document()->begin();
    // The first piece of text with a format of its own is "Das", so the blue letters were restored
    // as a separate run.
    QCOMPARE(first.begin().fragment().text(), u"Das"_qs);
    QCOMPARE(window->RichEdit1->textCursor().anchor(), anchor);
    QCOMPARE(window->RichEdit1->textCursor().position(), position);
    QCOMPARE(window->Session->filePath(), path);
    QVERIFY(window->RichEdit1->document()->isModified());
    QCOMPARE(window->windowTitle(), u"heiss.txt"_qs + Title);
    QVERIFY(window->isWindowModified());
    // The restored book is the beginning of the history. An undo step here would lead to the empty
    // document that was there before the restoring.
    QVERIFY(!window->RichEdit1->document()->isUndoAvailable());
    QVERIFY(window->Session->Note->text().contains(u"wiederhergestellt"_qs));
    // Typing and undoing it brings back the restored book, still unsaved.
    Type(window->RichEdit1, u"x"_qs);
    window->RichEdit1->undo();
    QCOMPARE(Export(*window), markup);
    // The undo returns to the restored state, and that state was never saved. It therefore must
    // not count as clean, unlike the undo back to a saved state in titleFollowsFileAndChanges.
    QVERIFY(window->RichEdit1->document()->isModified());
    QVERIFY(window->isWindowModified());
    // Once this editor's own copy is on disk, the adopted one is gone: one slot remains.
    QTRY_COMPARE(SlotFolders(m_recovery).size(), 1);
    QVERIFY(window->close());
}

// A new book left empty does not come back, nor does a note say it did: there is nothing in it.
void TestSession::blankBookIsNotRestored()
{
    {
        const auto window = OpenWindow();
        window->Session->startRecovery(m_recovery);
        QTRY_COMPARE(SlotFolders(m_recovery).size(), 1);
        QVERIFY(window->close());
    }
    QCOMPARE(SlotFolders(m_recovery).size(), 1);
    const auto window = OpenWindow();
    // The return value says whether a book came back. A copy is there, but it holds nothing, so
    // the start counts as one without a book.
    QVERIFY(!window->Session->startRecovery(m_recovery));
    QVERIFY2(!window->Session->Note->text().contains(u"wiederhergestellt"_qs), qPrintable(window->Session->Note->text()));
    QVERIFY(window->RichEdit1->document()->isEmpty());
    // The blank copy of the earlier editor gives way to this one's, so folders do not pile up with
    // every start and end.
    QTRY_COMPARE(SlotFolders(m_recovery).size(), 1);
}

void TestSession::liveEditorKeepsItsCopy()
{
    auto first = OpenWindow();
    Answers answers;
    Script(*first, answers);
    // Kept for the opening further down: the first editor's text is unsaved by then, and position
    // 1 discards it.
    answers.replies = {1};
    first->Session->startRecovery(m_recovery);
    QSignalSpy firstWritten(first->Session->recovery(), &RecoveryStore::written);
    Type(first->RichEdit1, u"Erstes Buch"_qs);
    first->Session->copyNow();
    QTRY_VERIFY(!firstWritten.isEmpty());
    // The first value of the signal tells whether the copy was written; the signal itself also
    // comes for a copy that failed.
    QVERIFY(firstWritten.last().at(0).toBool());

    // The first editor lives: the second one starts empty, in a slot of its own.
    const auto second = OpenWindow();
    QSignalSpy secondWritten(second->Session->recovery(), &RecoveryStore::written);
    second->Session->startRecovery(m_recovery);
    QTRY_COMPARE(secondWritten.size(), 1);
    QVERIFY(second->RichEdit1->document()->isEmpty());
    QVERIFY(second->Session->recovery()->slotPath() != first->Session->recovery()->slotPath());
    Type(second->RichEdit1, u"Zweites Buch"_qs);
    const QString path = m_dir.filePath(u"geteilt.txt"_qs);
    QVERIFY(second->Session->saveFile(path));
    // The second copy is the one made after the save and carries the file's path. It has to be on
    // disk before the first editor opens the same file and is warned.
    QTRY_COMPARE(secondWritten.size(), 2);
    QCOMPARE(SlotFolders(m_recovery).size(), 2);

    // A file the other editor holds opens with a warning.
    QVERIFY(first->Session->openFile(path));
    QVERIFY(first->Session->Message);
    QVERIFY(first->Session->Message->text().contains(u"anderen laufenden Bucheditor"_qs));
    QCOMPARE(first->RichEdit1->document()->toPlainText(), u"Zweites Buch"_qs);
    first->RichEdit1->selectAll();
    // Typed over the selected text, so this editor now has unsaved changes to a file that the
    // other one holds too.
    Type(first->RichEdit1, u"Erstes Buch, geändert"_qs);

    // Gone, the first one's copy is adopted by the next start; the second's stays its own.
    QVERIFY(first->close());
    // Closing is not enough here: the editor object has to be gone before its copy can be taken
    // over by the third one.
    first.reset();
    const auto third = OpenWindow();
    third->Session->startRecovery(m_recovery);
    QCOMPARE(third->RichEdit1->document()->toPlainText(), u"Erstes Buch, geändert"_qs);
    QCOMPARE(second->RichEdit1->document()->toPlainText(), u"Zweites Buch"_qs);
    QVERIFY(second->close());
    QVERIFY(third->close());
    // The slots of the second and the third editor. The first one's was taken over and is gone,
    // which shows that closing waits until the copies are in order.
    QCOMPARE(SlotFolders(m_recovery).size(), 2);
}

// Two editors, one with unsaved text, one empty, closed in that order: the unsaved book is
// the one the next start brings back, and the empty copy does not wait.
void TestSession::unsavedBookComesBackFirst()
{
    auto unsaved = OpenWindow();
    unsaved->Session->startRecovery(m_recovery);
    Type(unsaved->RichEdit1, u"Ungespeichert und wertvoll"_qs);
    auto empty = OpenWindow();
    empty->Session->startRecovery(m_recovery);
    QVERIFY(unsaved->close());
    unsaved.reset();
    // Makes the times of the two copies differ. Going by the newest copy alone would bring back
    // the empty book, and the test is to show that this does not happen.
    QTest::qWait(20);  // the empty one's copy is the newer
    QVERIFY(empty->close());
    empty.reset();
    QCOMPARE(SlotFolders(m_recovery).size(), 2);

    // Started twice, because restoring must not use the copy up: after the first round the book,
    // still unsaved, has to come back a second time.
    for (int start = 0; start < 2; ++start) {
        const auto window = OpenWindow();
        window->Session->startRecovery(m_recovery);
        QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Ungespeichert und wertvoll"_qs);
        QVERIFY(window->RichEdit1->document()->isModified());
        QCOMPARE(window->Session->Note->text(), u"Buch aus der Sicherungskopie wiederhergestellt."_qs);
        // The empty copy is gone, the adopted one once this editor's own copy is on disk.
        QTRY_COMPARE(SlotFolders(m_recovery).size(), 1);
        QVERIFY(window->close());
    }
}

// A start with a file named: that file's own copy comes back, with the author's unsaved
// changes; a copy of another book waits instead of being restored under the file.
void TestSession::namedFileAtStart()
{
    const QString named = QFileInfo(m_dir.filePath(u"genannt.txt"_qs)).absoluteFilePath();
    auto other = OpenWindow();
    other->Session->startRecovery(m_recovery);
    Type(other->RichEdit1, u"Ein anderes Buch, ungespeichert"_qs);
    QVERIFY(other->close());
    other.reset();

    {
        const auto window = OpenWindow();
        // The waiting copy has no file, so it does not belong to the file named here. The start
        // reports that nothing was restored and mentions the waiting copy in the note.
        QVERIFY(!window->Session->startRecovery(m_recovery, named));
        QCOMPARE(window->RichEdit1->document()->toPlainText(), QString());
        QVERIFY(!window->RichEdit1->document()->isModified());
        QCOMPARE(window->Session->Note->text(), u"Eine Sicherungskopie wartet (Datei → Sicherungskopien…)."_qs);
        // Gives the book its file name and then an unsaved change, so the copy left on closing
        // belongs to the named file and is ahead of it.
        QVERIFY(window->Session->saveFile(named));
        Type(window->RichEdit1, u"Das genannte Buch"_qs);
        QVERIFY(window->close());
    }
    QTest::qWait(20);  // the named file's copy is the newer

    const auto window = OpenWindow();
    QVERIFY(window->Session->startRecovery(m_recovery, m_dir.filePath(u"genannt.txt"_qs)));
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Das genannte Buch"_qs);
    QVERIFY(window->RichEdit1->document()->isModified());
    QCOMPARE(window->Session->filePath(), named);
    QCOMPARE(window->Session->Note->text(),
             u"Buch aus der Sicherungskopie wiederhergestellt. Eine weitere Sicherungskopie wartet (Datei → Sicherungskopien…)."_qs);
    // The other book still waits, untouched.
    const QList<RecoveryStore::WaitingCopy> waiting = window->Session->recovery()->waitingCopies();
    // The note spoke of one more copy, and this looks at the copy itself: it has no file, is still
    // marked as unsaved, and was not taken over by a start that was about another book.
    QCOMPARE(waiting.size(), 1);
    QVERIFY(waiting.front().book.filePath.isEmpty());
    QVERIFY(waiting.front().book.modified);
    QVERIFY(window->close());
}

void TestSession::onlyFirstFileOpens_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("note");
    // %2 is the second file of the command line, %3 the third, and so on; the first is the one
    // that opens. Up to three others are named in full. With six files two are named, and the
    // remaining three are counted.
    QTest::newRow("two") << 2 << false << u"„%2“ nicht."_qs;
    QTest::newRow("three") << 3 << false << u"„%2“ und „%3“ nicht."_qs;
    QTest::newRow("four") << 4 << false << u"„%2“, „%3“ und „%4“ nicht."_qs;
    QTest::newRow("six, the first restored from its copy")
        << 6 << true << u"„%2“, „%3“ und 3 weitere nicht."_qs;
}

// The window holds one book: of several files named at the start, the first opens (or its
// copy comes back), and the note names the others, beside the start's own note.
void TestSession::onlyFirstFileOpens()
{
    QFETCH(int, files);
    QFETCH(bool, restored);
    QFETCH(QString, note);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        paths.append(QFileInfo(m_dir.filePath(QStringLiteral("buch-%1.txt").arg(i))).absoluteFilePath());
        QVERIFY(WriteAll(paths.last(), QStringLiteral("<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Buch %1"
                                                      "</FONT></DIV><BR>\r\n")
                                           .arg(i)
                                           .toUtf8()));
    }
    QString expected = u"Nur die erste Datei wird geöffnet, ein Buch zur Zeit; "_qs + note;
    // "%%1" with the number 2 filled in gives "%2", the mark to be replaced by the path of the
    // second file, which has index 1. The last row has no marks for its later files, and replacing
    // them changes nothing.
    for (int i = 1; i < files; ++i)
        expected.replace(QStringLiteral("%%1").arg(i + 1), QDir::toNativeSeparators(paths.at(i)));
    if (restored) {
        const QString slot = m_recovery + u"/tot"_qs;
        QVERIFY(QDir().mkpath(slot));
        RecoveryBook book = OneParagraphBook(u"Buch 0, weiter"_qs);
        // The copy carries the path of the first file and a longer text than the file has, so the
        // text in the window tells which of the two was used.
        book.filePath = paths.front();
        book.modified = true;
        QVERIFY(WriteAll(slot + u"/kopie-0"_qs, EncodeRecoveryBook(book)));
        expected.prepend(u"Buch aus der Sicherungskopie wiederhergestellt. "_qs);
    }

    const auto window = OpenWindow();
    ShowThenOpen(*window, paths, m_recovery);
    QTRY_COMPARE(window->Session->filePath(), paths.front());
    QCOMPARE(window->RichEdit1->document()->toPlainText(), restored ? u"Buch 0, weiter"_qs : u"Buch 0"_qs);
    // The start's own note and the note about the other files have to stand side by side in one
    // line; the later one must not replace the earlier.
    QTRY_COMPARE(window->Session->Note->text(), expected);
    QVERIFY(window->Session->Note->isVisible());
    QVERIFY2(!window->Session->Message, qPrintable(window->Session->Message ? window->Session->Message->text() : QString()));
    QVERIFY(window->close());
}

void TestSession::startBusyOnlyForABook_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("waiting");
    QTest::newRow("nothing to come") << false << false;
    QTest::newRow("a file named") << true << false;
    QTest::newRow("a copy waiting") << false << true;
}

// The busy cursor is there from the first frame when a book is to come, and not at all when
// none can; the window's icon comes once the first frame is shown.
void TestSession::startBusyOnlyForABook()
{
    QFETCH(bool, named);
    QFETCH(bool, waiting);
    QStringList files;
    if (named) {
        files.append(m_dir.filePath(u"buch.txt"_qs));
        QVERIFY(WriteAll(files.front(), QByteArrayLiteral("Buch\r\n")));
    }
    if (waiting) {
        const QString slot = m_recovery + u"/tot"_qs;
        QVERIFY(QDir().mkpath(slot));
        RecoveryBook book = OneParagraphBook(u"Wartend"_qs);
        book.modified = true;
        QVERIFY(WriteAll(slot + u"/kopie-0"_qs, EncodeRecoveryBook(book)));
    }

    const auto window = OpenWindow();
    ShowThenOpen(*window, files, m_recovery);
    // Read right after the call, before the event loop has run. What is seen here is therefore the
    // state of the first frame, and the icon must still be missing.
    const QCursor *cursor = QGuiApplication::overrideCursor();
    QCOMPARE(cursor ? cursor->shape() : Qt::ArrowCursor, named || waiting ? Qt::WaitCursor : Qt::ArrowCursor);
    QVERIFY(window->windowIcon().isNull());
    QTRY_VERIFY(!window->windowIcon().isNull());
    // No override cursor may be left, not even one with the ordinary arrow, since it would cover
    // the pointers of the widgets for as long as the program runs.
    QTRY_COMPARE(QGuiApplication::overrideCursor(), nullptr);
    QTRY_COMPARE(window->RichEdit1->document()->toPlainText(), named ? u"Buch"_qs : waiting ? u"Wartend"_qs : QString());
    QVERIFY(window->close());
}

void TestSession::commandLineAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The platform the program is given; none (and no display) for help and version.
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("exitCode");
    // The expected beginning of what is printed, while the next column is looked for anywhere in
    // the error output. An empty value in this column means that nothing at all may be printed
    // there.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("error");

    const QString usage = u"Aufruf: tessaryn-bucheditor [Optionen] [--] [Datei]\n"_qs;
    const QString version = u"Tessaryn Bucheditor 0.9\n"_qs;
    QTest::newRow("--help") << QStringList{u"--help"_qs} << QString() << 0 << usage << QString();
    QTest::newRow("-h") << QStringList{u"-h"_qs} << QString() << 0 << usage << QString();
    QTest::newRow("--version") << QStringList{u"--version"_qs} << QString() << 0 << version << QString();
    // Help and version win over everything else on the command line, wherever they stand: after a
    // file, after the toolkit's options, and beside an unknown option.
    QTest::newRow("-v after a file") << QStringList{u"buch.txt"_qs, u"-v"_qs} << QString() << 0 << version << QString();
    QTest::newRow("the toolkit's own option first")
        << QStringList{u"-style"_qs, u"fusion"_qs, u"--version"_qs} << QString() << 0 << version << QString();
    QTest::newRow("an option only X11 takes") << QStringList{u"-display"_qs, u":5"_qs, u"--help"_qs} << QString() << 0
                                              << usage << QString();
    QTest::newRow("help beside an unknown option")
        << QStringList{u"--gibtsnicht"_qs, u"-h"_qs} << QString() << 0 << usage << QString();
    QTest::newRow("unknown long option") << QStringList{u"--gibtsnicht"_qs, u"buch.txt"_qs} << u"offscreen"_qs << 2
                                         << QString() << u"tessaryn-bucheditor: Die Option „--gibtsnicht“ gibt es nicht.\n"_qs;
    QTest::newRow("a value with no option name") << QStringList{u"--=x"_qs} << u"offscreen"_qs << 2 << QString()
                                                 << u"tessaryn-bucheditor: Die Option „--=x“ gibt es nicht.\n"_qs;
    // Letters behind a single dash count as separate options, so "-xy" is reported as two unknown
    // ones, with the plural in the message.
    QTest::newRow("unknown short options")
        << QStringList{u"-xy"_qs} << u"offscreen"_qs << 2 << QString()
        << u"tessaryn-bucheditor: Die Optionen „-x“ und „-y“ gibt es nicht.\n"_qs;
#ifndef Q_OS_WIN
    QTest::newRow("unknown option without a display")
        << QStringList{u"--gibtsnicht"_qs} << QString() << 2 << QString()
        << u"tessaryn-bucheditor: Die Option „--gibtsnicht“ gibt es nicht.\n"_qs;
    // No window and no copy, and no usage either: nothing was wrong with the command line.
    QTest::newRow("a start without a display") << QStringList{u"buch.txt"_qs} << QString() << 1 << QString()
                                               << u"tessaryn-bucheditor: Keine grafische Anzeige gefunden"_qs;
#endif
}

// The program itself, in a home of its own: help and version are printed and end it, with no
// window, no display and no recovery copy; an unknown option is an error with the usage. The
// Windows program, which has no console of its own, writes to its parent's: into a pipe in that
// console's code page, or the system's where there is none.
void TestSession::commandLineAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, error);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taken out so that the desktop on which the tests run lends the program neither a display nor
    // a platform, and so that its folders lie in the temporary home and not where these variables
    // point.
    for (const QString &name : {u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs, u"XDG_STATE_HOME"_qs,
                                u"XDG_CONFIG_HOME"_qs})
        environment.remove(name);
    environment.insert(u"HOME"_qs, home.path());
    environment.insert(u"LC_ALL"_qs, u"C.UTF-8"_qs);
    if (!platform.isEmpty())
        environment.insert(u"QT_QPA_PLATFORM"_qs, platform);
    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.setWorkingDirectory(home.path());
    editor.start(QStringLiteral(BUCH_EDITOR), arguments);
    QVERIFY(editor.waitForFinished(30000));
#ifdef Q_OS_WIN
    const auto decode = [](const QByteArray &bytes) {
        const UINT console = GetConsoleOutputCP();
        const UINT codePage = console != 0 ? console : GetACP();
        // One wide character for each byte is enough room, since a character needs at least as
        // many bytes as it gives units. If the conversion fails it reports 0, and the result is an
        // empty text.
        std::wstring wide(std::size_t(bytes.size()), L'\0');
        const int size = MultiByteToWideChar(codePage, 0, bytes.constData(), int(bytes.size()), wide.data(),
                                             int(wide.size()));
        return QString::fromStdWString(wide.substr(0, std::size_t(size > 0 ? size : 0)));
    };
#else
    const auto decode = [](const QByteArray &bytes) { return QString::fromUtf8(bytes); };
#endif
    const QString printed = decode(editor.readAllStandardOutput());
    const QString errors = decode(editor.readAllStandardError());
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QVERIFY2(editor.exitCode() == exitCode, qPrintable(errors));
    if (out.isEmpty()) {
        QCOMPARE(printed, QString());
    } else {
        QVERIFY2(printed.startsWith(out), qPrintable(printed));
        // Help and version belong to the standard output alone. With an unknown option beside
        // them, the usage must not turn up a second time among the errors.
        QVERIFY2(!errors.contains(u"Aufruf:"_qs), qPrintable(errors));
    }
    if (!error.isEmpty()) {
        QVERIFY2(errors.contains(error), qPrintable(errors));
        QVERIFY2(errors.contains(u"\nAufruf: tessaryn-bucheditor"_qs) == (exitCode == 2), qPrintable(errors));
    }
    // The folder for the recovery copies has not even been created, so the program ended before a
    // session was started, in the error cases as well.
    QVERIFY(!QFileInfo::exists(home.filePath(u".local/state/tessaryn-bucheditor"_qs)));
}

// After "--" every argument is a file: "-x.txt" opens, as the copy the program writes of it
// shows.
void TestSession::doubleDashEndsOptions()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows program is started by the Windows tests");
#endif
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = QFileInfo(home.filePath(u"-x.txt"_qs)).absoluteFilePath();
    QVERIFY(WriteAll(path, "<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Strich davor</FONT></DIV><BR>\r\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"XDG_STATE_HOME"_qs);
    environment.remove(u"XDG_CONFIG_HOME"_qs);
    environment.insert(u"HOME"_qs, home.path());
    environment.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    QProcess editor;
    editor.setProcessEnvironment(environment);
    // The file is named without a folder, so it has to be found relative to this one. A leading
    // "./" would hide the dash that this test is about.
    editor.setWorkingDirectory(home.path());
    editor.start(QStringLiteral(BUCH_EDITOR), {u"--"_qs, u"-x.txt"_qs});
    QVERIFY(editor.waitForStarted());
    const QString folder = home.filePath(u".local/state/tessaryn-bucheditor"_qs);
    // The program runs in a process of its own, and the copy it writes is the only sign that the
    // file was opened. A copy that is missing or not yet readable counts as not there, and the
    // question is put again until the time is up.
    const auto opened = [&] {
        for (const QString &slot : SlotFolders(folder)) {
            for (const QString &name : {u"kopie-0"_qs, u"kopie-1"_qs}) {
                const RecoveryRead read = DecodeRecoveryBook(ReadAll(folder + u'/' + slot + u'/' + name));
                if (read.status == RecoveryRead::Ok && read.book.filePath == path)
                    return read.book.text == u"Strich davor"_qs;
            }
        }
        return false;
    };
    const bool ok = QTest::qWaitFor(opened, 30000);
    editor.terminate();
    // The program is stopped and waited for before the result is checked, so a failing test leaves
    // no editor running, and the error output is complete when it is shown.
    QVERIFY(editor.waitForFinished(10000));
    QVERIFY2(ok, editor.readAllStandardError().constData());
    // A request to terminate has to lead to an ordinary end. A process killed by the signal would
    // be reported as crashed.
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
}

void TestSession::openingFileTakesItsWaitingCopy_data()
{
    QTest::addColumn<bool>("fromRecentList");
    QTest::newRow("Öffnen") << false;
    QTest::newRow("Zuletzt geöffnet") << true;
}

// A file opened later, not named at the start, brings its newer unsaved changes as the start
// would; the file stays as it was.
void TestSession::openingFileTakesItsWaitingCopy()
{
    QFETCH(bool, fromRecentList);
    const QString path = QFileInfo(m_dir.filePath(u"wartend.txt"_qs)).absoluteFilePath();
    {
        const auto gone = OpenWindow();
        gone->Session->startRecovery(m_recovery);
        Type(gone->RichEdit1, u"Gespeichert"_qs);
        QVERIFY(gone->Session->saveFile(path));
        Type(gone->RichEdit1, u" und ungespeichert"_qs);
        QVERIFY(gone->close());
    }
    const QByteArray onDisk = ReadAll(path);
    QTest::qWait(20);

    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    // Another file is named at the start, so the waiting copy is left alone and is still there
    // when its own file is opened below.
    QVERIFY(!window->Session->startRecovery(m_recovery, m_dir.filePath(u"anderes.txt"_qs)));
    QCOMPARE(window->Session->recovery()->waitingCopies().size(), 1);
    answers.path = path;
    QVERIFY(fromRecentList ? window->Session->openRecent(path) : window->Session->open());
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Gespeichert und ungespeichert"_qs);
    QVERIFY(window->RichEdit1->document()->isModified());
    QCOMPARE(window->Session->filePath(), path);
    QCOMPARE(window->Session->Note->text(), u"Die ungespeicherten Änderungen aus der Sicherungskopie sind geöffnet; die "
                                            "Datei selbst ist unverändert."_qs);
    QVERIFY(answers.asked.isEmpty());
    // The changes are in the window only. Until the author saves, the file keeps the bytes it had
    // before.
    QCOMPARE(ReadAll(path), onDisk);
    QVERIFY(window->Session->recovery()->waitingCopies().isEmpty());

    // Once saved, the file opens as it is.
    QVERIFY(window->Session->save());
    QVERIFY(window->Session->newBook());
    QVERIFY(window->Session->open());
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Gespeichert und ungespeichert"_qs);
    QVERIFY(!window->RichEdit1->document()->isModified());
    QVERIFY(window->close());
}

// Copies beyond the one restored wait in "Datei → Sicherungskopien…", never a running
// editor's; the chosen one opens as a file would, after the question about the current book.
void TestSession::waitingCopiesOpenFromTheList()
{
    const QString saved = QFileInfo(m_dir.filePath(u"gesichert.txt"_qs)).absoluteFilePath();
    // Three editors side by side, each with unsaved changes, closed oldest first.
    auto first = OpenWindow();
    first->Session->startRecovery(m_recovery);
    Type(first->RichEdit1, u"Das älteste Buch, mit einem Anfang, der länger ist als vierzig Zeichen"_qs);
    auto second = OpenWindow();
    second->Session->startRecovery(m_recovery);
    Type(second->RichEdit1, u"Gesichert"_qs);
    QVERIFY(second->Session->saveFile(saved));
    Type(second->RichEdit1, u" und mehr"_qs);
    auto third = OpenWindow();
    third->Session->startRecovery(m_recovery);
    Type(third->RichEdit1, u"Das neueste Buch"_qs);
    // Closed one after the other with a pause, so that the times of the copies have a clear order:
    // the first editor's is the oldest and the third one's the newest. The loop takes pointers
    // because each editor is destroyed in it.
    for (auto *window : {&first, &second, &third}) {
        QVERIFY((*window)->close());
        window->reset();
        QTest::qWait(20);
    }

    // A running editor's copy is never listed.
    const auto running = OpenWindow();
    QSignalSpy runningWritten(running->Session->recovery(), &RecoveryStore::written);
    running->Session->startRecovery(m_recovery);
    // The newest copy comes back first, and two are left. The next editor takes the newer of
    // those, "Gesichert und mehr", which leaves the oldest one for the list.
    QCOMPARE(running->RichEdit1->document()->toPlainText(), u"Das neueste Buch"_qs);
    QCOMPARE(running->Session->Note->text(),
             u"Buch aus der Sicherungskopie wiederhergestellt. 2 weitere Sicherungskopien warten (Datei → Sicherungskopien…)."_qs);
    QTRY_VERIFY(!runningWritten.isEmpty());

    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Gesichert und mehr"_qs);
    QCOMPARE(window->Session->Note->text(),
             u"Buch aus der Sicherungskopie wiederhergestellt. Eine weitere Sicherungskopie wartet (Datei → Sicherungskopien…)."_qs);

    // The list, as the dialog shows it: through the real dialog, the copy chosen with Enter.
    QList<QStringList> rows;
    window->Session->ChooseCopy = [&](const QList<RecoveryStore::WaitingCopy> &copies) {
        // Set up before the dialog opens, as the call below does not return until it is closed.
        // The timer fires inside the dialog and reads the rows before Enter chooses one.
        QTimer::singleShot(0, window.get(), [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            auto *list = dialog ? dialog->findChild<QTreeWidget *>() : nullptr;
            // Without the expected list there is nothing to choose. Closing whatever is open keeps
            // the test from waiting for ever, and the checks below then fail.
            if (!list) {
                if (dialog)
                    dialog->close();
                return;
            }
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QStringList row;
                for (int column = 0; column < list->columnCount(); ++column)
                    row.append(list->topLevelItem(i)->text(column));
                rows.append(row);
            }
            QTest::keyClick(list, Qt::Key_Return);
        });
        return ChooseRecoveryCopy(window.get(), copies);
    };
    answers.replies = {1};  // Verwerfen
    QVERIFY(window->Session->openRecoveryCopy());
    QCOMPARE(answers.asked.size(), 1);
    QVERIFY(answers.asked.front().contains(u"ungespeicherte Änderungen"_qs));
    QCOMPARE(rows.size(), 1);
    // The beginning of the text is cut to 40 characters: 39 of the book and the ellipsis. The book
    // has no file and therefore appears under the same name as in the title.
    QCOMPARE(rows.front().mid(0, 2), QStringList({u"Unbenannt"_qs, u"Das älteste Buch, mit einem Anfang, der…"_qs}));
    // Goes on with the fourth column and leaves the third out of the comparison. The count is that
    // of the whole text, 70 characters, not of the shortened beginning.
    QCOMPARE(rows.front().mid(3), QStringList({u"70 Zeichen"_qs, u"ja"_qs}));
    QCOMPARE(window->RichEdit1->document()->toPlainText(),
             u"Das älteste Buch, mit einem Anfang, der länger ist als vierzig Zeichen"_qs);
    QVERIFY(window->RichEdit1->document()->isModified());
    QCOMPARE(window->Session->filePath(), QString());
    QCOMPARE(window->Session->Note->text(), u"Sicherungskopie geöffnet."_qs);
    // Adopted: its slot goes once this editor's copy of it is on disk; two editors run.
    QTRY_COMPARE(SlotFolders(m_recovery).size(), 2);
    RecoveryBook own;
    const QDir slot(window->Session->recovery()->slotPath());
    for (const QString &name : slot.entryList({u"kopie-*"_qs}, QDir::Files)) {
        const RecoveryRead read = DecodeRecoveryBook(ReadAll(slot.filePath(name)));
        // The later of the two copies wins. It has to hold the adopted book, since the old slot
        // was allowed to go only because this copy exists.
        if (read.status == RecoveryRead::Ok && read.book.generation >= own.generation)
            own = read.book;
    }
    QCOMPARE(own.text, u"Das älteste Buch, mit einem Anfang, der länger ist als vierzig Zeichen"_qs);

    // Nothing waits now.
    answers.asked.clear();
    QVERIFY(!window->Session->openRecoveryCopy());
    QVERIFY(answers.asked.isEmpty());
    QCOMPARE(window->Session->Message->text(), u"Es wartet keine Sicherungskopie."_qs);
    QVERIFY(running->close());
    QVERIFY(window->close());
}

// A power cut at any moment leaves the adopted book on disk: in its old slot until a copy of
// this store that was asked for after the adoption is written, not an earlier one.
void TestSession::adoptedCopyGoesOnlyAfterItsBookIsOnDisk()
{
    const QString dead = m_recovery + u"/tot"_qs;
    QVERIFY(QDir().mkpath(dead));
    QVERIFY(WriteAll(dead + u"/kopie-0"_qs, EncodeRecoveryBook(OneParagraphBook(u"Hinterlassen"_qs))));
    RecoveryStore store(nullptr);
    QSignalSpy written(&store, &RecoveryStore::written);
    const RecoveryBook older = OneParagraphBook(u"Vorher"_qs);
    const RecoveryStore::Adoption adoption = store.start(m_recovery);
    QVERIFY(adoption.error.isEmpty());
    QCOMPARE(adoption.book.value_or(RecoveryBook()).text, u"Hinterlassen"_qs);
    // A copy asked for after the adoption and holding the adopted book. Once it is written, the
    // old slot is no longer needed and its copy goes.
    store.write(OneParagraphBook(u"Hinterlassen"_qs));
    QTRY_VERIFY(!QFile::exists(dead + u"/kopie-0"_qs));

    // Left again by an editor that is gone, and adopted while this store writes another
    // book: that write finishing does not let the adopted copy go.
    QVERIFY(QDir().mkpath(dead));
    QVERIFY(WriteAll(dead + u"/kopie-0"_qs, EncodeRecoveryBook(OneParagraphBook(u"Wieder hinterlassen"_qs))));
    const QList<RecoveryStore::WaitingCopy> waiting = store.waitingCopies();
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.front().book.text, u"Wieder hinterlassen"_qs);
    written.clear();
    // Asked for before the adoption and holding another book. It may finish after the adoption,
    // and that must not be mistaken for the copy that makes the old slot unnecessary.
    store.write(older);
    QString error;
    const std::optional<RecoveryBook> book = store.adopt(waiting.front().slot, &error);
    QVERIFY2(book, qPrintable(error));
    QVERIFY(store.waitingCopies().isEmpty());
    QTRY_COMPARE(written.size(), 1);
    // Time for a wrong removal to show itself. Without the wait, the copy might still be there
    // just because nothing had got round to deleting it.
    QTest::qWait(50);
    QVERIFY(QFile::exists(dead + u"/kopie-0"_qs));

    // Now the adopted book itself is written by this store, and the old folder goes with
    // everything in it.
    store.write(*book);
    QTRY_COMPARE(written.size(), 2);
    QTRY_VERIFY(!QDir(dead).exists());
    store.stop();
}

// Written over the author's file and compared with it again at the end, to show that a declined
// save left the other program's text as it was.
const QByteArray OtherProgramsBook(
    "<DIV ALIGN=\"LEFT\"><FONT COLOR=\"000000\" FACE=\"1\">Die Fassung eines anderen Programms</FONT></DIV><BR>\r\n");

void TestSession::restoredBookMeetsChangedFile_data()
{
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("book");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("message");

    const QString restored = u"Buch aus der Sicherungskopie wiederhergestellt."_qs;
    QTest::newRow("saved, file unchanged") << false << u"none"_qs << u"Meine Fassung"_qs << false << restored << QString();
    QTest::newRow("saved, file rewritten") << false << u"rewritten"_qs << u"Die Fassung eines anderen Programms"_qs
                                           << false
                                           << restored + u" Die Datei „%1“ wurde seit der letzten Sitzung geändert und neu gelesen."_qs
                                           << QString();
    // A newer time with the same content is no change: the book is not read again, and the note
    // says nothing about the file.
    QTest::newRow("saved, file only touched") << false << u"touched"_qs << u"Meine Fassung"_qs << false << restored << QString();
    QTest::newRow("saved, file removed") << false << u"removed"_qs << u"Meine Fassung"_qs << true
                                         << restored + u" Die Datei „%1“ gibt es nicht mehr; das Buch ist ungespeichert."_qs
                                         << QString();
    QTest::newRow("unsaved, file removed") << true << u"removed"_qs << u"Meine Fassung, weiter"_qs << true
                                           << restored + u" Die Datei „%1“ gibt es nicht mehr; das Buch ist ungespeichert."_qs
                                           << QString();
    QTest::newRow("unsaved, file rewritten")
        << true << u"rewritten"_qs << u"Meine Fassung, weiter"_qs << true << restored
        << u"Die Datei „%1“ wurde seit der letzten Sitzung von einem anderen Programm geändert. Das wiederhergestellte "
           "Buch mit seinen ungespeicherten Änderungen beruht auf der früheren Fassung; vor dem Speichern wird gefragt, "
           "ob die Datei überschrieben werden soll."_qs;
}

// Another program changed the book's file between two sessions.
void TestSession::restoredBookMeetsChangedFile()
{
    QFETCH(bool, unsaved);
    QFETCH(QString, change);
    QFETCH(QString, book);
    QFETCH(bool, modified);
    QFETCH(QString, note);
    QFETCH(QString, message);
    const QString path = QFileInfo(m_dir.filePath(QStringLiteral("wieder-%1.txt").arg(QString::fromUtf8(QTest::currentDataTag()))))
                             .absoluteFilePath();
    {
        const auto window = OpenWindow();
        window->Session->startRecovery(m_recovery);
        Type(window->RichEdit1, u"Meine Fassung"_qs);
        QVERIFY(window->Session->saveFile(path));
        if (unsaved)
            Type(window->RichEdit1, u", weiter"_qs);
        QVERIFY(window->close());
    }
    // Set by hand to five seconds after the save, so the change shows even on a file system that
    // keeps time coarsely and however fast the test runs.
    const QDateTime later = QFileInfo(path).lastModified().addSecs(5);
    if (change == u"rewritten"_qs) {
        QVERIFY(WriteAll(path, OtherProgramsBook));
    } else if (change == u"removed"_qs) {
        QVERIFY(QFile::remove(path));
    }
    if (change == u"rewritten"_qs || change == u"touched"_qs) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(later, QFileDevice::FileModificationTime));
    }

    const auto window = OpenWindow();
    Answers answers;
    Script(*window, answers);
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), book);
    QCOMPARE(window->RichEdit1->document()->isModified(), modified);
    QCOMPARE(window->isWindowModified(), modified);
    QCOMPARE(window->Session->filePath(), path);
    // The path is filled in only where the text has a place for it; elsewhere the toolkit would
    // complain about an argument with no mark.
    QCOMPARE(window->Session->Note->text(), note.contains(u"%1"_qs) ? note.arg(QDir::toNativeSeparators(path)) : note);
    if (message.isEmpty()) {
        // That no message comes can only be seen by waiting a little, because it is shown from the
        // event loop after the start, as the other branch has to wait for it too.
        QTest::qWait(50);
        QVERIFY2(!window->Session->Message, qPrintable(window->Session->Message ? window->Session->Message->text() : QString()));
    } else {
        QTRY_VERIFY(window->Session->Message);
        QCOMPARE(window->Session->Message->text(), message.arg(QDir::toNativeSeparators(path)));
        // The save still asks before it writes over the other program's file.
        answers.replies = {1};
        QVERIFY(!window->Session->save());
        QCOMPARE(answers.asked.size(), 1);
        QVERIFY(answers.asked.front().contains(u"anderen Programm"_qs));
        QCOMPARE(ReadAll(path), OtherProgramsBook);
    }
    QVERIFY(window->close());
}

// Wine numbers its processes afresh each time it starts, so the editor started after a crash
// may carry the dead one's number.
void TestSession::lockOfEarlierProcessWithSameNumberIsStale()
{
    QByteArray ownLock;
    {
        // A real lock file made by this very process gives the content for the false one, so the
        // process number in it belongs to a program that is alive. The lock itself is released at
        // the end of the block.
        QLockFile probe(m_dir.filePath(u"probe.lock"_qs));
        QVERIFY(probe.tryLock(0));
        ownLock = ReadAll(probe.fileName());
    }
    QVERIFY(ownLock.startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
    const QString slot = m_recovery + u"/vorher"_qs;
    QVERIFY(QDir().mkpath(slot));
    QVERIFY(WriteAll(slot + u"/kopie-0"_qs, EncodeRecoveryBook(OneParagraphBook(u"Vor dem Absturz"_qs))));
    // The lock names a running process, this one, yet nobody holds the slot. Going by the number
    // alone, the editor would take the book for that of a living neighbour and leave it waiting.
    QVERIFY(WriteAll(slot + u"/sperre"_qs, ownLock));

    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Vor dem Absturz"_qs);
    QVERIFY(window->close());
}

void TestSession::unreadableCopiesSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated") << u"truncated"_qs;
    QTest::newRow("byte flipped") << u"flipped"_qs;
    QTest::newRow("newer version") << u"newer"_qs;
    QTest::newRow("not a copy") << u"foreign"_qs;
}

void TestSession::unreadableCopiesSetAside()
{
    QFETCH(QString, damage);
    QByteArray bytes = EncodeRecoveryBook(OneParagraphBook(u"Beschädigt"_qs));
    // The copy is readable before it is damaged, so the refusal below comes from the damage and
    // not from a book that was built wrongly.
    QCOMPARE(DecodeRecoveryBook(bytes).status, RecoveryRead::Ok);
    if (damage == u"truncated"_qs) {
        bytes.chop(3);
    } else if (damage == u"flipped"_qs) {
        // Changes a single bit in the middle of the copy. The length stays right, so the reader
        // has to notice it from the content.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    } else if (damage == u"foreign"_qs) {
        bytes = "Einkaufsliste: Brot, Milch";
    } else {
        // A later version in a header whose checksum fits: a later program's copy, not damage.
        bytes[8] = char(bytes[8] + 1);
        // The checksum over the first 20 bytes is stored right behind them, lowest byte first. It
        // has to be computed again after the version was raised; otherwise the header would count
        // as damaged, and the copy would not be recognised as one from a later version.
        qToLittleEndian(RecoveryChecksum(QByteArrayView(bytes).first(20)), bytes.data() + 20);
        QCOMPARE(DecodeRecoveryBook(bytes).status, RecoveryRead::NewerVersion);
    }
    QVERIFY(DecodeRecoveryBook(bytes).status != RecoveryRead::Ok);
    const QString slot = m_recovery + u"/tot"_qs;
    QVERIFY(QDir().mkpath(slot));
    QVERIFY(WriteAll(slot + u"/kopie-0"_qs, bytes));

    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    QVERIFY(window->RichEdit1->document()->isEmpty());
    QVERIFY(window->Session->recovery()->isRunning());
    QVERIFY(!QFile::exists(slot + u"/kopie-0"_qs));
    const QDir aside(m_recovery + u'/' + RecoveryStore::SetAsideFolder.toString());
    const QStringList kept = aside.entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    // Put aside with every byte as it was, so that a copy from a later version can still be read
    // by that version.
    QCOMPARE(ReadAll(aside.filePath(kept.front())), bytes);
    QVERIFY(window->Session->Note->text().contains(u"beiseitegelegt"_qs));
}

void TestSession::damagedNewestCopyRestoresOlderBook_data()
{
    QTest::addColumn<bool>("newestDamaged");
    QTest::newRow("newest cut") << true;
    QTest::newRow("older damaged") << false;
}

// A slot's two generations, one of them unreadable: the good one comes back, and when the
// unreadable one was the later write, the note says the book may lack its latest changes.
void TestSession::damagedNewestCopyRestoresOlderBook()
{
    QFETCH(bool, newestDamaged);
    const QString slot = m_recovery + u"/tot"_qs;
    QVERIFY(QDir().mkpath(slot));
    RecoveryBook good = OneParagraphBook(u"Gutes Buch"_qs);
    good.modified = true;
    RecoveryBook other = OneParagraphBook(u"Gutes Buch, weiter"_qs);
    other.modified = true;
    // The intact copy has generation 1, so 2 makes the damaged one the later write and 0 the
    // earlier. The note about missing changes may appear in the first case only.
    other.generation = newestDamaged ? 2 : 0;
    QByteArray damaged = EncodeRecoveryBook(other);
    // Cut after encoding, so the copy cannot be decoded and its generation is no longer to be had
    // from a readable book.
    damaged.chop(3);
    const QString goodPath = slot + u"/kopie-1"_qs;
    const QString damagedPath = slot + u"/kopie-0"_qs;
    QVERIFY(WriteAll(goodPath, EncodeRecoveryBook(good)));
    QVERIFY(WriteAll(damagedPath, damaged));
    const QDateTime goodTime = QFileInfo(goodPath).lastModified();
    {
        QFile file(damagedPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time of the file is made to agree with the generation: two seconds after the intact
        // copy, or a minute before it. Written one right after the other, the two files could
        // carry the same time.
        QVERIFY(file.setFileTime(goodTime.addSecs(newestDamaged ? 2 : -60), QFileDevice::FileModificationTime));
    }

    const auto window = OpenWindow();
    QVERIFY(window->Session->startRecovery(m_recovery));
    QCOMPARE(window->RichEdit1->document()->toPlainText(), u"Gutes Buch"_qs);
    QVERIFY(window->RichEdit1->document()->isModified());
    const QString older = newestDamaged ? u" Die neueste Kopie dieses Buchs ließ sich nicht lesen: wiederhergestellt ist ein "
                                          "älterer Stand, dem die letzten Änderungen fehlen können."_qs
                                        : QString();
    const QString aside = QDir::toNativeSeparators(QFileInfo(m_recovery + u"/beiseite"_qs).absoluteFilePath());
    QCOMPARE(window->Session->Note->text(),
             u"Buch aus der Sicherungskopie wiederhergestellt."_qs + older
                 + u" 1 unlesbare Sicherungskopie beiseitegelegt in „%1“."_qs.arg(aside));
    QVERIFY(window->close());
}

void TestSession::failedCopyKeepsLastGoodOne()
{
    if (!CanFillDisk)
        QSKIP("no way to fill the disk here");
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QTRY_COMPARE(written.size(), 1);
    Type(window->RichEdit1, u"Gute Kopie"_qs);
    window->Session->copyNow();
    QTRY_COMPARE(written.size(), 2);
    QVERIFY(written.last().at(0).toBool());
    const QString slot = window->Session->recovery()->slotPath();
    // The texts of the copies that can be read, sorted, so that the comparison does not depend on
    // which of the files holds which text. A file that was spoiled would drop out of the list.
    const auto goodCopies = [&] {
        QStringList texts;
        for (const QString &name : QDir(slot).entryList({u"kopie-*"_qs}, QDir::Files)) {
            const RecoveryRead read = DecodeRecoveryBook(ReadAll(slot + u'/' + name));
            if (read.status == RecoveryRead::Ok)
                texts.append(read.book.text);
        }
        texts.sort();
        return texts;
    };
    const QStringList before = goodCopies();
    QVERIFY(before.contains(u"Gute Kopie"_qs));

    {
        const FileSizeLimit limit(1024);
        window->RichEdit1->setPlainText(QString(50000, u'y'));
        window->Session->copyNow();
        // Waited for while the limit is still in force: the copy is written by a worker, and
        // copyNow() comes back before that is done.
        QTRY_COMPARE(written.size(), 3);
    }
    QVERIFY(!written.last().at(0).toBool());
    // The failed attempt touched neither of the two copies. Had it written straight over one of
    // them, the list would be shorter by that text.
    QCOMPARE(goodCopies(), before);
    QTRY_VERIFY(window->Session->Note->isVisible());
    QVERIFY(window->Session->Note->text().contains(u"nicht geschrieben"_qs));

    // The next attempt, with room again, writes the book and ends the warning.
    window->Session->copyNow();
    QTRY_COMPARE(written.size(), 4);
    QVERIFY(written.last().at(0).toBool());
    QTRY_VERIFY(window->Session->Note->text().contains(u"wieder geschrieben"_qs));
}

void TestSession::copiesFollowTyping()
{
    const auto window = OpenWindow();
    QSignalSpy written(window->Session->recovery(), &RecoveryStore::written);
    window->Session->startRecovery(m_recovery);
    QTRY_COMPARE(written.size(), 1);  // the first copy, at start

    // Nothing changed: nothing is written.
    window->Session->copyNow();
    // Shows an absence, so it has to wait a while. A copy of an unchanged book would be needless
    // work, and it would push the older generation out of the slot.
    QTest::qWait(300);
    QCOMPARE(written.size(), 1);

    // A pause after typing writes one copy.
    Type(window->RichEdit1, u"abc"_qs);
    // Half of the pause that triggers a copy: at this point nothing may have been written, so the
    // copy comes after the typing and not with every key.
    QTest::qWait(BookSession::IdleDelay / 2);
    QCOMPARE(written.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 2, 3000);

    // Typing without a pause still writes within the longest delay.
    QElapsedTimer typing;
    typing.start();
    // A key every 100 ms keeps starting the pause afresh, so the copy can come only from the
    // longest delay. The second condition ends the loop if none arrives at all.
    while (written.size() < 3 && typing.elapsed() < 3 * BookSession::MaxDelay) {
        Type(window->RichEdit1, u"x"_qs);
        QTest::qWait(100);
    }
    QCOMPARE(written.size(), 3);
    // Two seconds on top of the longest delay leave room for a slow machine, and the bound still
    // shows that the copy did not wait for the typing to end.
    QVERIFY2(typing.elapsed() < BookSession::MaxDelay + 2000, qPrintable(QString::number(typing.elapsed())));

    // A command writes at once.
    window->ToolButton3->trigger();
    // Less time than the pause after typing takes, so the copy must have been started by the
    // command itself.
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 4, BookSession::IdleDelay / 2);
}

// The end of a desktop session asks for the copy and may end the program right after.
void TestSession::copyAndWaitWritesBeforeReturning()
{
    const auto window = OpenWindow();
    window->Session->startRecovery(m_recovery);
    Type(window->RichEdit1, u"Vor dem Abmelden"_qs);
    window->Session->copyAndWait();

    const QDir slot(window->Session->recovery()->slotPath());
    // Reads the slot's files directly and picks the higher generation. No event loop runs in it,
    // so it sees what a next start would find if the program ended at this moment.
    const auto newest = [&slot] {
        RecoveryBook book;
        for (const QString &name : slot.entryList({u"kopie-*"_qs}, QDir::Files)) {
            const RecoveryRead read = DecodeRecoveryBook(ReadAll(slot.filePath(name)));
            if (read.status == RecoveryRead::Ok && read.book.generation >= book.generation)
                book = read.book;
        }
        return book;
    };
    // Straight from the disk, with no event handled in between.
    QCOMPARE(newest().text, u"Vor dem Abmelden"_qs);
    // The copy also has to know that the book is unsaved; otherwise the next start would bring it
    // back as if nothing were left to save.
    QVERIFY(newest().modified);
    // The session goes on: typing is still copied.
    Type(window->RichEdit1, u"!"_qs);
    window->Session->copyNow();
    // A slow machine's copy may take its time, and is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(newest().text, u"Vor dem Abmelden!"_qs, 30000);
    QVERIFY(window->close());
}

// The test class with its Q_OBJECT is defined in this source file and not in a header, so the
// meta-object code generated for it has to be included below.
BUCH_TEST_MAIN(TestSession)
#include "tst_session.moc"
