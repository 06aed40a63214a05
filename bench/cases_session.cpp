// The document session: typing with recovery copies on, the GUI thread's share of one copy,
// opening and saving the book's file.

#include "cases.h"
#include "fixtures.h"
#include "benchbook.h"
#include "bookdocument.h"
#include "bookrecovery.h"
#include "recoverystore.h"
#include "tform1.h"
#include "windowsession.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

// A window holding the generated book, spell checking off like the bare-pane rows, keeping
// recovery copies in a folder of its own.
struct SessionBook {
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
};

std::unique_ptr<SessionBook> NewSessionBook(int paragraphs)
{
    auto book = std::make_unique<SessionBook>();
    book->form = std::make_unique<TForm1>();
    TForm1 &form = *book->form;
    if (form.Rechtschreibungprfen1->isChecked())
        form.Rechtschreibungprfen1->trigger();
    form.show();
    ProcessPending();
    FillBook(*form.RichEdit1->document(), paragraphs);
    form.RichEdit1->moveCursor(QTextCursor::Start);
    Settle(form.RichEdit1);
    // The generated book changes colour inside paragraphs: saving goes on regardless.
    form.Session->Ask = [](const QString &, const QStringList &) { return 0; };
    form.Session->startRecovery(book->folder.filePath(QStringLiteral("kopien")));
    // The first copy, written at start, is on disk before anything is timed.
    QSignalSpy written(form.Session->recovery(), &RecoveryStore::written);
    while (written.isEmpty())
        ProcessPending();
    return book;
}

void WaitForCopies(TForm1 &form)
{
    // Whatever copy is pending gets written before the next timed step.
    QSignalSpy written(form.Session->recovery(), &RecoveryStore::written);
    form.Session->copyNow();
    if (written.isEmpty())
        written.wait(1000);
}

void BM_KeystrokeWithCopies(benchmark::State &state, int paragraphs)
{
    const auto book = NewSessionBook(paragraphs);
    RichEdit *edit = book->form->RichEdit1;
    if (!Activate(edit))
        state.SkipWithError("the pane's window would not become active");
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    Settle(edit);
    Measure(
        state,
        [&] {
            SendKey(edit, Qt::Key_X, QStringLiteral("x"));
            FinishKey(edit);
        },
        [&] {
            SendKey(edit, Qt::Key_Backspace, QString());
            // Lets due copy timers run, as the event loop does between keys.
            Settle(edit);
        });
    WaitForCopies(*book->form);
}

void BM_CopyOnGuiThread(benchmark::State &state, int paragraphs)
{
    const auto book = NewSessionBook(paragraphs);
    TForm1 &form = *book->form;
    RichEdit *edit = form.RichEdit1;
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    Settle(edit);
    QSignalSpy written(form.Session->recovery(), &RecoveryStore::written);
    qsizetype copies = 0;
    bool typed = false;
    Measure(
        state, [&] { form.Session->copyNow(); },
        [&] {
            // The worker's part is not the GUI thread's: it finishes before the next copy.
            ++copies;
            while (written.size() < copies && written.wait(1000)) {
            }
            // A change each time, so every copy is a real one.
            SendKey(edit, typed ? Qt::Key_Backspace : Qt::Key_X, typed ? QString() : QStringLiteral("x"));
            typed = !typed;
            Settle(edit);
        });
    WaitForCopies(form);
}

void BM_Open(benchmark::State &state, int paragraphs)
{
    const auto book = NewSessionBook(paragraphs);
    TForm1 &form = *book->form;
    const QString path = book->folder.filePath(QStringLiteral("buch.txt"));
    if (!form.Session->saveFile(path)) {
        state.SkipWithError("the book's file cannot be written");
        return;
    }
    const QString markup = BookMarkup(*form.RichEdit1->document());
    form.Session->newBook();
    Settle(form.RichEdit1);
    // An open that does not give the book back measures nothing.
    if (!form.Session->openFile(path) || BookMarkup(*form.RichEdit1->document()) != markup) {
        state.SkipWithError("opening does not give the book back");
        return;
    }
    form.Session->newBook();
    Settle(form.RichEdit1);
    Measure(
        state,
        [&] {
            form.Session->openFile(path);
            form.RichEdit1->document()->documentLayout()->documentSize();
        },
        [&] {
            // Into an empty book, like the import rows.
            form.Session->newBook();
            WaitForCopies(form);
            Settle(form.RichEdit1);
        });
}

void BM_Save(benchmark::State &state, int paragraphs)
{
    const auto book = NewSessionBook(paragraphs);
    TForm1 &form = *book->form;
    const QString path = book->folder.filePath(QStringLiteral("buch.txt"));
    Measure(
        state,
        [&] {
            if (!form.Session->saveFile(path))
                state.SkipWithError("the book's file cannot be written");
        },
        [&] {
            WaitForCopies(form);
            ProcessPending();
        });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != BookMarkup(*form.RichEdit1->document()).toUtf8())
        state.SkipWithError("the saved file is not the book's markup");
}

} // namespace

void RegisterSessionCases(int /*small*/, int large)
{
    const auto add = [large](const std::string &what, void (*function)(benchmark::State &, int)) {
        AddCase(what + "/" + std::to_string(large), [=](benchmark::State &state) { function(state, large); });
    };
    add("Session/keystroke_end_with_copies", BM_KeystrokeWithCopies);
    add("Session/copy_on_gui_thread", BM_CopyOnGuiThread);
    add("Session/open", BM_Open);
    add("Session/save", BM_Save);
}
