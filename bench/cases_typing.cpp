// One typed character at the start or the end of the book, with spell checking off and on, a
// 10 MB paste and the jump to the book's end, each with checking on and off.

#include "cases.h"
#include "fixtures.h"
#include "report.h"
#include "spellmarks.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

// Takes the marks off the paragraphs in [from, to] without checking them again until they
// change or are scrolled into view, so the first check of a page can be timed again.
class SpellMarksProbe
{
public:
    static void forget(SpellMarks &marks, int from, int to)
    {
        marks.m_forgotten = true;
        const QTextDocument *doc = marks.m_edit->document();
        const QTextBlock last = doc->findBlock(to);
        for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
            marks.m_marks.remove(block.fragmentIndex());
            if (block == last)
                break;
        }
        marks.m_edit->viewport()->update();
    }
};

namespace {

void BM_Keystroke(benchmark::State &state, int paragraphs, bool atEnd, bool ours)
{
    Books &books = BooksOf(paragraphs);
    QTextEdit *edit = ours ? books.form->RichEdit1 : books.bare.get();
    if (!Activate(edit))
        state.SkipWithError("the pane's window would not become active");
    SetCaret(edit, atEnd ? edit->document()->characterCount() - 1 : 0);
    Measure(
        state,
        [&] {
            SendKey(edit, Qt::Key_X, QStringLiteral("x"));
            FinishKey(edit);
        },
        [&] {
            SendKey(edit, Qt::Key_Backspace, QString());
            Settle(edit);
        });
    SetCaret(edit, 0);
}

void BM_KeystrokeChecked(benchmark::State &state, int paragraphs, bool atEnd)
{
    TForm1 &form = CheckedBookOf(paragraphs);
    QTextEdit *edit = form.RichEdit1;
    if (!Activate(edit))
        state.SkipWithError("the pane's window would not become active");
    SetCaret(edit, atEnd ? edit->document()->characterCount() - 1 : 0);
    // The changed paragraph is checked while the key is handled; nothing of it waits for later.
    Measure(
        state,
        [&] {
            SendKey(edit, Qt::Key_X, QStringLiteral("x"));
            FinishKey(edit);
        },
        [&] {
            if (!SpellMarks::of(form.RichEdit1)->isIdle())
                state.SkipWithError("a keystroke left checking for later");
            SendKey(edit, Qt::Key_Backspace, QString());
            Settle(edit);
            WaitChecked(form);
        });
    SetCaret(edit, 0);
}

QString TenMegabytes()
{
    QString text;
    text.reserve(10'100'000);
    for (int i = 0; text.size() < 10'000'000; ++i)
        text += QStringLiteral("Zeile %1: Es war einmal ein Könnig, der über das Land herrschte.\n").arg(i);
    return text;
}

void BM_Paste(benchmark::State &state, bool checking)
{
    static const QString text = TenMegabytes();
    const std::unique_ptr<TForm1> form = NewForm(0, checking);
    RichEdit *edit = form->RichEdit1;
    Measure(
        state,
        [&] {
            auto *data = new QMimeData;
            data->setText(text);
            QApplication::clipboard()->setMimeData(data);
            edit->paste();
            FinishLayout(edit);
            ProcessPending();
        },
        [&] {
            edit->undo();
            Settle(edit);
            WaitChecked(*form);
        });
}

void BM_JumpToEnd(benchmark::State &state, int paragraphs, bool checking)
{
    TForm1 &form = checking ? CheckedBookOf(paragraphs) : *BooksOf(paragraphs).form;
    RichEdit *edit = form.RichEdit1;
    SetCaret(edit, 0);
    Measure(
        state,
        [&] {
            edit->moveCursor(QTextCursor::End);
            FinishLayout(edit);
            ProcessPending();
            // Checked: until the page in view carries its marks, drawn.
            if (checking) {
                while (!SpellMarks::of(edit)->isIdle())
                    ProcessPending();
                ProcessPending();
            }
        },
        [&] {
            const QRect view = edit->viewport()->rect();
            const int top = edit->cursorForPosition(view.topLeft()).position();
            const int bottom = edit->cursorForPosition(view.bottomRight()).position();
            if (checking) {
                // The generated book misspells "Tessaryn", so a checked page carries marks.
                int marks = 0;
                for (QTextBlock block = edit->document()->findBlock(top); block.isValid() && block.position() <= bottom;
                     block = block.next())
                    marks += int(SpellMarks::of(edit)->marksOf(block).size());
                if (marks == 0)
                    state.SkipWithError("the last page was not checked");
            }
            SetCaret(edit, 0);
            // The next jump finds the last page unchecked again.
            SpellMarksProbe::forget(*SpellMarks::of(edit), top, bottom);
            ProcessPending();
        });
    SetCaret(edit, 0);
}

} // namespace

void RegisterTypingCases(int, int large)
{
    for (const bool atEnd : {false, true}) {
        const std::string where = std::string("Keystroke/") + (atEnd ? "end" : "start");
        for (const bool ours : {true, false}) {
            AddCase(SizedName(where + (ours ? "/ours" : "/bare"), large),
                    [=](benchmark::State &s) { BM_Keystroke(s, large, atEnd, ours); });
        }
        AddCase(SizedName(where + "/checked", large), [=](benchmark::State &s) { BM_KeystrokeChecked(s, large, atEnd); });
    }
    for (const bool checking : {true, false}) {
        AddCase(std::string("Paste/10MB/") + (checking ? "checked" : "unchecked"),
                [=](benchmark::State &s) { BM_Paste(s, checking); });
        AddCase(SizedName(std::string("JumpToEnd/") + (checking ? "checked" : "unchecked"), large),
                [=](benchmark::State &s) { BM_JumpToEnd(s, large, checking); });
    }
}
