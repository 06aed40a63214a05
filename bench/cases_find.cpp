// Find next and "Alle ersetzen" in the window's bar against the toolkit doing the same.
#include "cases.h"
#include "fixtures.h"

#include "benchbook.h"
#include "booksearch.h"
#include "tform1.h"

#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace {

// A word the generated book never holds.
const QString Rare = QStringLiteral("Zauberlehrling");

struct FindBooks {
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTextEdit> bare;
};

// The generated book with the rare word once in every tenth paragraph, or, for finding,
// once near the end. Spell checking is off, as in the other window rows.
void AddRareWord(QTextDocument &document, bool everyTenth)
{
    // With undo off the added words leave no history, so the undo in BM_ReplaceAll takes back the
    // replacements and cannot remove the words themselves.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    const int count = document.blockCount();
    for (int i = 0; i < count; ++i) {
        // Paragraphs count from 0: every tenth means 5, 15, 25 and so on, while the single word of
        // a 100-paragraph book goes into paragraph 95. In single-word mode a book of fewer than
        // five paragraphs gets none.
        if (everyTenth ? i % 10 != 5 : i != count - 5)
            continue;
        const QTextBlock block = document.findBlockByNumber(i);
        // A block's length includes its separator, so one less is the end of its text. The space
        // keeps the word apart from the one before it.
        cursor.setPosition(block.position() + block.length() - 1);
        cursor.insertText(u' ' + Rare);
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

// The flag is part of the key because the two kinds of book hold different text. Map entries do
// not move, so a reference from BooksFor stays valid while further books are added.
std::map<std::pair<int, bool>, FindBooks> FindBookCache;

FindBooks &BooksFor(int paragraphs, bool everyTenth)
{
    FindBooks &entry = FindBookCache[{paragraphs, everyTenth}];
    if (!entry.form) {
        entry.form = std::make_unique<TForm1>();
        // The action toggles, so it is triggered only when checking is on; otherwise this would
        // switch it on.
        if (entry.form->Rechtschreibungprfen1->isChecked())
            entry.form->Rechtschreibungprfen1->trigger();
        entry.form->show();
        ProcessPending();
        FillBook(*entry.form->RichEdit1->document(), paragraphs);
        AddRareWord(*entry.form->RichEdit1->document(), everyTenth);
        entry.form->RichEdit1->moveCursor(QTextCursor::Start);
        Settle(entry.form->RichEdit1);
        // Built after the window is shown, when its pane has its real size, so both panes wrap the
        // same text at the same width.
        entry.bare.reset(NewBareTextEdit(entry.form->RichEdit1->size()));
        FillBook(*entry.bare->document(), paragraphs);
        AddRareWord(*entry.bare->document(), everyTenth);
        entry.bare->moveCursor(QTextCursor::Start);
        Settle(entry.bare.get());
    }
    return entry;
}

void ToStart(QTextEdit *edit)
{
    edit->moveCursor(QTextCursor::Start);
    Settle(edit);
}

// F3 from the book's start with the one match near its end: the bar's search, selection and scroll.
void BM_FindNext(benchmark::State &state, int paragraphs)
{
    TForm1 &form = *BooksFor(paragraphs, false).form;
    form.FindBar1->openFind();
    form.FindBar1->SearchField->setText(Rare);
    // Comes after the bar is opened and filled, so the first timed search starts at the top and
    // has nearly the whole book to cross.
    ToStart(form.RichEdit1);
    Measure(
        state, [&] { form.FindBar1->findNext(); },
        [&] {
            // A match leaves its word selected, which is how success is told. Going back to the
            // start also drops that selection, so an old match cannot pass for a new one and the
            // next search covers the same distance.
            if (!form.RichEdit1->textCursor().hasSelection())
                state.SkipWithError("no match found");
            ToStart(form.RichEdit1);
        });
    form.FindBar1->closeBar();
}

void BM_DocumentFind(benchmark::State &state, int paragraphs)
{
    const QTextDocument &document = *BooksFor(paragraphs, false).bare->document();
    Measure(
        state,
        [&] {
            // This times the search alone, without selecting or scrolling. The pane's own caret
            // does not move, so there is nothing to reset between iterations.
            const QTextCursor found = document.find(Rare, 0);
            benchmark::DoNotOptimize(found.position());
        },
        [] {});
}

// "Alle ersetzen" of a word in every tenth paragraph, undone untimed.
void BM_ReplaceAll(benchmark::State &state, int paragraphs, bool ours)
{
    FindBooks &books = BooksFor(paragraphs, true);
    QTextEdit *edit = ours ? books.form->RichEdit1 : books.bare.get();
    if (ours) {
        books.form->FindBar1->openReplace();
        books.form->FindBar1->SearchField->setText(Rare);
        books.form->FindBar1->ReplaceField->setText(QStringLiteral("Hexenmeister"));
    }
    // Counts the paragraphs whose number ends in 5. For 100 paragraphs it gives 104 / 10 = 10,
    // numbers 5 to 95; for 5 it gives 0, and for 6, where paragraph 5 first exists, 1.
    const int expected = (paragraphs + 4) / 10;
    Measure(
        state,
        [&] {
            int count = 0;
            if (ours) {
                count = books.form->FindBar1->replaceAll();
            } else {
                QTextDocument *document = edit->document();
                QTextCursor cursor(document);
                // The edit block joins all replacements into one undo step. The untimed part calls
                // undo once, and a word it did not bring back would make the next iteration's
                // count fall short of expected.
                cursor.beginEditBlock();
                // insertText replaces the selected match and leaves the cursor behind the new
                // word, so the next search goes on from there. A null cursor means no match is
                // left.
                for (QTextCursor found = document->find(Rare, 0); !found.isNull(); found = document->find(Rare, found)) {
                    found.insertText(QStringLiteral("Hexenmeister"));
                    ++count;
                }
                cursor.endEditBlock();
            }
            if (count != expected)
                state.SkipWithError("wrong number of replacements");
        },
        [&] {
            edit->undo();
            Settle(edit);
        });
    if (ours)
        books.form->FindBar1->closeBar();
}

} // namespace

void ReleaseFindBooks()
{
    FindBookCache.clear();
}

void RegisterFindCases(int /*small*/, int large)
{
    // Both lambdas copy what they use, as the cases run after this function has returned. The
    // small size is unused because the goals read these rows for the large book only.
    const auto add = [large](const std::string &name, auto &&function) {
        AddCase(name + "/" + std::to_string(large), [=](benchmark::State &s) { function(s, large); });
    };
    add("Find/next/ours", BM_FindNext);
    add("Find/next/QTextDocument_find", BM_DocumentFind);
    add("ReplaceAll/ours", [](benchmark::State &s, int paragraphs) { BM_ReplaceAll(s, paragraphs, true); });
    add("ReplaceAll/bare", [](benchmark::State &s, int paragraphs) { BM_ReplaceAll(s, paragraphs, false); });
}
