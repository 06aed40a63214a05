// The longest book a file may hold: opening it against importing the same text, and the time
// until a window started with a book on the command line is painted.

#include "benchbook.h"
#include "bookdocument.h"
#include "bookimport.h"
#include "bookmarkup.h"
#include "bookstyle.h"
#include "cases.h"
#include "fixtures.h"
#include "startup.h"
#include "tform1.h"
#include "windowsession.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Paragraphs of 900 characters, as many as the pane takes.
QString MarkupAtLimit()
{
    // Built on the first call and kept, so the cases share one text and later calls cost no
    // building.
    static const QString markup = [] {
        QString text;
        static constexpr QStringView Words[] = {u"Der", u"alte", u"Turm", u"von", u"Tessaryn", u"steht", u"am", u"Rand",
                                                u"der", u"Wüste", u"und", u"niemand", u"weiß", u"mehr", u"wer", u"ihn"};
        // The sixteen words with their spaces come to 81 characters: eleven rounds give 891, then
        // "Der " and "alte " reach exactly 900. The cut below matters only if the words change,
        // since the loop may then overshoot by part of a word.
        for (int i = 0; text.size() < 900; ++i) {
            text += Words[i % std::size(Words)];
            text += u' ';
        }
        text.truncate(900);
        // Rounded up, since a paragraph's last, partly filled line still counts as a whole line
        // against the limit.
        const qsizetype linesEach = (900 + BookSession::NarrowLineCharacters - 1) / BookSession::NarrowLineCharacters;
        // One line below the limit: imported, the book also keeps the empty paragraph after
        // the last break.
        const qsizetype paragraphs = (BookSession::MaxPaneLines - 1) / linesEach;
        QString out;
        out.reserve(paragraphs * 970);
        for (qsizetype i = 0; i < paragraphs; ++i) {
            // Fonts repeat every five paragraphs and alignments every three, so a pairing comes
            // back after fifteen: paragraph 7 takes font 2 and alignment 1. Neighbours use
            // different entries of both tables.
            out += FormatBookLine(text, BookFont[i % 5].DisplayFont, BookAlignment[i % 3].Alignment, BookColor[0].DisplayColor);
            out += u"\r\n";
        }
        return out;
    }();
    return markup;
}

// True only when every byte was accepted; a short write counts as a failure. Without text mode the
// line breaks go out unchanged.
bool WriteFile(const QString &path, const QString &markup)
{
    QFile file(path);
    const QByteArray bytes = markup.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void BM_OpenAtLimit(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("buch.txt"));
    const QString markup = MarkupAtLimit();
    if (!WriteFile(path, markup)) {
        state.SkipWithError("the book's file cannot be written");
        return;
    }
    const std::unique_ptr<TForm1> form = NewForm(0, false);
    // Answers the session's questions at once, so no step waits for a user.
    form->Session->Ask = [](const QString &, const QStringList &) { return 1; };
    Measure(
        state,
        [&] {
            if (!form->Session->openFile(path))
                state.SkipWithError("the book at the limit does not open");
            FinishLayout(form->RichEdit1);
        },
        [&] {
            // Checked after every step but outside the timing, as making the markup walks the
            // whole book.
            if (BookMarkup(*form->RichEdit1->document()) != markup)
                state.SkipWithError("opening does not give the book back");
            form->Session->newBook();
            Settle(form->RichEdit1);
        });
}

void BM_ImportAtLimit(benchmark::State &state)
{
    const QString markup = MarkupAtLimit();
    const std::unique_ptr<TForm1> form = NewForm(0, false);
    QApplication::clipboard()->setText(markup);
    Measure(
        state,
        [&] {
            form->Importieren1->trigger();
            FinishLayout(form->RichEdit1);
        },
        [&] {
            if (BookMarkup(*form->RichEdit1->document()) != markup)
                state.SkipWithError("the import does not give the book back");
            // Relies on the import being a single undo step, so that the next one starts from an
            // empty pane.
            form->RichEdit1->document()->undo();
            Settle(form->RichEdit1);
        });
}

// Notes the pane's paints.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter sees the event before the viewport draws, and returning false lets the
        // drawing go on. The waiting loops look at the flag only after processEvents returns.
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// From the window's making to its first paint; `withText` waits on for the book's own first
// page to be painted too.
void BM_Startup(benchmark::State &state, int paragraphs, bool withText)
{
    QTemporaryDir folder;
    QStringList files;
    if (paragraphs > 0) {
        // This window only supplies the markup and is gone before timing starts; with 0 paragraphs
        // the list stays empty and no file is written.
        const std::unique_ptr<TForm1> maker = NewForm(paragraphs, false);
        files.append(folder.filePath(QStringLiteral("buch.txt")));
        if (!WriteFile(files.last(), BookMarkup(*maker->RichEdit1->document()))) {
            state.SkipWithError("the book's file cannot be written");
            return;
        }
    }
    std::unique_ptr<TForm1> form;
    Measure(
        state,
        [&] {
            form = std::make_unique<TForm1>();
            if (form->Rechtschreibungprfen1->isChecked())
                form->Rechtschreibungprfen1->trigger();
            PaintWatch watch;
            // On the viewport, since that is the widget a text pane paints on, and before showing,
            // so the first paint is not missed.
            form->RichEdit1->viewport()->installEventFilter(&watch);
            ShowThenOpen(*form, files);
            while (!watch.painted)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (withText && paragraphs > 0) {
                // A path in the session tells that the book is open. The flag is cleared only
                // after that, so a paint of the still empty pane does not count.
                while (form->Session->filePath().isEmpty())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                watch.painted = false;
                while (!watch.painted)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            form->RichEdit1->viewport()->removeEventFilter(&watch);
        },
        [&] {
            form.reset();
            ProcessPending();
        });
}

} // namespace

void RegisterLimitCases(int /*small*/, int large)
{
    AddCase("Limit/open_file_at_limit", BM_OpenAtLimit);
    AddCase("Limit/import_at_limit", BM_ImportAtLimit);
    for (const bool withText : {false, true}) {
        const std::string what = withText ? "Startup/book_painted" : "Startup/window_painted";
        // The empty window needs one row only: without a book, withText changes nothing.
        if (!withText)
            AddCase(what + "_empty", [](benchmark::State &state) { BM_Startup(state, 0, false); });
        AddCase(what + "/" + std::to_string(large), [large, withText](benchmark::State &state) { BM_Startup(state, large, withText); });
    }
}
