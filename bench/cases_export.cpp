// The export walk against the document's own exports, and the whole export command against one
// setPlainText of its markup.

#include "bookcheck.h"
#include "bookdocument.h"
#include "cases.h"
#include "fixtures.h"
#include "report.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

// LowerBound and PublicFloor are both LowerBoundMarkup, without and with the lookup of each
// paragraph's first fragment. Their difference is what reading formats through the public
// interface costs at the least.
enum class Export { Walk, LowerBound, PublicFloor, PlainText, Html };

void BM_Export(benchmark::State &state, int paragraphs, Export which)
{
    const QTextDocument &document = *BooksOf(paragraphs).form->RichEdit1->document();
    if (which == Export::Walk) {
        // A fast walk that writes the wrong markup measures nothing.
        if (const QString error = bookcheck::MarkupMismatch(document, BookMarkup(document)); !error.isEmpty()) {
            // The case is marked as failed and left before Measure, so no time is recorded for
            // wrong markup. The check runs once, outside the timing.
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
    Measure(
        state,
        [&] {
            // DoNotOptimize keeps the compiler from dropping work whose result is unused. Each
            // result is a temporary, so freeing it is timed as well, for every variant alike.
            // Nothing changes the document, and the untimed step is empty.
            switch (which) {
            case Export::Walk:
                benchmark::DoNotOptimize(BookMarkup(document));
                break;
            case Export::LowerBound:
                benchmark::DoNotOptimize(LowerBoundMarkup(document, FormatReads::None));
                break;
            case Export::PublicFloor:
                benchmark::DoNotOptimize(LowerBoundMarkup(document, FormatReads::FirstFragment));
                break;
            case Export::PlainText:
                benchmark::DoNotOptimize(document.toPlainText());
                break;
            case Export::Html:
                benchmark::DoNotOptimize(document.toHtml());
                break;
            }
        },
        [] {});
}

void BM_ExportCommand(benchmark::State &state, int paragraphs)
{
    TForm1 &form = *BooksOf(paragraphs).form;
    // One export goes ahead of the timing, so that each timed one replaces text from an earlier
    // export. BM_ExportBare fills its pane beforehand for the same reason, and the two stay
    // comparable.
    form.Exportieren1->trigger();
    ProcessPending();
    Measure(state, [&] { form.Exportieren1->trigger(); }, [] { ProcessPending(); });
    // The window is shared with other cases, so the exported text is cleared and the window
    // switched back before they use it.
    form.Memo1->clear();
    form.Bearbeiten1->trigger();
    ProcessPending();
}

void BM_ExportBare(benchmark::State &state, int paragraphs)
{
    TForm1 &form = *BooksOf(paragraphs).form;
    // Made before the timing starts: the row measures handing finished markup to a pane, not
    // producing it.
    const QString markup = BookMarkup(*form.RichEdit1->document());
    // Set up like the source pane, so both hold the same text the same way.
    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(form.RichEdit1->size());
    plain.show();
    plain.setPlainText(markup);
    ProcessPending();
    Measure(state, [&] { plain.setPlainText(markup); }, [] { ProcessPending(); });
}

} // namespace

// The small size is unused because the goals read the export rows for the large book only.
void RegisterExportCases(int, int large)
{
    AddCase(SizedName("Export/BookMarkup", large), [=](benchmark::State &s) { BM_Export(s, large, Export::Walk); });
    AddCase(SizedName("Export/lower_bound", large), [=](benchmark::State &s) { BM_Export(s, large, Export::LowerBound); });
    AddCase(SizedName("Export/lower_bound_with_lookup", large),
            [=](benchmark::State &s) { BM_Export(s, large, Export::PublicFloor); });
    AddCase(SizedName("Export/toPlainText", large), [=](benchmark::State &s) { BM_Export(s, large, Export::PlainText); });
    AddCase(SizedName("Export/toHtml", large), [=](benchmark::State &s) { BM_Export(s, large, Export::Html); });
    AddCase(SizedName("ExportCommand/Exportieren1Click", large), [=](benchmark::State &s) { BM_ExportCommand(s, large); });
    AddCase(SizedName("ExportCommand/bare_setPlainText", large), [=](benchmark::State &s) { BM_ExportBare(s, large); });
}
