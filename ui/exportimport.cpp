// The window's way out to the game's markup and back: the export to the source pane and the
// clipboard, the return to the book, and the import from the clipboard.

#include "tform1.h"

#include "bookdocument.h"
#include "bookplacement.h"
#include "busycursor.h"
#include "gamecharset.h"
#include "longwork.h"
#include "panelimit.h"
#include "windowsession.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <memory>
#include <optional>

#include <utility>

namespace {

// Pieces of about this many bytes, each ending with a line, go into the source pane at a time.
constexpr qsizetype SourcePiece = 1 << 20;

// The source pane's text, from the markup in UTF-8, a piece at a time: the markup never
// exists whole as text beside the pane's own copy.
void ShowSource(QPlainTextEdit &pane, const QByteArray &utf8)
{
    pane.clear();
    QTextCursor cursor(pane.document());
    cursor.beginEditBlock();
    for (qsizetype start = 0; start < utf8.size();) {
        const qsizetype lineEnd = utf8.indexOf('\n', qMin(start + SourcePiece, utf8.size() - 1));
        const qsizetype end = lineEnd < 0 ? utf8.size() : lineEnd + 1;
        cursor.insertText(QString::fromUtf8(QByteArrayView(utf8).sliced(start, end - start)));
        start = end;
    }
    cursor.endEditBlock();
    pane.moveCursor(QTextCursor::Start);
}

} // namespace

void TForm1::Exportieren1Click()
{
    const BusyCursor busy;
    Memo1->setVisible(true);
    // The earlier export and what the clipboard held (an imported book, say) are let go first.
    Memo1->clear();
    QApplication::clipboard()->clear();
    // The clipboard keeps the markup as UTF-8, half the room of the text, and the source pane
    // is filled from it; the text is let go before the pane's copy is made.
    QByteArray utf8;
    Unshowable unshowable;
    {
        const QString markup = BookMarkup(*RichEdit1->document());
        unshowable = UnshowableIn(markup);
        utf8 = markup.toUtf8();
    }
    auto *clip = new QMimeData;
    clip->setData(QStringLiteral("text/plain"), utf8);
    QApplication::clipboard()->setMimeData(clip);
    ShowSource(*Memo1, utf8);
    Memo1->selectAll();
    showUnshowable(UnshowableNote(unshowable));
}

void TForm1::showUnshowable(const QString &note)
{
    if (!note.isEmpty())
        Session->showOffer(note, ReplaceOffer.toString());
    else if (MessageLine1->offering())
        MessageLine1->hide();
}

void TForm1::replaceUnshowable()
{
    emit commandStarting();
    LookAlikeReplacement replaced;
    {
        const BusyCursor busy;
        replaced = ReplaceWithLookAlikes(*RichEdit1->document());
    }
    if (replaced.replaced > 0)
        emit commandApplied();
    // The line says what it did and what it left; there is nothing more to offer.
    Session->showOffer(LookAlikeNote(replaced), QString());
    // The source pane would show the export from before.
    returnToBook(true);
    RichEditChange();
}

void TForm1::ToolButton17Click()
{
    Exportieren1Click();
}

void TForm1::Bearbeiten1Click()
{
    hidePane(Memo1);
}

void TForm1::ToolButton16Click()
{
    Bearbeiten1Click();
}

void TForm1::Importieren1Click()
{
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    const QString markup = clipboard && clipboard->hasText() ? clipboard->text() : QString();
    if (markup.isEmpty()) {
        showImportMessage(QStringLiteral("Die Zwischenablage enthält keinen Text. Kopieren Sie zuerst das Buch-Markup "
                                         "in die Zwischenablage; das Buch bleibt unverändert."));
        return;
    }
    // Read beside the event loop, as a file is when opened: a big book's markup takes seconds,
    // and meanwhile the close box and signals end the editor with the book as it was.
    auto read = std::make_shared<BookImport>();
    auto plainLines = std::make_shared<qsizetype>(0);
    if (!Session->RunLongWork(QStringLiteral("Importieren"),
                              {QStringLiteral("Das Buch-Markup aus der Zwischenablage wird gelesen …")},
                              [read, markup, plainLines](LongWorkProgress &) {
                                  // Millions of empty lines would each take a paragraph's memory first.
                                  *plainLines = PlainLineCount(markup);
                                  if (*plainLines <= BookSession::MaxPaneLines)
                                      *read = ReadBookMarkup(markup);
                              }))
        return;
    if (*plainLines > BookSession::MaxPaneLines) {
        showImportMessage(InsertRefusal(*plainLines, true));
        return;
    }
    QString report;
    {
        std::optional<BusyCursor> busy(std::in_place);
        BookImport import = std::move(*read);
        read.reset();
        QTextCursor cursor = RichEdit1->textCursor();
        // Refused whole when the pane could not hold the book it would make (panelimit.h).
        const qsizetype lines = PaneLinesAfterInsert(*RichEdit1->document(), cursor.selectionStart(),
                                                     cursor.selectionEnd(), ImportPieces(import));
        if (lines > BookSession::MaxPaneLines) {
            busy.reset();
            showImportMessage(InsertRefusal(lines, true));
            return;
        }
        if (const qsizetype unbreakable = LongestUnbreakableRun(import); unbreakable > MaxUnbreakableRun) {
            busy.reset();
            showImportMessage(QStringLiteral("Das importierte Buch-Markup enthält %1 Das Buch bleibt unverändert.")
                                  .arg(UnbreakableReason(unbreakable)));
            return;
        }
        // Placed in one step on this thread, which the toolkit's undo needs, but with the layout
        // off: the book is laid out afterwards, from the event loop, up to where the caret goes.
        QTextDocument *document = RichEdit1->document();
        const int undoSteps = document->availableUndoSteps();
        const QTextCursor caret = RichEdit1->textCursor();
        RichEdit1->setTextCursor(QTextCursor());
        document->setLayoutEnabled(false);
        report = PlaceBookImport(cursor, std::move(import));
        document->setLayoutEnabled(true);
        busy.reset();
        const SlicedWorkEnd laidOut =
            Session->layOutUpTo(cursor.position(), QStringLiteral("Importieren"),
                                {QStringLiteral("Das importierte Buch wird aufgebaut …")}, 0);
        if (laidOut != SlicedWorkEnd::Finished) {
            // "Abbrechen" or the close box: the import is undone whole, as it came in one step.
            UndoBackTo(*document, undoSteps);
            RichEdit1->setTextCursor(caret);
            DropQueuedInput();
            return;
        }
        RichEdit1->setTextCursor(cursor);
        returnToBook(true);
        RichEditChange();
    }
    DropQueuedInput();
    if (!report.isEmpty())
        showImportMessage(report);
}

void TForm1::showImportMessage(const QString &text, const QString &title)
{
    if (ImportMessage)
        ImportMessage->close();
    auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    ImportMessage = box;
    // Window-modal and returning at once: the window's event loop keeps running (the
    // clipboard stays readable by other programs) and nothing waits on the author.
    box->open();
}
