// Import of the book's markup into an empty window against the toolkit's own loads.

#include "bookdocument.h"
#include "cases.h"
#include "fixtures.h"
#include "report.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTextDocument>
#include <QTextEdit>

namespace {

enum class Import { Ours, Html, PlainText };

// Ours imports from the clipboard through the menu item and is undone after each step; the bare
// pane loads over its previous content and needs no undoing.
void BM_Import(benchmark::State &state, int paragraphs, Import which)
{
    Books &books = BooksOf(paragraphs);
    const QString markup = BookMarkup(*books.form->RichEdit1->document());
    if (which == Import::Ours) {
        // Checking off, like the other rows that compare with the bare pane.
        const std::unique_ptr<TForm1> owned = NewForm(0, false);
        TForm1 &form = *owned;
        QApplication::clipboard()->setText(markup);
        // An import that does not give the book back measures nothing.
        form.Importieren1->trigger();
        if (BookMarkup(*form.RichEdit1->document()) != markup || form.ImportMessage) {
            state.SkipWithError("the import does not give the book back");
            return;
        }
        // One undo has to take back the whole import; anything left over would make the first
        // timed import start from a pane that is not empty.
        form.RichEdit1->document()->undo();
        Settle(form.RichEdit1);
        Measure(
            state,
            [&] {
                form.Importieren1->trigger();
                FinishLayout(form.RichEdit1);
            },
            [&] {
                form.RichEdit1->document()->undo();
                Settle(form.RichEdit1);
            });
        return;
    }
    // The same size as the window's pane, so that neither has more room to lay out than the other.
    const std::unique_ptr<QTextEdit> edit(NewBareTextEdit(books.form->RichEdit1->size()));
    // Html gets the toolkit's own export of the bare twin, so there is formatting to rebuild;
    // PlainText gets the markup as it stands, its codes loaded as ordinary characters.
    const QString text = which == Import::Html ? books.bare->document()->toHtml() : markup;
    const auto load = [&] {
        if (which == Import::Html)
            edit->setHtml(text);
        else
            edit->setPlainText(text);
        FinishLayout(edit.get());
    };
    // A first load outside the timing, so the first timed step replaces a full document just as
    // the later ones do.
    load();
    Settle(edit.get());
    Measure(state, load, [&] { Settle(edit.get()); });
}

} // namespace

void RegisterImportCases(int, int large)
{
    AddCase(SizedName("Import/Importieren1Click", large), [=](benchmark::State &s) { BM_Import(s, large, Import::Ours); });
    AddCase(SizedName("Import/bare_setHtml", large), [=](benchmark::State &s) { BM_Import(s, large, Import::Html); });
    AddCase(SizedName("Import/bare_setPlainText", large),
            [=](benchmark::State &s) { BM_Import(s, large, Import::PlainText); });
}
