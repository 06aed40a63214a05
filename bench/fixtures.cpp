/*
 * Builds and keeps the windows the cases work on, and registers each case so that it runs under
 * its name. Books are cached by paragraph count and filled on first request, so cases of one size
 * share them and have to leave them as they found them. A registered case stores its name just
 * before it runs, and Measure reads it to label instruction counts. Windows are settled before
 * they are handed out, which keeps left-over work out of the timed steps.
 */
#include "fixtures.h"

#include "spellmarks.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>

#include <map>

namespace {

std::map<int, Books> BooksBySize;
std::string RunningCase;

} // namespace

void WaitChecked(TForm1 &form)
{
    while (!SpellMarks::of(form.RichEdit1)->isIdle())
        ProcessPending();
    // The last marks may have asked for a repaint, so events are handled once more after checking
    // goes idle.
    ProcessPending();
}

std::unique_ptr<TForm1> NewForm(int paragraphs, bool checking)
{
    auto form = std::make_unique<TForm1>();
    // The menu item toggles, so it is triggered only when its state differs from the one wanted.
    if (form->Rechtschreibungprfen1->isChecked() != checking)
        form->Rechtschreibungprfen1->trigger();
    form->show();
    ProcessPending();
    FillBook(*form->RichEdit1->document(), paragraphs);
    form->RichEdit1->moveCursor(QTextCursor::Start);
    Settle(form->RichEdit1);
    WaitChecked(*form);
    return form;
}

Books &BooksOf(int paragraphs)
{
    // A new size starts with null pointers; references into the map stay valid while other sizes
    // are added.
    Books &books = BooksBySize[paragraphs];
    if (!books.form) {
        books.form = NewForm(paragraphs, false);
        books.bare.reset(NewBareTextEdit(books.form->RichEdit1->size()));
        FillBook(*books.bare->document(), paragraphs);
        books.bare->moveCursor(QTextCursor::Start);
        Settle(books.bare.get());
    }
    return books;
}

TForm1 &CheckedBookOf(int paragraphs)
{
    Books &books = BooksOf(paragraphs);
    if (!books.checked)
        books.checked = NewForm(paragraphs, true);
    return *books.checked;
}

void ReleaseBooks()
{
    BooksBySize.clear();
}

void FinishLayout(QTextEdit *edit)
{
    // Layout is done lazily; asking for the size makes it run to the document's end.
    edit->document()->documentLayout()->documentSize();
}

bool Activate(QTextEdit *edit)
{
    QWidget *window = edit->window();
    window->activateWindow();
    const bool active = QTest::qWaitForWindowActive(window, 5000);
    edit->setFocus(Qt::OtherFocusReason);
    ProcessPending();
    return active && edit->hasFocus();
}

void SetCaret(QTextEdit *edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
    Settle(edit);
}

void SendKey(QWidget *target, Qt::Key key, const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, target, key, text, Qt::NoModifier);
}

void FinishKey(QTextEdit *edit)
{
    FinishLayout(edit);
    QCoreApplication::sendPostedEvents();
}

void AddCase(const std::string &name, std::function<void(benchmark::State &)> function)
{
    benchmark::internal::Benchmark *added = benchmark::RegisterBenchmark(
        name.c_str(), [name, function = std::move(function)](benchmark::State &state) {
            RunningCase = name;
            function(state);
        });
    added->UseManualTime()->Unit(benchmark::kMillisecond);
    // Otherwise the library chooses the number of steps from elapsed time, which can vary between
    // runs.
    if (instructions::Counting())
        added->Iterations(instructions::Steps());
}

const std::string &CurrentCase()
{
    return RunningCase;
}
